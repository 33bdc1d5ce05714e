#pragma once
#include <QString>

namespace ondrevel {

enum class DbEngine { Sqlite, PostgreSql, SqlServer };

// Where the one connection goes. The password is never part of a settings file:
// it comes from the environment (ONDREVEL_DB_PASSWORD) or the driver's own store.
struct ConnectionSettings {
  DbEngine engine = DbEngine::Sqlite;
  QString sqlitePath = QStringLiteral("dbs/EntDBS.db");  // relative to the working directory
  QString host;
  int port = 0;  // 0: the driver's default
  QString user;
  QString database = QStringLiteral("Ent");
  // The longest wait for a server: to connect, and for each request on it.
  int timeoutSeconds = kDefaultTimeoutSeconds;
  static constexpr int kDefaultTimeoutSeconds = 30;

  // The local file (sqlitePath, a file on this machine), not a server.
  bool isLocalFile() const;
};

// config.ini in the program folder: [environment] connect=access selects the local
// file; anything else (or no file, section or key) selects the server described by
// server.ini in the program folder ([server] driver=sqlserver|postgresql, host, port, user,
// database, which is "Ent" unless an installation names another; timeout, the
// seconds a request may take, 30 unless set). Throws OndrevelError on a timeout
// that is no whole number of seconds from 1 to 3600, and when driver= names
// neither driver.
ConnectionSettings readConnectionSettings(const QString& programFolder);

// The server half alone (server.ini), for callers that want the server whatever
// config.ini says.
ConnectionSettings readServerSettings(const QString& programFolder);

QString engineName(DbEngine engine);

}  // namespace ondrevel
