/*
 * Puts together the text of the about message and shows it in a message box. aboutText() gathers
 * version, database and paths anew at each call and keeps nothing itself, and showAboutBox()
 * passes the result on.
 */
#include "app/AboutBox.h"

#include <QFileInfo>

#include "app/DialogFolders.h"
#include "app/Fdm.h"
#include "app/RecentFiles.h"
#include "app/RecoveryFile.h"
#include "db/ConnectionReport.h"
#include "platform/Dialogs.h"
#include "platform/ProgramFolder.h"
#include "platform/ProgramInfo.h"
#include "platform/UserDateFormats.h"

namespace ondrevel {
namespace {

// A settings file of the program folder, with where it leads when it is a link
// (the installed program's lead to /etc/ondrevel).
QString settingsFileLine(const QString& path) {
  const QFileInfo file(path);
  QString line = QStringLiteral("  ") + path;
  // exists() follows a link, so a link whose target is gone gets both marks: the arrow with the
  // target, then the note that it does not exist.
  if (file.isSymLink()) line += QStringLiteral(" → ") + file.symLinkTarget();
  if (!file.exists()) line += QStringLiteral("（不存在）");
  return line + u'\n';
}

}  // namespace

QString aboutText(const Tdm* data) {
  const QString folder = programFolder();
  QString text = QStringLiteral("Ondrevel电子填报系统\n版本 %1\n\n").arg(programVersion());
  // `data` may be null. The settings are read only behind this flag, since without a connection
  // they describe no opened database.
  const bool connected = data && data->isConnected();
  text += QStringLiteral("数据库：%1\n").arg(connected ? describeDatabase(data->settings()) : QStringLiteral("未连接"));
  text += QStringLiteral("恢复文件夹：%1\n").arg(recoveryFolder());
  text += QStringLiteral("程序文件夹：%1\n").arg(folder);
  text += QStringLiteral("\n安装设置：\n");
  // The names are appended without a separator, so `folder` has to end in one.
  text += settingsFileLine(folder + QStringLiteral("config.ini"));
  // A local database file needs no server.ini, so the line is left out for it, and also while
  // nothing is connected.
  if (connected && !data->settings().isLocalFile())
    text += settingsFileLine(folder + QStringLiteral("server.ini"));
  text += settingsFileLine(folder + QStringLiteral("install.ini"));
  text += QStringLiteral("用户设置：\n");
  text += QStringLiteral("  %1（日期格式）\n").arg(userDateFormatsPath());
  text += QStringLiteral("  %1（导入、导出对话框的文件夹）\n").arg(dialogFoldersPath());
  text += QStringLiteral("  %1（最近使用的文件）\n").arg(recentFilesPath());
  return text;
}

void showAboutBox(QWidget* owner, const Tdm* data) {
  showMessage(owner, aboutText(data), kAboutTitle, MessageIcon::Information);
}

}  // namespace ondrevel
