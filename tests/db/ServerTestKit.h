#pragma once
// What a server does to its clients without asking them: ending their sessions,
// restarting, stopping. For the tests of a program that must survive that.
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "db/ConnectionSettings.h"

namespace ondrevel {
class Database;
}

namespace ondrevel::testing {

// The test script's PostgreSQL (ONDREVEL_TEST_PG*), for `database`; nothing when
// it is not there (`skipReason` says why).
std::optional<ConnectionSettings> sharedServerSettings(const QString& database, QString* skipReason);

// A PostgreSQL of one test's own (scripts/pg-test-server.sh on 127.0.0.1), which the
// test restarts and stops as it likes without disturbing the tests that share the
// script's server. Stopped and removed at the end. The test process's
// ONDREVEL_DB_PASSWORD is this server's password while it lives.
class PrivatePostgres {
 public:
  // Nothing when PostgreSQL is not installed or no test server is wanted here.
  static std::unique_ptr<PrivatePostgres> start(QString* skipReason);
  ~PrivatePostgres();
  PrivatePostgres(const PrivatePostgres&) = delete;
  PrivatePostgres& operator=(const PrivatePostgres&) = delete;

  ConnectionSettings settings(const QString& database = QStringLiteral("postgres")) const;
  QString password() const { return m_password; }

  void restart();  // every session ends; the server is back when this returns
  void halt();     // stopped: connections are refused until resume()
  void resume();

 private:
  PrivatePostgres() = default;
  void run(const QString& command);

  QTemporaryDir m_folder;
  QString m_dir;
  int m_port = 0;
  QString m_password;
  QByteArray m_previousPassword;
  bool m_started = false;
};

// Creates `database` on the server `admin` is connected to, with the program's
// schema, and gives settings for it.
ConnectionSettings createServerDatabase(Database& admin, const ConnectionSettings& adminSettings,
                                        const QString& database);

// Ends every session on `database` but the caller's own, as pg_terminate_backend
// from an administrator does, and waits until they are gone. Returns how many.
int terminateSessions(Database& admin, const QString& database);

// A database name no other test of any process uses.
QString uniqueServerDatabaseName(const char* prefix);

}  // namespace ondrevel::testing
