/*
 * Turns the parsed options and the program's settings into an open database, or into one message
 * that says which database failed and why. openDatabase first settles the connection, then
 * examines a local file with stat before the driver sees it, and only then opens the database and
 * asks for the program's tables. That order gives a missing file, a folder and a database without
 * those tables a message each.
 */
#include "cli/CliDatabase.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <cerrno>

#include "cli/Console.h"
#include "db/ConnectionReport.h"
#include "db/ConnectionSettings.h"
#include "platform/Errors.h"
#include "platform/ProgramFolder.h"
#include "platform/ProgramInfo.h"

namespace ondrevel::cli {

void addDatabaseOption(CommandLine& parser) {
  parser.addOption({QStringLiteral("db"), QStringLiteral("改用此本地数据库文件（默认由 config.ini 选定）。"),
                    QStringLiteral("文件")});
  parser.addOption({QStringLiteral("verbose"), QStringLiteral("在标准错误上说明所用的数据库。")});
}

QString localDatabasePath(const QString& path) {
  const QString folder = qEnvironmentVariable(kDataFolderVariable);
  // A relative folder would depend on the working directory again: not the window's.
  if (folder.isEmpty() || !QDir::isAbsolutePath(folder) || QDir::isAbsolutePath(path)) return path;
  // With a data folder /home/u/data, dbs/EntDBS.db becomes /home/u/data/dbs/EntDBS.db. The name is
  // only joined, not looked for.
  return QDir(folder).filePath(path);
}

QString databaseDescription(const ConnectionSettings& settings) { return describeDatabase(settings); }

std::unique_ptr<Database> openDatabase(const QCommandLineParser& parser, Access access) {
  ConnectionSettings settings;
  if (parser.isSet(QStringLiteral("db"))) {
    settings.engine = DbEngine::Sqlite;
    settings.sqlitePath = parser.value(QStringLiteral("db"));
    if (settings.sqlitePath.isEmpty()) throw UsageError{QStringLiteral("--db 后面需要数据库文件名")};
  } else {
    settings = readConnectionSettings(programFolder());
    if (settings.isLocalFile()) settings.sqlitePath = localDatabasePath(settings.sqlitePath);
  }
  // Said before the checks, so the user sees which database was meant even when it cannot be
  // opened.
  if (parser.isSet(QStringLiteral("verbose"))) printErr(QStringLiteral("数据库：%1\n").arg(databaseDescription(settings)));
  if (settings.isLocalFile()) {
    struct stat info {};
    if (::stat(QFile::encodeName(settings.sqlitePath).constData(), &info) != 0) {
      // Saved at once, because building the message could change errno.
      const int error = errno;
      // Behind a folder the user may not enter the file may well be there: only a
      // name that leads nowhere is missing, and only then does init-db help.
      if (error != ENOENT && error != ENOTDIR)
        throw OndrevelError(
            QStringLiteral("无法打开数据库文件“%1”：%2").arg(settings.sqlitePath, systemReason(error)));
      throw OndrevelError(QStringLiteral("数据库文件“%1”不存在（可用 ondrevel-cli init-db%2 创建）")
                              .arg(settings.sqlitePath,
                                   parser.isSet(QStringLiteral("db")) ? QStringLiteral(" --db <文件>") : QString()));
    }
    if (S_ISDIR(info.st_mode))
      throw OndrevelError(QStringLiteral("数据库“%1”是文件夹，不是文件").arg(settings.sqlitePath));
  }
  const QString what = settings.isLocalFile()
                           ? QStringLiteral("数据库“%1”").arg(settings.sqlitePath)
                           : QStringLiteral("%1服务器上的数据库").arg(engineName(settings.engine));
  std::unique_ptr<Database> database;
  try {
    database = Database::open(settings, access);
  } catch (const std::exception& error) {
    throw OndrevelError(QStringLiteral("无法打开%1：%2").arg(what, messageOf(error)));
  }
  // Kept apart from the opening, so that the message does not claim the database could not be
  // opened. On a throw the unique_ptr releases it.
  try {
    database->requireProgramTables();
  } catch (const std::exception& error) {
    throw OndrevelError(QStringLiteral("%1：%2").arg(what, messageOf(error)));
  }
  return database;
}

}  // namespace ondrevel::cli
