#include <QCommandLineParser>
#include <QCoreApplication>

#include "cli/CliCommon.h"
#include "cli/CliSupport.h"
#include "db/Database.h"
#include "db/Schema.h"
#include "platform/ProgramFolder.h"

namespace ondrevel::cli {
namespace {

int initDb(const QStringList& args) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Creates the database: by default the local file dbs/EntDBS.db under the current folder\n"
      "(an existing file is never touched); with --server the same tables on the server\n"
      "named by server.ini in the program folder (password from ONDREVEL_DB_PASSWORD or ~/.pgpass)."));
  parser.addOption({QStringLiteral("server"), QStringLiteral("Create the tables on the configured server.")});
  parser.addOption({QStringLiteral("db"), QStringLiteral("Create this local database file instead."),
                    QStringLiteral("FILE")});
  if (!parseCommandLine(parser, QStringLiteral("init-db"), args)) return 0;
  if (!parser.positionalArguments().isEmpty())
    throw UsageError{QStringLiteral("init-db takes no file arguments (use --db FILE)")};
  if (parser.isSet(QStringLiteral("server"))) {
    auto database = Database::open(readServerSettings(programFolder()));
    createSchema(*database);
    printOut(QStringLiteral("created the tables on the server\n"));
    return 0;
  }
  const QString path = parser.isSet(QStringLiteral("db")) ? parser.value(QStringLiteral("db"))
                                                           : QStringLiteral("dbs/EntDBS.db");
  createLocalDatabase(path);
  printOut(QStringLiteral("created %1\n").arg(path));
  return 0;
}

const bool registered = [] {
  commands().push_back({QStringLiteral("init-db"), QStringLiteral("create the database"), initDb});
  return true;
}();

}  // namespace
}  // namespace ondrevel::cli
