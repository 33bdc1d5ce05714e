#pragma once
// What a server does to its clients without asking them: ending their sessions,
// restarting, stopping. For the tests of a program that must survive that.
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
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

// A TCP relay on 127.0.0.1 between the program and a server, which can lose the
// server's answer to one COMMIT: the server has the COMMIT (and commits), the
// program never hears back, as when a network or the server's host goes at
// that moment. Every other byte, and every later session, goes through as is.
class CommitAnswerCutter {
 public:
  explicit CommitAnswerCutter(int serverPort);
  ~CommitAnswerCutter();
  CommitAnswerCutter(const CommitAnswerCutter&) = delete;
  CommitAnswerCutter& operator=(const CommitAnswerCutter&) = delete;

  int port() const { return m_port; }
  // The next COMMIT a session sends is carried, its answer is not, and that
  // session ends.
  void cutNextCommit() { m_armed = true; }
  bool cut() const { return m_cut; }

 private:
  void acceptLoop();
  void relay(int client);

  int m_serverPort;
  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_armed{false};
  std::atomic<bool> m_cut{false};
  std::atomic<bool> m_stopping{false};
  std::thread m_acceptor;
  std::mutex m_mutex;
  std::vector<std::thread> m_relays;
};

// A database name no other test of any process uses.
QString uniqueServerDatabaseName(const char* prefix);

}  // namespace ondrevel::testing
