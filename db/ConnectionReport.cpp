/*
 * Builds the Chinese texts that tell the user which database was meant and why it could not be
 * reached. For a server the advice is fixed wording around describeDatabase; for a local file,
 * localFileAdvice probes the path with stat and access to find the reason itself. Error numbers
 * become words through chineseSystemReason, which tries its sources in turn until one gives a
 * text.
 */
#include "db/ConnectionReport.h"

#include <locale.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "platform/Errors.h"

namespace ondrevel {
namespace {

// The reasons a database file's opening meets most often.
QString ownChineseReason(int error) {
  switch (error) {
    case ENOENT: return QStringLiteral("文件或文件夹不存在");
    case ENOTDIR: return QStringLiteral("路径中有一段不是文件夹");
    case EACCES: return QStringLiteral("权限不够");
    case EPERM: return QStringLiteral("不允许此操作");
    case EROFS: return QStringLiteral("只读文件系统");
    case EISDIR: return QStringLiteral("这是一个文件夹");
    case ELOOP: return QStringLiteral("符号链接层数过多");
    case ENAMETOOLONG: return QStringLiteral("文件名过长");
    case ENOSPC: return QStringLiteral("磁盘空间不足");
    case EDQUOT: return QStringLiteral("超出磁盘配额");
    case EIO: return QStringLiteral("输入/输出错误");
    case EMFILE:
    case ENFILE: return QStringLiteral("打开的文件过多");
    case ENOMEM: return QStringLiteral("内存不足");
    case EBUSY: return QStringLiteral("设备或资源忙");
    // Empty sends chineseSystemReason on to systemReason.
    default: return {};
  }
}

// The C library's own Chinese text, where its translations are installed.
QString systemChineseReason(int error) {
  // A locale object of its own leaves the locale of the process as it is.
  locale_t chinese = newlocale(LC_MESSAGES_MASK, "zh_CN.UTF-8", locale_t(nullptr));
  if (chinese == locale_t(nullptr)) return {};
  locale_t plain = newlocale(LC_MESSAGES_MASK, "C", locale_t(nullptr));
  QString text;
  const QString translated = QString::fromUtf8(strerror_l(error, chinese));
  // A text equal to the plain C one counts as untranslated and is dropped, so that the next source
  // is tried.
  if (plain == locale_t(nullptr) || translated != QString::fromUtf8(strerror_l(error, plain))) text = translated;
  if (plain != locale_t(nullptr)) freelocale(plain);
  freelocale(chinese);
  return text;
}

// Begins with “或” (or) and has no full stop: it continues a first remedy that ends in a comma, and
// the caller closes the sentence.
const QString kLauncherRemedy = QStringLiteral(
    "或从桌面菜单中的“Ondrevel电子填报系统”（启动器 ondrevel）启动程序：它使用用户自己的数据库 "
    "~/.local/share/ondrevel/dbs/EntDBS.db，首次启动时自动创建");

QString localFileAdvice(const ConnectionSettings& settings) {
  const QFileInfo file(settings.sqlitePath);
  const QString path = file.absoluteFilePath();
  QString reason;
  QString remedy;
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
    // Saved at once, since the calls made by chineseSystemReason may change errno before the tests
    // below.
    const int error = errno;
    reason = chineseSystemReason(error);
    if (error == ENOENT || error == ENOTDIR) {
      reason = QStringLiteral("数据库文件不存在");
      // The file is named relative to the working directory: init-db makes it there.
      remedy = QDir::isAbsolutePath(settings.sqlitePath)
                   ? QStringLiteral("运行“ondrevel-cli init-db --db %1”创建数据库，").arg(path)
                   : QStringLiteral("在文件夹“%1”中运行“ondrevel-cli init-db”创建数据库，").arg(QDir::currentPath());
      remedy += kLauncherRemedy + u'。';
    } else if (error == EACCES) {
      // stat needs no permission on the file itself, so EACCES points to a folder on the way to
      // it.
      remedy = QStringLiteral("请让当前用户能进入该文件所在的各级文件夹，") + kLauncherRemedy + u'。';
    }
  } else if (S_ISDIR(info.st_mode)) {
    // Tested before access, which a readable and writable folder would pass.
    reason = QStringLiteral("这是一个文件夹，不是数据库文件");
  } else if (::access(QFile::encodeName(path).constData(), R_OK | W_OK) != 0) {
    reason = chineseSystemReason(errno);
    // The folder counts too, because SQLite creates its journal files beside the database.
    remedy = QStringLiteral("请让当前用户能读写该文件及其所在的文件夹。");
  } else {
    reason = QStringLiteral("文件存在，但数据库引擎无法打开它（见上面的错误消息）");
  }
  // Both values go into one arg call, so a “%2” within the path is not taken for a placeholder.
  QString text = QStringLiteral("\n\n数据库文件：%1\n原因：%2").arg(path, reason);
  if (!remedy.isEmpty()) text += QStringLiteral("\n处理办法：") + remedy;
  return text;
}

}  // namespace

QString chineseSystemReason(int error) {
  QString text = systemChineseReason(error);
  if (text.isEmpty()) text = ownChineseReason(error);
  return text.isEmpty() ? systemReason(error) : text;
}

QString describeDatabase(const ConnectionSettings& settings) {
  if (settings.isLocalFile())
    return QStringLiteral("本地数据库文件 %1").arg(QFileInfo(settings.sqlitePath).absoluteFilePath());
  QString server = settings.host.isEmpty() ? QStringLiteral("本机") : settings.host;
  // Port 0 stands for the driver's default and is left out; an empty host with port 5432 reads
  // “本机:5432”.
  if (settings.port > 0) server += u':' + QString::number(settings.port);
  return QStringLiteral("%1服务器 %2 上的数据库 %3%4")
      .arg(engineName(settings.engine), server, settings.database,
           settings.user.isEmpty() ? QString() : QStringLiteral("（用户 %1）").arg(settings.user));
}

// programFolder is put directly before the file names, so it must end with a separator:
// “/opt/app/” gives “/opt/app/server.ini”.
QString connectionFailureAdvice(const ConnectionSettings& settings, const QString& programFolder) {
  if (settings.isLocalFile()) return localFileAdvice(settings);
  return QStringLiteral(
             "\n\n数据库：%1\n处理办法：检查 %2server.ini 中的服务器设置、网络和服务器是否在运行；"
             "密码取自环境变量 ONDREVEL_DB_PASSWORD 或 ~/.pgpass。要改用本地数据库，在 %2config.ini 的 "
             "[environment] 节中写 connect=access。")
      .arg(describeDatabase(settings), programFolder);
}

}  // namespace ondrevel
