// init-db: a new database with the program's tables, the local file the other
// subcommands open by default (or one named with --db), or the same tables on the
// configured server. A file that is there is never changed.
#include <QCoreApplication>
#include <QFileInfo>

#include "cli/CliDatabase.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "db/Database.h"
#include "db/Schema.h"
#include "platform/ProgramFolder.h"

namespace ondrevel::cli {

int initDatabase(const QStringList& args) {
  CommandLine parser;
  parser.setApplicationDescription(QStringLiteral(
      "创建数据库：默认在当前文件夹下创建本地数据库文件 dbs/EntDBS.db（已有的文件\n"
      "绝不改动）；由安装的 ondrevel-cli 在没有 dbs 文件夹的文件夹中运行时，创建的是\n"
      "窗口程序所用的数据库 ~/.local/share/ondrevel/dbs/EntDBS.db。完成后给出所建文件的\n"
      "完整路径。加 --server 时在程序文件夹中 server.ini 指定的服务器上建立同样的\n"
      "数据表（密码取自环境变量 ONDREVEL_DB_PASSWORD 或 ~/.pgpass）。"));
  parser.addOption({QStringLiteral("server"), QStringLiteral("在设定的服务器上建立数据表。")});
  parser.addOption({QStringLiteral("db"), QStringLiteral("改为创建此本地数据库文件。"),
                    QStringLiteral("文件")});
  if (!parseCommandLine(parser, QStringLiteral("init-db"), args)) return 0;
  if (!parser.positionalArguments().isEmpty())
    throw UsageError{QStringLiteral("init-db 不接受文件参数（请用 --db <文件>）")};
  if (parser.isSet(QStringLiteral("server"))) {
    const ConnectionSettings settings = readServerSettings(programFolder());
    auto database = Database::open(settings);
    createSchema(*database);
    printOut(QStringLiteral("已在%1建立数据表\n").arg(databaseDescription(settings)));
    return 0;
  }
  // The file the other commands open when no --db is given.
  const QString path = parser.isSet(QStringLiteral("db")) ? parser.value(QStringLiteral("db"))
                                                           : localDatabasePath(ConnectionSettings().sqlitePath);
  createLocalDatabase(path);
  printOut(QStringLiteral("已创建数据库文件“%1”\n").arg(QFileInfo(path).absoluteFilePath()));
  return 0;
}

}  // namespace ondrevel::cli
