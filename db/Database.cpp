#include "db/Database.h"

#include <unistd.h>

#include <QAtomicInt>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "db/DriverStatement.h"
#include "db/PostgresStatement.h"
#include "db/SchemaUpgrade.h"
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

Database::Request::Request(Database& database) : m_watchdog(database.m_watchdog.get()) {
  if (m_watchdog) m_watchdog->arm(database.m_dialect->requestSocket(database.m_db));
}

Database::Request::~Request() {
  if (m_watchdog) m_watchdog->disarm();
}

Database::Database(QSqlDatabase db, const SqlDialect& dialect) : m_db(std::move(db)), m_dialect(&dialect) {}

Database::~Database() {
  const QString name = m_db.connectionName();
  if (m_inTransaction) rollback();
  // The driver cannot close a handle that still has statements of its own.
  for (SqliteStatement* statement : m_statements) statement->forget();
  m_statements.clear();
  for (PostgresStatement* statement : m_serverStatements) statement->forget();
  m_serverStatements.clear();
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
  if (std::optional<DatabaseError> local = m_dialect->localFailure(error)) return *local;
  const DatabaseError::Kind kind = m_dialect->kindOf(error);
  if (kind == DatabaseError::Kind::ValueRefused) return DatabaseError(databaseErrorText(error), kind);
  if (kind == DatabaseError::Kind::ConnectionLost || sessionGone()) {
    m_suspect = true;
    const LostAt at = atCommit ? LostAt::Commit : m_inTransaction ? LostAt::InTransaction : LostAt::Outside;
    return DatabaseError(lostSessionText(reasonLine(error), at), DatabaseError::Kind::ConnectionLost, atCommit);
  }
  // A driver that does not say when the link broke: asked before the next action.
  if (m_dialect->hidesLostLinks()) m_suspect = true;
  return DatabaseError(databaseErrorText(error), kind);
}

// Whether the session is known to be over, from what the driver already knows.
bool Database::sessionGone() const {
  if (!m_dialect->isServer()) return false;
  return !m_db.isOpen() || m_dialect->sessionGone(m_db);
}

// Whether a request failed because its session has ended: the driver knows it is
// gone, or the server said so (the error may come before the end of the stream).
bool Database::endedSession(const QSqlError& error) const {
  return sessionGone() || m_dialect->kindOf(error) == DatabaseError::Kind::ConnectionLost;
}

// Whether the session has ended, also when nobody has asked it anything since.
bool Database::sessionBroken() {
  if (sessionGone()) return true;
  if (m_watchdog && m_watchdog->fired()) return true;
  // Told by what has arrived on the idle session, where the driver can tell.
  if (const std::optional<bool> ended = m_dialect->endedWhileIdle(m_db, &m_endedByServer)) {
    m_suspect = false;
    return *ended;
  }
  if (!m_suspect) return false;
  m_suspect = false;
  QSqlQuery ping(m_db);
  Request request(*this);
  return !ping.exec(QStringLiteral("select 1"));
}

void Database::reconnectIfBroken() {
  if (!m_dialect->isServer() || m_inTransaction || m_reconnecting) return;
  if (sessionBroken()) reconnect();
}

// A new session to the same server in place of the broken one. The old one's
// driver goes with it, so statements still prepared on it can only fail (and
// are released without a word to the new session).
void Database::reconnect() {
  m_reconnecting = true;
  const auto done = qScopeGuard([this] { m_reconnecting = false; });
  QSqlDatabase fresh = QSqlDatabase::addDatabase(m_dialect->driverName(), newConnectionName());
  m_dialect->configure(fresh, m_settings, m_access);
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
  if (!m_dialect->isServer()) {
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

QString Database::transactionIdExpression() const { return m_dialect->transactionIdExpression(); }

TransactionOutcome Database::outcomeOf(qint64 transactionId) {
  const QString statement = m_dialect->transactionStatusStatement();
  if (statement.isEmpty() || transactionId <= 0) return TransactionOutcome::Unknown;
  rollback();  // the transaction went with its session; nothing is left to roll back
  // A backend the server is still ending keeps its transaction "in progress" for
  // a moment: asked again for up to two seconds.
  for (int attempt = 0; attempt < 40; ++attempt) {
    try {
      QSqlQuery query(m_db);
      query.setForwardOnly(true);
      prepare(query, statement);
      query.bindValue(QStringLiteral(":id"), transactionId);
      exec(query);
      if (!next(query) || query.value(0).isNull()) return TransactionOutcome::Unknown;
      const TransactionOutcome outcome = m_dialect->outcomeOf(query.value(0));
      if (outcome != TransactionOutcome::Unknown) return outcome;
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
  const SqlDialect& dialect = SqlDialect::of(settings.engine);
  dialect.refuseBeforeOpening(settings);
  // The Database holds the only handle of the connection, so that a failure below
  // removes the connection cleanly with it.
  std::unique_ptr<Database> database(
      new Database(QSqlDatabase::addDatabase(dialect.driverName(), newConnectionName()), dialect));
  if (!database->m_db.isValid())
    throw OndrevelError(QStringLiteral("数据库驱动 %1 不可用").arg(dialect.driverName()));
  database->m_timeoutSeconds = settings.timeoutSeconds;
  database->m_settings = settings;
  database->m_access = access;
  // Before the engine first opens anything.
  database->m_nativeStatements = dialect.takesNativeStatements(database->m_db);
  dialect.configure(database->m_db, settings, access);
  if (!database->m_db.open()) throw OndrevelError(databaseErrorText(database->m_db.lastError()));
  database->configureSession(settings, access);
  return database;
}

void Database::configureSession(const ConnectionSettings& settings, Access access) {
  m_endedByServer = false;
  m_dialect->listenForServerEnd(m_db, &m_endedByServer);
  if (m_dialect->watchesRequests())
    m_watchdog = std::make_unique<ServerWatchdog>(std::chrono::seconds(settings.timeoutSeconds) + kWatchdogGrace);
  m_dialect->setUpSession(*this, settings, access);
  m_sqlite = m_nativeStatements ? m_dialect->nativeHandle(m_db) : nullptr;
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
    if (!m_dialect->isServer() || (m_watchdog && m_watchdog->fired()) || !endedSession(error)) throw failure(error);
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

std::unique_ptr<Statement> Database::statement(const QString& text) {
  if (SqliteStatement::available(*this)) return std::make_unique<SqliteStatement>(*this, text);
  // A session the server ended since the last action is replaced first.
  reconnectIfBroken();
  if (std::unique_ptr<Statement> own = m_dialect->ownStatement(*this, text)) return own;
  return std::make_unique<DriverStatement>(*this, text);
}

bool Database::mayAskAgainOnNewSession(const DatabaseError& error) const {
  return m_dialect->isServer() && !m_inTransaction && !m_reconnecting && !(m_watchdog && m_watchdog->fired()) &&
         (error.kind() == DatabaseError::Kind::ConnectionLost || sessionGone());
}

std::unique_ptr<Statement> Database::run(const BoundStatement& bound) {
  std::unique_ptr<Statement> rows = statement(bound.text);
  for (const auto& [placeholder, value] : bound.values) rows->bind(placeholder, value);
  rows->execute();
  return rows;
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
  if (!m_dialect->isServer() || m_inTransaction || m_reconnecting || (m_watchdog && m_watchdog->fired()) ||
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

// Through the connection's own statements: on a server one request each.
bool Database::hasTable(const QString& name) {
  const std::unique_ptr<Statement> rows = statement(m_dialect->tableCountStatement());
  rows->bind(QStringLiteral(":name"), name);
  rows->execute();
  return rows->next() && rows->integer(0) > 0;
}

std::optional<bool> Database::hasColumn(const QString& table, const QString& column) {
  const std::unique_ptr<Statement> rows = statement(m_dialect->columnCountStatement());
  rows->bind(QStringLiteral(":table"), table.toLower());
  rows->bind(QStringLiteral(":column"), column.toLower());
  rows->execute();
  if (!rows->next() || rows->integer(0) == 0) return std::nullopt;
  return rows->integer(1) > 0;
}

bool Database::hasIndex(const QString& table, const QString& index) {
  const std::unique_ptr<Statement> rows = statement(m_dialect->indexCountStatement());
  rows->bind(QStringLiteral(":table"), table.toLower());
  rows->bind(QStringLiteral(":index"), index.toLower());
  rows->execute();
  return rows->next() && rows->integer(0) > 0;
}

void Database::requireProgramTables() {
  if (hasTable(QStringLiteral("Register"))) return;
  m_dialect->explainMissingProgramTables(*this);
}

SchemaUpgrade& Database::schema() {
  if (!m_schema) m_schema = std::make_unique<SchemaUpgrade>(*this);
  return *m_schema;
}

bool Database::connectionLost() { return m_dialect->isServer() && !usable(); }

}  // namespace ondrevel
