#include "db/Database.h"

#include <poll.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QAtomicInt>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "db/DatabaseFiles.h"
#include "db/LibPq.h"
#include "db/ServerWatchdog.h"
#include "db/SqliteFileGuard.h"
#include "db/SqliteStatement.h"

namespace ondrevel {
namespace {

// A server that has not answered a request this long after its own statement
// timeout is taken as gone: the watchdog then ends the connection.
constexpr std::chrono::seconds kWatchdogGrace{5};

QString newConnectionName() {
  static QAtomicInt counter;
  return QStringLiteral("ondrevel-%1").arg(counter.fetchAndAddRelaxed(1));
}

QString driverName(DbEngine engine) {
  switch (engine) {
    case DbEngine::Sqlite: return QStringLiteral("QSQLITE");
    case DbEngine::PostgreSql: return QStringLiteral("QPSQL");
    case DbEngine::SqlServer: return QStringLiteral("QODBC");
  }
  return {};
}

// FreeTDS through ODBC. Values go in braces so that ";" inside them cannot add
// options to the connection string.
QString braced(const QString& value) {
  QString escaped = value;
  escaped.replace(u'}', QStringLiteral("}}"));
  return u'{' + escaped + u'}';
}

void configure(QSqlDatabase& db, const ConnectionSettings& s, Access access) {
  const QString password = qEnvironmentVariable("ONDREVEL_DB_PASSWORD");
  const int timeout = s.timeoutSeconds;
  switch (s.engine) {
    case DbEngine::Sqlite:
      db.setDatabaseName(sqliteOpenUri(s.sqlitePath, access));
      db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
      break;
    case DbEngine::PostgreSql:
      db.setHostName(s.host);
      if (s.port > 0) db.setPort(s.port);
      db.setDatabaseName(s.database);
      db.setUserName(s.user);
      // Empty: libpq looks in the user's own ~/.pgpass.
      if (!password.isEmpty()) db.setPassword(password);
      // Keep-alives and the user timeout find a server whose host or network is
      // gone; the watchdog finds one that is there but does not answer.
      db.setConnectOptions(QStringLiteral("connect_timeout=%1;application_name=ondrevel;keepalives=1;"
                                          "keepalives_idle=%1;keepalives_interval=%2;keepalives_count=3;"
                                          "tcp_user_timeout=%3")
                               .arg(timeout)
                               .arg(std::max(1, timeout / 3))
                               .arg(timeout * 1000));
      break;
    case DbEngine::SqlServer: {
      QString dsn = QStringLiteral("DRIVER={FreeTDS};SERVER=%1;DATABASE=%2;TDS_Version=7.4;")
                        .arg(braced(s.host), braced(s.database));
      if (s.port > 0) dsn += QStringLiteral("PORT=%1;").arg(s.port);
      db.setDatabaseName(dsn);
      db.setUserName(s.user);
      db.setPassword(password);
      // The connection timeout bounds every request on the connection.
      db.setConnectOptions(
          QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1").arg(timeout));
      break;
    }
  }
}

PGconn* postgresConnection(const QSqlDatabase& db) {
  if (!db.driver()) return nullptr;
  const QVariant handle = db.driver()->handle();
  // Qt registers libpq's handle under its struct's name.
  if (!handle.isValid() || (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
    return nullptr;
  return *static_cast<PGconn* const*>(handle.constData());
}

sqlite3* sqliteHandleOf(const QSqlDatabase& db) {
  if (!db.driver()) return nullptr;
  const QVariant handle = db.driver()->handle();
  if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return nullptr;
  return *static_cast<sqlite3* const*>(handle.constData());
}

// libpq prints the server's notices and warnings on stderr by default; they are
// no failure of the request, and the program reports its own lines only. What
// the server says to an idle session comes here too: a FATAL one is its last
// word before it ends the session (a restart, an administrator, a timeout).
extern "C" void receiveNotice(void* endedByServer, const PGresult* notice) {
  const char* severity = libpq::resultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
  if (!severity) severity = libpq::resultErrorField(notice, PG_DIAG_SEVERITY);  // servers before 9.6
  if (severity && (qstrcmp(severity, "FATAL") == 0 || qstrcmp(severity, "PANIC") == 0))
    *static_cast<bool*>(endedByServer) = true;
}

// Whether the database refused these values (a constraint, a value too long or
// out of range), as opposed to a fault of the database or the connection.
DatabaseError::Kind kindOf(const QSqlError& error, DbEngine engine) {
  const QString code = error.nativeErrorCode();
  switch (engine) {
    case DbEngine::Sqlite: {
      // SQLITE_TOOBIG, SQLITE_CONSTRAINT, SQLITE_MISMATCH, SQLITE_RANGE (extended codes too).
      const int primary = code.toInt() & 0xff;
      return primary == 18 || primary == 19 || primary == 20 || primary == 25 ? DatabaseError::Kind::ValueRefused
                                                                              : DatabaseError::Kind::Other;
    }
    case DbEngine::PostgreSql:
      // SQLSTATE classes 22 (data exception) and 23 (integrity constraint violation);
      // 08 (connection exception) and an administrator's shutdown end the connection.
      if (code.startsWith(QStringLiteral("22")) || code.startsWith(QStringLiteral("23")))
        return DatabaseError::Kind::ValueRefused;
      if (code.startsWith(QStringLiteral("08")) || code.startsWith(QStringLiteral("57P")))
        return DatabaseError::Kind::ConnectionLost;
      return DatabaseError::Kind::Other;
    case DbEngine::SqlServer: {
      // As SQLSTATE or as SQL Server's own number: truncation, duplicate key,
      // constraint, NULL into NOT NULL, date and number conversions.
      if (code.size() == 5 && (code.startsWith(QStringLiteral("22")) || code.startsWith(QStringLiteral("23"))))
        return DatabaseError::Kind::ValueRefused;
      // 08xxx: the connection failed or the link to the server broke.
      if (code.size() == 5 && code.startsWith(QStringLiteral("08"))) return DatabaseError::Kind::ConnectionLost;
      static const int kValueErrors[] = {8152, 2628, 2627, 2601, 547, 515, 241, 242, 8115, 220, 232};
      bool number = false;
      const int native = code.toInt(&number);
      if (number)
        for (const int value : kValueErrors)
          if (native == value) return DatabaseError::Kind::ValueRefused;
      return DatabaseError::Kind::Other;
    }
  }
  return DatabaseError::Kind::Other;
}

// The first line of what the server or the driver said, without libpq's severity
// word: enough to see why a session ended, short enough for a message box.
QString reasonLine(const QSqlError& error) {
  QString text = error.databaseText().trimmed();
  if (text.isEmpty()) text = error.driverText().trimmed();
  text = text.section(u'\n', 0, 0).trimmed();
  for (const char* severity : {"FATAL:", "ERROR:", "PANIC:"}) {
    if (text.startsWith(QLatin1String(severity))) {
      text = text.mid(qstrlen(severity)).trimmed();
      break;
    }
  }
  return text.isEmpty() ? QStringLiteral("驱动程序没有给出原因") : text;
}

// Where the request was when the session ended, which decides what it left behind.
enum class LostAt { Outside, InTransaction, Commit };

QString lostSessionText(const QString& reason, LostAt at) {
  switch (at) {
    case LostAt::Outside:
      return QStringLiteral("与数据库服务器的连接已断开（%1）。请再试一次，程序会重新连接服务器").arg(reason);
    case LostAt::InTransaction:
      // COMMIT was not sent: the server has undone the whole transaction.
      return QStringLiteral("与数据库服务器的连接在写入中途断开（%1），这一次的写入没有完成，数据库中的内容没有改变。"
                            "请再试一次，程序会重新连接服务器")
          .arg(reason);
    case LostAt::Commit:
      return QStringLiteral("与数据库服务器的连接在提交时断开（%1），无法确定这一次写入是否已生效。"
                            "请重新查询，确认数据库中的内容后再继续")
          .arg(reason);
  }
  return reason;
}

QString unreachableText(const QString& reason) {
  return QStringLiteral("与数据库服务器的连接已断开，重新连接也没有成功（%1）。这一次什么也没有写入数据库；"
                        "请确认数据库服务器已经启动、网络畅通后再试")
      .arg(reason);
}

// Whether a statement only asks (reads), so that running it again changes nothing.
bool isQuestion(const QString& statement) {
  return statement.trimmed().startsWith(QLatin1String("select"), Qt::CaseInsensitive) &&
         !statement.contains(QLatin1String(" for update"), Qt::CaseInsensitive);
}

}  // namespace

QString databaseErrorText(const QSqlError& error) {
  QString text = error.databaseText().trimmed();
  const QString driver = error.driverText().trimmed();
  if (text.isEmpty()) text = driver;
  else if (!driver.isEmpty() && !text.contains(driver)) text = driver + u' ' + text;
  // A driver that lost its connection may give no text at all; the user still
  // needs a reason on the line.
  if (text.isEmpty())
    text = error.type() == QSqlError::ConnectionError ? QStringLiteral("与数据库的连接出错，驱动程序没有给出原因")
                                                      : QStringLiteral("数据库操作失败，驱动程序没有给出原因");
  return text;
}

QString sqliteOpenUri(const QString& path, Access access) {
  QString encoded;
  for (const QChar c : path) {
    if (c == u'%' || c == u'?' || c == u'#')
      encoded += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
    else
      encoded += c;
  }
  return QStringLiteral("file:") + encoded +
         (access == Access::ReadOnly ? QStringLiteral("?mode=ro") : QStringLiteral("?mode=rw"));
}

// One request to the server, bounded by the watchdog while it lasts.
class Database::Request {
 public:
  explicit Request(Database& database) : m_watchdog(database.m_watchdog.get()) {
    if (!m_watchdog) return;
    PGconn* connection = postgresConnection(database.m_db);
    m_watchdog->arm(connection ? libpq::socket(connection) : -1);
  }
  ~Request() {
    if (m_watchdog) m_watchdog->disarm();
  }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

 private:
  ServerWatchdog* m_watchdog;
};

Database::Database(QSqlDatabase db, DbEngine engine) : m_db(std::move(db)), m_engine(engine) {}

Database::~Database() {
  const QString name = m_db.connectionName();
  if (m_inTransaction) rollback();
  // The driver cannot close a handle that still has statements of its own.
  for (SqliteStatement* statement : m_statements) statement->forget();
  m_statements.clear();
  m_db.close();
  m_db = QSqlDatabase();
  QSqlDatabase::removeDatabase(name);
}

DatabaseError Database::failure(const QSqlError& error, Stage stage) const {
  const bool atCommit = stage == Stage::Commit;
  if (m_watchdog && m_watchdog->fired()) {
    QString text = QStringLiteral("数据库服务器%1秒内没有回应，已断开连接（等待时限见 server.ini 的 timeout=）")
                       .arg(m_timeoutSeconds);
    // The commit may have reached the server before it stopped answering.
    if (atCommit) text += QStringLiteral("；无法确定这一次写入是否已生效");
    return DatabaseError(text, DatabaseError::Kind::ConnectionLost, atCommit);
  }
  const DatabaseError::Kind kind = kindOf(error, m_engine);
  if (m_engine == DbEngine::Sqlite) {
    // An I/O error the file guard made says what is wrong with which file.
    const QString problem = takeSqliteFileGuardProblem();
    if (!problem.isEmpty() && (error.nativeErrorCode().toInt() & 0xff) == SQLITE_IOERR)
      return DatabaseError(problem, DatabaseError::Kind::Other);
    return DatabaseError(databaseErrorText(error), kind);
  }
  if (kind == DatabaseError::Kind::ValueRefused) return DatabaseError(databaseErrorText(error), kind);
  if (kind == DatabaseError::Kind::ConnectionLost || sessionGone()) {
    m_suspect = true;
    const LostAt at = atCommit ? LostAt::Commit : m_inTransaction ? LostAt::InTransaction : LostAt::Outside;
    return DatabaseError(lostSessionText(reasonLine(error), at), DatabaseError::Kind::ConnectionLost, atCommit);
  }
  // SQL Server's driver does not say when the link broke: asked before the next action.
  if (m_engine == DbEngine::SqlServer) m_suspect = true;
  return DatabaseError(databaseErrorText(error), kind);
}

// Whether the session is known to be over, from what the driver already knows.
bool Database::sessionGone() const {
  if (m_engine == DbEngine::Sqlite) return false;
  if (!m_db.isOpen()) return true;
  if (m_engine == DbEngine::PostgreSql) {
    PGconn* connection = postgresConnection(m_db);
    return !connection || libpq::status(connection) == CONNECTION_BAD;
  }
  return false;
}

// Qt's driver takes the end of a result it has read its rows from only with the
// next request, so the session may still be busy with it; taken here (as that
// request would), what follows is read as said to an idle session. Only what has
// arrived is taken: this never waits.
void Database::takeLeftResults(PGconn* connection) {
  while (libpq::transactionStatus(connection) == PQTRANS_ACTIVE && !libpq::isBusy(connection)) {
    PGresult* result = libpq::getResult(connection);
    if (!result) break;
    if (libpq::resultStatus(result) == PGRES_FATAL_ERROR) {
      const char* severity = libpq::resultErrorField(result, PG_DIAG_SEVERITY_NONLOCALIZED);
      if (severity && (qstrcmp(severity, "FATAL") == 0 || qstrcmp(severity, "PANIC") == 0)) m_endedByServer = true;
    }
    libpq::clear(result);
  }
}

// Whether a request failed because its session has ended: the driver knows it is
// gone, or the server said so (the error may come before the end of the stream).
bool Database::endedSession(const QSqlError& error) const {
  return sessionGone() || kindOf(error, m_engine) == DatabaseError::Kind::ConnectionLost;
}

// Whether the session has ended, also when nobody has asked it anything since.
bool Database::sessionBroken() {
  if (sessionGone()) return true;
  if (m_watchdog && m_watchdog->fired()) return true;
  if (m_engine == DbEngine::PostgreSql) {
    // An idle session that is sound has nothing to read. One the server ended (a
    // restart, an administrator, an idle timeout) has the server's last words and
    // the end of the stream waiting: reading them marks the connection bad.
    // A last word that came without the end yet counts as the end.
    PGconn* connection = postgresConnection(m_db);
    takeLeftResults(connection);
    pollfd waiting{libpq::socket(connection), POLLIN, 0};
    if (waiting.fd >= 0 && ::poll(&waiting, 1, 0) > 0 && libpq::consumeInput(connection)) {
      takeLeftResults(connection);
      libpq::isBusy(connection);  // parses what came, which hands a notice to receiveNotice
    }
    m_suspect = false;
    return m_endedByServer || libpq::status(connection) == CONNECTION_BAD;
  }
  if (!m_suspect) return false;
  m_suspect = false;
  QSqlQuery ping(m_db);
  Request request(*this);
  return !ping.exec(QStringLiteral("select 1"));
}

void Database::reconnectIfBroken() {
  if (m_engine == DbEngine::Sqlite || m_inTransaction || m_reconnecting) return;
  if (sessionBroken()) reconnect();
}

// A new session to the same server in place of the broken one. The old one's
// driver goes with it, so statements still prepared on it can only fail (and
// are released without a word to the new session).
void Database::reconnect() {
  m_reconnecting = true;
  const auto done = qScopeGuard([this] { m_reconnecting = false; });
  QSqlDatabase fresh = QSqlDatabase::addDatabase(driverName(m_engine), newConnectionName());
  configure(fresh, m_settings, m_access);
  if (!fresh.open()) {
    const QString reason = reasonLine(fresh.lastError());
    const QString name = fresh.connectionName();
    fresh = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    throw DatabaseError(unreachableText(reason), DatabaseError::Kind::ConnectionLost);
  }
  const QString old = m_db.connectionName();
  m_db.close();
  m_db = fresh;
  fresh = QSqlDatabase();
  QSqlDatabase::removeDatabase(old);
  m_inTransaction = false;
  m_suspect = false;
  ++m_session;
  m_watchdog.reset();
  try {
    configureSession(m_settings, m_access);
  } catch (const std::exception& error) {
    throw DatabaseError(unreachableText(messageOf(error)), DatabaseError::Kind::ConnectionLost);
  }
}

bool Database::usable(QString* reason) {
  if (m_engine == DbEngine::Sqlite) {
    // A local file is always there; what can stop a Save is its side files.
    const QString problem = sqliteFileGuardProblem(m_sqlite);
    if (reason) *reason = problem;
    return problem.isEmpty();
  }
  for (int attempt = 0;; ++attempt) {
    try {
      reconnectIfBroken();
      exec(QStringLiteral("select 1"));
      return true;
    } catch (const std::exception& error) {
      // A session found gone only by this question is replaced once.
      if (attempt == 0 && !m_inTransaction && !(m_watchdog && m_watchdog->fired()) && sessionGone()) continue;
      if (reason) *reason = messageOf(error);
      return false;
    }
  }
}

QString Database::transactionIdExpression() const {
  return m_engine == DbEngine::PostgreSql ? QStringLiteral("txid_current()") : QString();
}

TransactionOutcome Database::outcomeOf(qint64 transactionId) {
  if (m_engine != DbEngine::PostgreSql || transactionId <= 0) return TransactionOutcome::Unknown;
  rollback();  // the transaction went with its session; nothing is left to roll back
  // A backend the server is still ending keeps its transaction "in progress" for
  // a moment: asked again for up to two seconds.
  for (int attempt = 0; attempt < 40; ++attempt) {
    try {
      QSqlQuery query(m_db);
      query.setForwardOnly(true);
      prepare(query, QStringLiteral("select txid_status(:id)"));
      query.bindValue(QStringLiteral(":id"), transactionId);
      exec(query);
      if (!next(query) || query.value(0).isNull()) return TransactionOutcome::Unknown;
      const QString status = query.value(0).toString();
      if (status == QLatin1String("committed")) return TransactionOutcome::Committed;
      if (status == QLatin1String("aborted")) return TransactionOutcome::RolledBack;
    } catch (const std::exception&) {
      return TransactionOutcome::Unknown;
    }
    ::usleep(50000);
  }
  return TransactionOutcome::Unknown;
}

void Database::moveToSession(QSqlQuery& query) const {
  if (query.driver() == m_db.driver()) return;
  const bool forwardOnly = query.isForwardOnly();
  const QSql::NumericalPrecisionPolicy precision = query.numericalPrecisionPolicy();
  query = QSqlQuery(m_db);
  query.setForwardOnly(forwardOnly);
  query.setNumericalPrecisionPolicy(precision);
}

std::unique_ptr<Database> Database::open(const ConnectionSettings& settings, Access access) {
  if (settings.engine == DbEngine::Sqlite) refuseSpecialDatabaseFiles(settings.sqlitePath);
  // The Database holds the only handle of the connection, so that a failure below
  // removes the connection cleanly with it.
  std::unique_ptr<Database> database(new Database(
      QSqlDatabase::addDatabase(driverName(settings.engine), newConnectionName()), settings.engine));
  if (!database->m_db.isValid())
    throw OndrevelError(QStringLiteral("数据库驱动 %1 不可用").arg(driverName(settings.engine)));
  database->m_timeoutSeconds = settings.timeoutSeconds;
  database->m_settings = settings;
  database->m_access = access;
  // Before the engine first opens a file: the guard lies under every one it opens.
  if (settings.engine == DbEngine::Sqlite) installSqliteFileGuard();
  configure(database->m_db, settings, access);
  if (!database->m_db.open()) throw OndrevelError(databaseErrorText(database->m_db.lastError()));
  database->configureSession(settings, access);
  return database;
}

void Database::configureSession(const ConnectionSettings& settings, Access access) {
  switch (m_engine) {
    case DbEngine::Sqlite: {
      // Opening is lazy: make sure the file really is a database before going on.
      try {
        exec(QStringLiteral("select count(*) from sqlite_master"));
      } catch (const DatabaseError&) {
        // A database in WAL mode that lies in a folder this user may not write, with
        // no write-ahead log beside it: nothing uncommitted exists, but SQLite cannot
        // make the shared-memory file it wants. Opened as unchanging it reads fine.
        const QFileInfo file(settings.sqlitePath);
        if (access != Access::ReadOnly || QFileInfo::exists(settings.sqlitePath + QStringLiteral("-wal")) ||
            ::access(QFile::encodeName(file.absolutePath()).constData(), W_OK) == 0)
          throw;
        m_db.close();
        m_db.setDatabaseName(sqliteOpenUri(settings.sqlitePath, access) + QStringLiteral("&immutable=1"));
        if (!m_db.open()) throw OndrevelError(databaseErrorText(m_db.lastError()));
        exec(QStringLiteral("select count(*) from sqlite_master"));
      }
      m_sqlite = sqliteHandleOf(m_db);
      if (access == Access::ReadOnly) return;
      // WAL keeps readers and the writer apart. Setting it writes the file, so only
      // the program's own database gets it here: an empty file or another program's
      // database is left exactly as it is (a new database gets it when created).
      if (hasTable(QStringLiteral("Register"))) exec(QStringLiteral("pragma journal_mode=WAL"));
      exec(QStringLiteral("pragma synchronous=FULL"));
      exec(QStringLiteral("pragma foreign_keys=ON"));
      return;
    }
    case DbEngine::PostgreSql:
      m_endedByServer = false;
      if (PGconn* connection = postgresConnection(m_db)) libpq::setNoticeReceiver(connection, receiveNotice, &m_endedByServer);
      m_watchdog = std::make_unique<ServerWatchdog>(std::chrono::seconds(settings.timeoutSeconds) + kWatchdogGrace);
      exec(QStringLiteral("set statement_timeout = %1").arg(qint64(settings.timeoutSeconds) * 1000));
      return;
    case DbEngine::SqlServer:
      exec(QStringLiteral("set lock_timeout %1").arg(qint64(settings.timeoutSeconds) * 1000));
      return;
  }
}

void Database::beginTransaction() {
  reconnectIfBroken();
  bool begun = false;
  {
    Request request(*this);
    begun = m_db.transaction();
  }
  if (!begun) {
    const QSqlError error = m_db.lastError();
    // Nothing of this transaction has reached the server, so a session that turns
    // out only now to have ended (between the check and BEGIN, or a host that went
    // without a word) is replaced, once. A server that did not answer in time is
    // not asked to wait as long again.
    if (m_engine == DbEngine::Sqlite || (m_watchdog && m_watchdog->fired()) || !endedSession(error)) throw failure(error);
    reconnect();
    Request request(*this);
    if (!m_db.transaction()) throw failure(m_db.lastError());
  }
  m_inTransaction = true;
}

void Database::commit() {
  Request request(*this);
  if (!m_db.commit()) throw failure(m_db.lastError(), Stage::Commit);
  m_inTransaction = false;
}

void Database::rollback() {
  // A session that has ended took its transaction with it.
  if (m_inTransaction && !(m_watchdog && m_watchdog->fired()) && !sessionGone()) {
    Request request(*this);
    m_db.rollback();
  }
  m_inTransaction = false;
}

Transaction::Transaction(Database& database) : m_database(database) { m_database.beginTransaction(); }

Transaction::~Transaction() { rollback(); }

void Transaction::commit() {
  m_database.commit();
  m_open = false;
}

void Transaction::rollback() {
  if (!m_open) return;
  m_open = false;
  m_database.rollback();
}

void Database::prepare(QSqlQuery& query, const QString& statement) {
  reconnectIfBroken();
  moveToSession(query);
  Request request(*this);
  if (!query.prepare(statement)) throw failure(query.lastError());
}

void Database::exec(QSqlQuery& query) {
  {
    Request request(*this);
    if (query.exec()) return;
  }
  const QSqlError error = query.lastError();
  // A question (a select) asked outside a transaction, of a session that turns
  // out only now to have ended (the server ended it while the question was on
  // its way), is asked once more on a new session: asking changes nothing.
  // Anything else may have been done before the end, and is not done twice.
  if (m_engine == DbEngine::Sqlite || m_inTransaction || m_reconnecting || (m_watchdog && m_watchdog->fired()) ||
      !endedSession(error) || !isQuestion(query.lastQuery()))
    throw failure(error);
  const QString statement = query.lastQuery();
  const QVariantList values = query.boundValues();
  reconnect();
  moveToSession(query);
  {
    Request request(*this);
    if (!query.prepare(statement)) throw failure(query.lastError());
  }
  for (int i = 0; i < values.size(); ++i) query.bindValue(i, values[i]);
  Request request(*this);
  if (!query.exec()) throw failure(query.lastError());
}

void Database::exec(const QString& statement) {
  reconnectIfBroken();
  QSqlQuery query(m_db);
  Request request(*this);
  if (!query.exec(statement)) throw failure(query.lastError());
}

bool Database::next(QSqlQuery& query) {
  Request request(*this);
  if (query.next()) return true;
  // The rows also end when reading them fails: that is no end of the result.
  if (query.lastError().isValid()) throw failure(query.lastError());
  return false;
}

bool Database::keepsPrepared(std::optional<QSqlQuery>& slot) {
  reconnectIfBroken();
  // Prepared on a session that has been replaced since: the statement went with it.
  if (slot && slot->driver() != m_db.driver()) slot.reset();
  return slot.has_value();
}

void Database::prepareInto(std::optional<QSqlQuery>& slot, const QString& statement) {
  QSqlQuery query(m_db);
  query.setForwardOnly(true);
  prepare(query, statement);
  slot.emplace(std::move(query));
}

bool Database::hasTable(const QString& name) {
  QSqlQuery query(m_db);
  query.setForwardOnly(true);
  prepare(query, m_engine == DbEngine::Sqlite
                     ? QStringLiteral("select count(*) from sqlite_master where type = 'table' and lower(name) = lower(:name)")
                     : QStringLiteral("select count(*) from information_schema.tables where lower(table_name) = lower(:name)"));
  query.bindValue(QStringLiteral(":name"), name);
  exec(query);
  return next(query) && query.value(0).toLongLong() > 0;
}

void Database::requireProgramTables() {
  if (hasTable(QStringLiteral("Register"))) return;
  if (m_engine == DbEngine::Sqlite) {
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    prepare(query, QStringLiteral("select count(*) from sqlite_master"));
    exec(query);
    if (next(query) && query.value(0).toLongLong() == 0)
      throw OndrevelError(QStringLiteral("这是一个空文件，不是本程序的数据库"));
    throw OndrevelError(QStringLiteral("这不是本程序的数据库（其中没有 Register 表）"));
  }
  throw OndrevelError(QStringLiteral("服务器上的这个数据库中没有本程序的 Register 表"));
}

bool Database::connectionLost() { return m_engine != DbEngine::Sqlite && !usable(); }

}  // namespace ondrevel
