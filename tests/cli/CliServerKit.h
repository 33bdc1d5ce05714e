#pragma once
// The companion on the server that config.ini and server.ini choose, against the
// test script's throwaway PostgreSQL.
#include <QCoreApplication>

#include "db/Database.h"
#include "tests/cli/CliTestKit.h"

namespace ondrevel::testing {

// The same subcommands on the server that config.ini and server.ini choose, against
// the test script's throwaway PostgreSQL: a database of the test's own, and a
// program folder with a copy of the companion beside the server settings.
class CliServerTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    ONDREVEL_NEED_TEST_SERVER();
    admin.engine = DbEngine::PostgreSql;
    admin.host = qEnvironmentVariable("ONDREVEL_TEST_PGHOST");
    admin.port = qEnvironmentVariableIntValue("ONDREVEL_TEST_PGPORT");
    admin.user = qEnvironmentVariable("ONDREVEL_TEST_PGUSER");
    admin.database = QStringLiteral("postgres");
    qputenv("ONDREVEL_DB_PASSWORD", qgetenv("ONDREVEL_TEST_PGPASSWORD"));
    static int serial = 0;
    database = QStringLiteral("ent_cli_%1_%2").arg(QCoreApplication::applicationPid()).arg(++serial);
    Database::open(admin)->exec(QStringLiteral("create database ") + database);
    ASSERT_TRUE(QDir(work.path()).mkdir("program"));
    ASSERT_TRUE(QFile::copy(builtProgramFolder() + "ondrevel-cli", path("program/ondrevel-cli")));
    ASSERT_TRUE(writeBytes("program/config.ini", "[environment]\nconnect=server\n"));
    writeServerIni();
    useProgram(path("program/ondrevel-cli"));
  }
  void TearDown() override {
    if (!database.isEmpty()) {
      try {
        Database::open(admin)->exec(QStringLiteral("drop database if exists %1 with (force)").arg(database));
      } catch (const std::exception&) {
      }
    }
    qunsetenv("ONDREVEL_DB_PASSWORD");
  }

  // server.ini with the test database, and `extra` lines after.
  void writeServerIni(const QString& extra = {}) {
    ASSERT_TRUE(writeBytes("program/server.ini",
                           QStringLiteral("[server]\ndriver=postgresql\nhost=%1\nport=%2\nuser=%3\ndatabase=%4\n%5")
                               .arg(admin.host).arg(admin.port).arg(admin.user, database, extra).toUtf8()));
  }
  // A connection of the test's own to the test database.
  std::unique_ptr<Database> openServerDatabase() const {
    ConnectionSettings settings = admin;
    settings.database = database;
    return Database::open(settings);
  }

  ConnectionSettings admin;
  QString database;
};

}  // namespace ondrevel::testing
