#include "db/Database.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QSqlQuery>

#include "platform/Errors.h"

namespace ondrevel {
namespace {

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

void configure(QSqlDatabase& db, const ConnectionSettings& s) {
  const QString password = qEnvironmentVariable("ONDREVEL_DB_PASSWORD");
  switch (s.engine) {
    case DbEngine::Sqlite:
      db.setDatabaseName(sqliteOpenUri(s.sqlitePath));
      db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
      break;
    case DbEngine::PostgreSql:
      db.setHostName(s.host);
      if (s.port > 0) db.setPort(s.port);
      db.setDatabaseName(s.database);
      db.setUserName(s.user);
      // Empty: libpq looks in the user's own ~/.pgpass.
      if (!password.isEmpty()) db.setPassword(password);
      db.setConnectOptions(QStringLiteral("connect_timeout=10"));
      break;
    case DbEngine::SqlServer: {
      QString dsn = QStringLiteral("DRIVER={FreeTDS};SERVER=%1;DATABASE=%2;TDS_Version=7.4;")
                        .arg(braced(s.host), braced(s.database));
      if (s.port > 0) dsn += QStringLiteral("PORT=%1;").arg(s.port);
      db.setDatabaseName(dsn);
      db.setUserName(s.user);
      db.setPassword(password);
      db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=10"));
      break;
    }
  }
}

}  // namespace

QString databaseErrorText(const QSqlError& error) {
  QString text = error.databaseText().trimmed();
  const QString driver = error.driverText().trimmed();
  if (text.isEmpty()) return driver;
  if (!driver.isEmpty() && !text.contains(driver)) text = driver + u' ' + text;
  return text;
}

QString sqliteOpenUri(const QString& path) {
  QString encoded;
  for (const QChar c : path) {
    if (c == u'%' || c == u'?' || c == u'#')
      encoded += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
    else
      encoded += c;
  }
  return QStringLiteral("file:") + encoded + QStringLiteral("?mode=rw");
}

Database::Database(QSqlDatabase db, DbEngine engine) : m_db(std::move(db)), m_engine(engine) {}

Database::~Database() {
  const QString name = m_db.connectionName();
  if (m_inTransaction) m_db.rollback();
  m_db.close();
  m_db = QSqlDatabase();
  QSqlDatabase::removeDatabase(name);
}

std::unique_ptr<Database> Database::open(const ConnectionSettings& settings) {
  // The Database holds the only handle of the connection, so that a failure below
  // removes the connection cleanly with it.
  std::unique_ptr<Database> database(new Database(
      QSqlDatabase::addDatabase(driverName(settings.engine), newConnectionName()), settings.engine));
  if (!database->m_db.isValid())
    throw OndrevelError(QStringLiteral("数据库驱动 %1 不可用").arg(driverName(settings.engine)));
  configure(database->m_db, settings);
  if (!database->m_db.open()) throw OndrevelError(databaseErrorText(database->m_db.lastError()));
  if (settings.engine == DbEngine::Sqlite) {
    // Opening is lazy: make sure the file really is a database before going on.
    database->exec(QStringLiteral("select count(*) from sqlite_master"));
    database->exec(QStringLiteral("pragma journal_mode=WAL"));
    database->exec(QStringLiteral("pragma synchronous=FULL"));
    database->exec(QStringLiteral("pragma foreign_keys=ON"));
  }
  return database;
}

void Database::beginTransaction() {
  if (!m_db.transaction()) throw OndrevelError(databaseErrorText(m_db.lastError()));
  m_inTransaction = true;
}

void Database::commit() {
  if (!m_db.commit()) throw OndrevelError(databaseErrorText(m_db.lastError()));
  m_inTransaction = false;
}

void Database::rollback() {
  if (m_inTransaction) m_db.rollback();
  m_inTransaction = false;
}

void Database::exec(QSqlQuery& query) {
  if (!query.exec()) throw OndrevelError(databaseErrorText(query.lastError()));
}

void Database::exec(const QString& statement) {
  QSqlQuery query(m_db);
  if (!query.exec(statement)) throw OndrevelError(databaseErrorText(query.lastError()));
}

}  // namespace ondrevel
