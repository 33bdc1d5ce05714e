#include "app/DialogFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/IniFile.h"

namespace ondrevel {
namespace {

const QString kSection = QStringLiteral("FileDialogs");

QString keyOf(DialogKind kind) {
  return kind == DialogKind::Import ? QStringLiteral("ImportFolder") : QStringLiteral("ExportFolder");
}

bool isFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

}  // namespace

QString dialogFoldersPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/ondrevel/folders.ini");
}

QString dialogStartFolder(DialogKind kind) {
  const QString last = readIniValue(dialogFoldersPath(), kSection, keyOf(kind));
  if (QDir::isAbsolutePath(last) && isFolder(last)) return last;
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (isFolder(documents)) return documents;
  return QDir::homePath();
}

void rememberDialogFolder(DialogKind kind, const QString& chosenFile) {
  const QString folder = QFileInfo(chosenFile).absolutePath();
  // One line of the settings file holds the name: a name with a line break in it
  // cannot be kept there.
  for (const QChar c : folder)
    if (c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) return;
  if (!isFolder(folder) || folder == readIniValue(dialogFoldersPath(), kSection, keyOf(kind))) return;
  QDir().mkpath(QFileInfo(dialogFoldersPath()).absolutePath());
  // Quoted, so that blanks at the ends of a folder's name are kept.
  writeIniValue(dialogFoldersPath(), kSection, keyOf(kind), u'"' + folder + u'"');
}

}  // namespace ondrevel
