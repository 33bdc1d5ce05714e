#pragma once
// The program installed on one engine, started and ended as the program does it,
// for the window's recovery tests: its folder (config.ini, server.ini, the skin),
// its working folder, the user's data folder and its database (a local file, or
// a database of its own on a PostgreSQL server). A "kill" leaves what a killed
// window leaves.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "db/ConnectionSettings.h"
#include "tests/app/MainTestSupport.h"

class TfrmMain;
class Tdm;

namespace ondrevel {
class Database;
}

namespace ondrevel::testing {

// The test server of scripts/test.sh (ONDREVEL_TEST_PG*), as its superuser would
// connect to `database`; nothing when the variables are not set.
std::optional<ConnectionSettings> testServer(const QString& database = QStringLiteral("postgres"));

// A PostgreSQL server of one test's own, which the test may stop and start again
// (scripts/pg-test-server.sh, then pg_ctl on its data).
class PrivateServer {
 public:
  // Throws std::runtime_error when it does not start.
  PrivateServer();
  ~PrivateServer();
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  ConnectionSettings settings(const QString& database = QStringLiteral("postgres")) const;
  QByteArray password() const { return m_password; }
  void stop();   // fast shutdown: every connection is ended
  void start();  // again, on the same port

 private:
  void pgCtl(const QString& arguments);

  QString m_folder;
  int m_port = 0;
  QString m_user;
  QByteArray m_password;
};

class Installation {
 public:
  // On the local file, or on a new database of `server` (its superuser's settings).
  explicit Installation(DbEngine engine, std::optional<ConnectionSettings> server = std::nullopt,
                        const QByteArray& password = {});
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  // Another program's connection to the database.
  std::unique_ptr<Database> connect() const;

  // The program's start: its data module and its window, shown (the recovery
  // questions are asked then).
  TfrmMain& start();
  TfrmMain& window() { return *m_window; }
  bool isRunning() const { return m_window != nullptr; }
  // Closed through its exit question (the answer is the test's), then ended.
  void exitNormally();
  // What a kill leaves: the window's recovery file as it stands, beside a lock
  // that names a process that is gone. Returns the file's text.
  QByteArray kill();
  // The window and the data module end (after a close the window accepted).
  void end();

  // A copy of the database as it stands now (no program may be running).
  void takeCopy();
  // The database replaced by the copy taken earlier (same identity).
  void replaceByCopy();
  // The database replaced by a new one in the same place.
  void replaceByNew();

  // The program folder (with its trailing separator) and the working folder.
  QString programFolder() const { return m_folder.path() + QStringLiteral("/program/"); }
  QString workingFolder() const { return m_folder.path() + QStringLiteral("/work"); }

 private:
  void createServerDatabase();
  void removeLocalFiles();
  QString databasePath() const { return m_folder.path() + QStringLiteral("/work/dbs/EntDBS.db"); }
  QString copyPath() const { return m_folder.path() + QStringLiteral("/copy.db"); }

  DbEngine m_engine;
  QTemporaryDir m_folder;
  ScopedDataFolder m_dataFolder;
  ConnectionSettings m_server;  // on a server: where the database lives
  std::unique_ptr<Database> m_admin;
  std::unique_ptr<ScopedWorkingDirectory> m_workingDirectory;
  std::unique_ptr<ScopedProgramFolder> m_programFolder;
  std::unique_ptr<Tdm> m_data;
  std::unique_ptr<TfrmMain> m_window;
};

}  // namespace ondrevel::testing
