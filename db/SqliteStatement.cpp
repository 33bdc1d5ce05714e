#include "db/SqliteStatement.h"

#include <QCoreApplication>
#include <QSqlDriver>
#include <QSqlError>

#include "db/Database.h"
#include "db/LibSqlite.h"

namespace ondrevel {
namespace {

using libsqlite::functions;

const libsqlite::Functions& f() { return functions(); }

// The engine's own failure, worded as Qt's driver words it.
QSqlError engineError(sqlite3* handle, const char* during) {
  const QString text = QString(reinterpret_cast<const QChar*>(f().errmsg16(handle)));
  return QSqlError(QCoreApplication::translate("QSQLiteResult", during), text, QSqlError::StatementError,
                   QString::number(f().extendedErrcode(handle)));
}

}  // namespace

bool SqliteStatement::available(Database& database) {
  return database.sqliteHandle() && functions().complete;
}

SqliteStatement::SqliteStatement(Database& database, const QString& text) : m_database(&database), m_text(text) {
  sqlite3* handle = database.sqliteHandle();
  if (!handle || !functions().complete) throw OndrevelError(QStringLiteral("数据库驱动不提供 SQLite 连接"));
  if (f().prepare16(handle, text.utf16(), int(text.size() * sizeof(char16_t)), &m_statement, nullptr) != SQLITE_OK) {
    const QSqlError error = engineError(handle, "Unable to execute statement");
    f().finalize(m_statement);
    m_statement = nullptr;
    throw database.failureOf(error);
  }
  database.adopt(this);
}

SqliteStatement::~SqliteStatement() {
  if (m_statement) {
    f().finalize(m_statement);
    m_database->release(this);
  }
}

void SqliteStatement::forget() {
  f().finalize(m_statement);
  m_statement = nullptr;
}

void SqliteStatement::require() const {
  if (!m_statement) throw OndrevelError(QStringLiteral("数据库连接已关闭"));
}

void SqliteStatement::bind(int index, qint64 value) {
  require();
  f().bindInt64(m_statement, index, value);
}

void SqliteStatement::bind(const QString& name, const QVariant& value) {
  require();
  const int index = f().parameterIndex(m_statement, name.toUtf8().constData());
  if (index == 0) throw OndrevelError(QStringLiteral("语句中没有参数 %1").arg(name));
  bindValue(index, value);
}

void SqliteStatement::bindValue(int index, const QVariant& value) {
  require();
  const int type = value.metaType().id();
  const bool nullText = type == QMetaType::QString && static_cast<const QString*>(value.constData())->isNull();
  if (value.isNull() || nullText) {
    f().bindNull(m_statement, index);
    return;
  }
  switch (type) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::Bool: f().bindInt64(m_statement, index, value.toLongLong()); return;
    case QMetaType::Double:
    case QMetaType::Float: f().bindDouble(m_statement, index, value.toDouble()); return;
    default: {
      const QString text = value.toString();
      f().bindText16(m_statement, index, text.utf16(), int(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
      return;
    }
  }
}

bool SqliteStatement::next() {
  require();
  const int rc = f().step(m_statement);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  const QSqlError error = engineError(m_database->sqliteHandle(), "Unable to fetch row");
  f().reset(m_statement);
  throw m_database->failureOf(error);
}

qint64 SqliteStatement::lastInsertRowid() const {
  require();
  return f().lastInsertRowid(m_database->sqliteHandle());
}

int SqliteStatement::changes() const {
  require();
  return f().changes(m_database->sqliteHandle());
}

void SqliteStatement::reset() {
  if (m_statement) f().reset(m_statement);
}

bool SqliteStatement::isNull(int column) const {
  return !m_statement || f().columnType(m_statement, column) == SQLITE_NULL;
}

QString SqliteStatement::text(int column) const {
  if (!m_statement) return {};
  // The engine keeps text as UTF-8: Qt's conversion of it is several times faster
  // than having the engine convert it to UTF-16 first.
  const unsigned char* text = f().columnText(m_statement, column);
  if (!text) return {};
  return QString::fromUtf8(reinterpret_cast<const char*>(text), f().columnBytes(m_statement, column));
}

QVariant SqliteStatement::value(int column) const {
  if (!m_statement) return {};
  switch (f().columnType(m_statement, column)) {
    case SQLITE_INTEGER: return QVariant(qlonglong(f().columnInt64(m_statement, column)));
    case SQLITE_FLOAT: return QVariant(f().columnDouble(m_statement, column));
    case SQLITE_BLOB:
      return QVariant(QByteArray(static_cast<const char*>(f().columnBlob(m_statement, column)),
                                 f().columnBytes(m_statement, column)));
    case SQLITE_NULL: return {};
    default: return QVariant(text(column));
  }
}

}  // namespace ondrevel
