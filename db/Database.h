#pragma once
#include <QSqlDatabase>
#include <QString>
#include <QSqlQuery>
#include <memory>
#include <optional>
#include <unordered_set>

#include "db/ConnectionSettings.h"
#include "platform/Errors.h"

class QSqlError;
struct sqlite3;

namespace ondrevel {

class ServerWatchdog;
class SqliteStatement;

// What a connection is opened for. A reading connection to a local file opens it
// read-only and never writes it (no journal mode is set, nothing is created in it).
enum class Access { ReadWrite, ReadOnly };

// A failure reported by the database, with what it means for the caller's batch.
class DatabaseError : public OndrevelError {
 public:
  enum class Kind {
    ValueRefused,    // a constraint or a value out of range: the data's own problem
    ConnectionLost,  // the server is gone or did not answer in time
    Other,           // anything else (locked, full, damaged, refused ...)
  };
  DatabaseError(const QString& message, Kind kind) : OndrevelError(message), m_kind(kind) {}
  Kind kind() const { return m_kind; }

 private:
  Kind m_kind;
};

// The program's one database connection, on any of its three engines, with the
// transaction state that callers ask about before rolling back. On a server every
// request is bounded by the settings' timeout.
class Database {
 public:
  // Opens the connection; throws OndrevelError with the driver's message when it
  // cannot be opened. A local database file is never created here.
  static std::unique_ptr<Database> open(const ConnectionSettings& settings, Access access = Access::ReadWrite);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  QSqlDatabase& connection() { return m_db; }
  DbEngine engine() const { return m_engine; }

  void beginTransaction();  // throws DatabaseError
  void commit();            // throws DatabaseError
  void rollback();          // never throws
  bool inTransaction() const { return m_inTransaction; }

  // Prepares, runs, or steps to the next row; each throws DatabaseError with the
  // driver's message. next() is false after the last row, and throws when the
  // rows ended because reading failed (a damaged page, a lost connection).
  void prepare(QSqlQuery& query, const QString& statement);
  void exec(QSqlQuery& query);
  void exec(const QString& statement);
  bool next(QSqlQuery& query);
  // A forward-only statement prepared on first use and kept in `slot` (parsing a
  // statement can cost more than running it); the slot must go before the Database.
  QSqlQuery& preparedOnce(std::optional<QSqlQuery>& slot, const QString& statement);

  // Whether a table of that name exists (letter case ignored).
  bool hasTable(const QString& name);
  // Throws OndrevelError unless this is the program's database (its Register
  // table exists): an empty file or another program's database says so plainly.
  void requireProgramTables();

  // After a failure: whether the connection itself is gone, so that nothing more
  // can be done on it. A local file never is.
  bool connectionLost();

  // The local engine's own handle under Qt's driver (nullptr on a server).
  sqlite3* sqliteHandle() const { return m_sqlite; }

 private:
  friend class SqliteStatement;
  DatabaseError failureOf(const QSqlError& error) const { return failure(error); }
  void adopt(SqliteStatement* statement) { m_statements.insert(statement); }
  void release(SqliteStatement* statement) { m_statements.erase(statement); }

  Database(QSqlDatabase db, DbEngine engine);
  class Request;
  DatabaseError failure(const QSqlError& error, const QString& during = {}) const;
  void configureSession(const ConnectionSettings& settings, Access access);

  QSqlDatabase m_db;
  DbEngine m_engine;
  bool m_inTransaction = false;
  int m_timeoutSeconds = 0;
  std::unique_ptr<ServerWatchdog> m_watchdog;
  sqlite3* m_sqlite = nullptr;
  // Native statements still prepared: finalized before the connection closes.
  std::unordered_set<SqliteStatement*> m_statements;
};

// The text a failed database operation gives the user; never empty.
QString databaseErrorText(const QSqlError& error);

// The URI that opens a local database file without ever creating it: read-write,
// or read-only for a reading connection.
QString sqliteOpenUri(const QString& path, Access access = Access::ReadWrite);

}  // namespace ondrevel
