/*
 * Resolves the program folder from one shared override string, where empty means none; the slash
 * is added on setting, so programFolder() can return the override unchanged.
 */
#include "platform/ProgramFolder.h"

#include <QCoreApplication>

namespace ondrevel {
namespace {
QString& overrideFolder() {
  static QString folder;
  return folder;
}
QString withSlash(QString folder) {
  if (!folder.endsWith(u'/')) folder += u'/';
  return folder;
}
}  // namespace

QString programFolder() {
  if (!overrideFolder().isEmpty()) return overrideFolder();
  return withSlash(QCoreApplication::applicationDirPath());
}

void setProgramFolderOverride(const QString& folder) {
  overrideFolder() = folder.isEmpty() ? QString() : withSlash(folder);
}

}  // namespace ondrevel
