#pragma once
#include <QSqlDatabase>
#include <QString>
#include <QSqlQuery>
#include <memory>
#include <optional>
#include <unordered_set>

#include "db/ConnectionSettings.h"
#include "db/DatabaseError.h"
#include "db/SqlDialect.h"
#include "db/Statement.h"

class QSqlError;
struct sqlite3;

namespace ondrevel {

class SchemaUpgrade;
class ServerWatchdog;
class SqliteStatement;
class PostgresStatement;

// The program's one database connection, on any of its three engines, with the
// transaction state that callers ask about before rolling back. What differs
// between the engines its dialect says (SqlDialect.h), the one place that knows
// which engine it is. On a server every request is bounded by the settings'
// timeout.
//
// A server can end the session under an open program (a restart, an administrator
// ending it, a network cut). Outside a transaction the connection checks itself
// before it prepares or begins anything and, when it finds the session gone,
// opens a new one to the same server: an action after a restart just works.
// Inside a transaction it never does: a transaction whose session ended has failed
// and says so. Statements prepared on an earlier session are prepared again on
// the current one (prepared()); a query made on an earlier session is moved to
// the current one by prepare().
class Database {
 public:
  // Opens the connection; throws OndrevelError with the driver's message when it
  // cannot be opened. A local database file is never created here.
  static std::unique_ptr<Database> open(const ConnectionSettings& settings, Access access = Access::ReadWrite);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  QSqlDatabase& connection() { return m_db; }
  // What the engine of this connection says its own way.
  const SqlDialect& dialect() const { return *m_dialect; }
  DbEngine engine() const { return m_dialect->engine(); }

  // Throws DatabaseError. Opens a new session first when the old one is found gone;
  // a BEGIN that fails because the session ended only then is tried once more on a
  // new one (nothing of the transaction had reached the server).
  void beginTransaction();
  void commit();            // throws DatabaseError
  void rollback();          // never throws
  bool inTransaction() const { return m_inTransaction; }

  // Prepares, runs, or steps to the next row; each throws DatabaseError with the
  // driver's message. next() is false after the last row, and throws when the
  // rows ended because reading failed (a damaged page, a lost connection).
  // prepare() and exec(statement) first make sure of the session as
  // reconnectIfBroken() does; prepare() moves a query made on an earlier session
  // to the current one.
  void prepare(QSqlQuery& query, const QString& statement);
  void exec(QSqlQuery& query);
  void exec(const QString& statement);
  bool next(QSqlQuery& query);
  // A statement prepared now (throws DatabaseError): on the local engine's own
  // handle where statements may run there (SqliteStatement), else through Qt's
  // driver. A statement must go before the Database.
  std::unique_ptr<Statement> statement(const QString& text);
  // The statement kept in `slot` (parsing a statement can cost more than running
  // it), prepared from makeText() (the text made only then) when the slot is
  // empty or holds a statement of a session that has been replaced since.
  template <class MakeText>
  Statement& prepared(std::unique_ptr<Statement>& slot, MakeText makeText) {
    reconnectIfBroken();
    if (!slot || !slot->isCurrent()) {
      slot.reset();
      slot = statement(makeText());
    }
    return *slot;
  }
  // `statement` prepared, its values bound and run: its rows to be read.
  std::unique_ptr<Statement> run(const BoundStatement& statement);

  // At the start of an action, outside a transaction: when the server has ended
  // this session (or a request found it gone), a new one replaces it. Throws
  // DatabaseError (ConnectionLost) saying that the server cannot be reached, that
  // nothing was written, and what to do. Does nothing inside a transaction, and
  // nothing on a local file. Costs no round trip while the session is sound.
  void reconnectIfBroken();
  // Whether the database can be used now: on a server, a broken session is
  // replaced first, then the server must answer; on a local file, its side files
  // must not be damaged (db/SqliteFileGuard.h). `reason` (when given) says why
  // not. Never throws.
  bool usable(QString* reason = nullptr);
  // Counts the sessions: raised each time a new one replaces a broken one.
  quint64 sessionNumber() const { return m_session; }

  // The number of the transaction now open, by which the server can tell later
  // whether it took effect (PostgreSQL's txid_current(), readable in any
  // statement of it); an empty text where the engine keeps no such record.
  QString transactionIdExpression() const;
  // After a commit whose answer never came (outside the transaction now): what
  // the server recorded for the transaction with that number, asked on a new
  // session if need be. Never throws.
  TransactionOutcome outcomeOf(qint64 transactionId);

  // Whether a table of that name exists (letter case ignored).
  bool hasTable(const QString& name);
  // Whether the table has a column of that name (letter case ignored); nothing
  // when the table has no columns to be read (it does not exist).
  std::optional<bool> hasColumn(const QString& table, const QString& column);
  // Whether the table has an index of that name (letter case ignored).
  bool hasIndex(const QString& table, const QString& index);
  // Throws OndrevelError unless this is the program's database (its Register
  // table exists): an empty file or another program's database says so plainly.
  void requireProgramTables();
  // The version of the database's tables, and the steps that bring an older
  // one up to date (db/SchemaUpgrade.h).
  SchemaUpgrade& schema();

  // After a failure: whether the server is out of reach, so that nothing more can
  // be done on it now (a session it ended is replaced first; see usable()). A local
  // file never is.
  bool connectionLost();

  // The local engine's own handle under Qt's driver (nullptr on a server).
  sqlite3* sqliteHandle() const { return m_sqlite; }

  // The DatabaseError of a request on this connection that failed with `error`
  // (for callers that step through rows on the driver themselves).
  DatabaseError failureOf(const QSqlError& error) const { return failure(error); }

 private:
  friend class SqliteStatement;
  friend class PostgresStatement;
  // After a question failed with `error` outside a transaction: whether the
  // session was found ended only now, so that the question is asked once more
  // on a new one.
  bool mayAskAgainOnNewSession(const DatabaseError& error) const;
  void adopt(SqliteStatement* statement) { m_statements.insert(statement); }
  void release(SqliteStatement* statement) { m_statements.erase(statement); }
  void adopt(PostgresStatement* statement) { m_serverStatements.insert(statement); }
  void release(PostgresStatement* statement) { m_serverStatements.erase(statement); }

  Database(QSqlDatabase db, const SqlDialect& dialect);
  // One request to the server, bounded by the watchdog while it lasts.
  class Request {
   public:
    explicit Request(Database& database);
    ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

   private:
    ServerWatchdog* m_watchdog;
  };
  enum class Stage { Request, Commit };
  DatabaseError failure(const QSqlError& error, Stage stage = Stage::Request) const;
  void configureSession(const ConnectionSettings& settings, Access access);
  bool sessionGone() const;
  bool endedSession(const QSqlError& error) const;
  bool sessionBroken();
  void reconnect();
  void moveToSession(QSqlQuery& query) const;

  QSqlDatabase m_db;
  const SqlDialect* m_dialect;
  ConnectionSettings m_settings;
  Access m_access = Access::ReadWrite;
  quint64 m_session = 1;
  // A request failed in a way that may have ended the session: looked at before
  // the next action (on SQL Server, where the driver cannot tell, by asking).
  mutable bool m_suspect = false;
  bool m_reconnecting = false;
  bool m_endedByServer = false;  // the server's last word to this session has come
  bool m_inTransaction = false;
  int m_timeoutSeconds = 0;
  std::unique_ptr<ServerWatchdog> m_watchdog;
  // The local engine's library is the driver's: statements may run on its handle.
  bool m_nativeStatements = false;
  sqlite3* m_sqlite = nullptr;
  std::unique_ptr<SchemaUpgrade> m_schema;
  // Native statements still prepared: finalized before the connection closes.
  std::unordered_set<SqliteStatement*> m_statements;
  // The server's statements still made: told before the connection closes.
  std::unordered_set<PostgresStatement*> m_serverStatements;
};

// One transaction on `database` for the length of a scope: begun when made, and
// rolled back when the scope ends without commit() (a failure thrown through it,
// an early return), so that no road out of a write leaves its transaction open.
class Transaction {
 public:
  explicit Transaction(Database& database);  // throws DatabaseError
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Throws DatabaseError; a transaction whose commit failed is rolled back with
  // the scope (or asked after first: Database::outcomeOf).
  void commit();
  // Ends it now, undone. Never throws.
  void rollback();

 private:
  Database& m_database;
  bool m_open = true;
};

// The text a failed database operation gives the user; never empty.
QString databaseErrorText(const QSqlError& error);

// The URI that opens a local database file without ever creating it: read-write,
// or read-only for a reading connection.
QString sqliteOpenUri(const QString& path, Access access = Access::ReadWrite);

}  // namespace ondrevel
