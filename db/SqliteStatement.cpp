#include "db/SqliteStatement.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QLibrary>
#include <QSqlDriver>
#include <QSqlError>

#include "db/Database.h"

namespace ondrevel {
namespace {

// The functions are taken from the sqlite3 library that Qt's driver has loaded,
// so that the handle and the functions belong to the same library and nothing is
// loaded before a local database is opened.
struct Functions {
  decltype(&sqlite3_prepare16_v2) prepare = nullptr;
  decltype(&sqlite3_finalize) finalize = nullptr;
  decltype(&sqlite3_reset) reset = nullptr;
  decltype(&sqlite3_step) step = nullptr;
  decltype(&sqlite3_bind_parameter_index) parameterIndex = nullptr;
  decltype(&sqlite3_bind_int64) bindInt64 = nullptr;
  decltype(&sqlite3_bind_double) bindDouble = nullptr;
  decltype(&sqlite3_bind_text16) bindText16 = nullptr;
  decltype(&sqlite3_bind_null) bindNull = nullptr;
  decltype(&sqlite3_column_type) columnType = nullptr;
  decltype(&sqlite3_column_text16) columnText16 = nullptr;
  decltype(&sqlite3_column_bytes16) columnBytes16 = nullptr;
  decltype(&sqlite3_column_int64) columnInt64 = nullptr;
  decltype(&sqlite3_column_double) columnDouble = nullptr;
  decltype(&sqlite3_column_blob) columnBlob = nullptr;
  decltype(&sqlite3_column_bytes) columnBytes = nullptr;
  decltype(&sqlite3_errmsg16) errmsg16 = nullptr;
  decltype(&sqlite3_extended_errcode) extendedErrcode = nullptr;
  bool complete = false;
};

const Functions& functions() {
  static const Functions resolved = [] {
    static QLibrary library(QStringLiteral("sqlite3"), 0);
    Functions f;
    const auto take = [](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(library.resolve(name));
      return slot != nullptr;
    };
    f.complete = take(f.prepare, "sqlite3_prepare16_v2") && take(f.finalize, "sqlite3_finalize") &&
                 take(f.reset, "sqlite3_reset") && take(f.step, "sqlite3_step") &&
                 take(f.parameterIndex, "sqlite3_bind_parameter_index") && take(f.bindInt64, "sqlite3_bind_int64") &&
                 take(f.bindDouble, "sqlite3_bind_double") && take(f.bindText16, "sqlite3_bind_text16") &&
                 take(f.bindNull, "sqlite3_bind_null") && take(f.columnType, "sqlite3_column_type") &&
                 take(f.columnText16, "sqlite3_column_text16") && take(f.columnBytes16, "sqlite3_column_bytes16") &&
                 take(f.columnInt64, "sqlite3_column_int64") && take(f.columnDouble, "sqlite3_column_double") &&
                 take(f.columnBlob, "sqlite3_column_blob") && take(f.columnBytes, "sqlite3_column_bytes") &&
                 take(f.errmsg16, "sqlite3_errmsg16") && take(f.extendedErrcode, "sqlite3_extended_errcode");
    return f;
  }();
  return resolved;
}

const Functions& f() { return functions(); }

// The engine's own failure, worded as Qt's driver words it.
QSqlError engineError(sqlite3* handle, const char* during) {
  const QString text = QString(reinterpret_cast<const QChar*>(f().errmsg16(handle)));
  return QSqlError(QCoreApplication::translate("QSQLiteResult", during), text, QSqlError::StatementError,
                   QString::number(f().extendedErrcode(handle)));
}

}  // namespace

bool SqliteStatement::available(Database& database) {
  return database.engine() == DbEngine::Sqlite && database.sqliteHandle() && functions().complete;
}

SqliteStatement::SqliteStatement(Database& database, const QString& text) : m_database(&database) {
  sqlite3* handle = database.sqliteHandle();
  if (!handle || !functions().complete) throw OndrevelError(QStringLiteral("数据库驱动不提供 SQLite 连接"));
  if (f().prepare(handle, text.utf16(), int(text.size() * sizeof(char16_t)), &m_statement, nullptr) != SQLITE_OK) {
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

void SqliteStatement::reset() {
  if (m_statement) f().reset(m_statement);
}

bool SqliteStatement::isNull(int column) const {
  return !m_statement || f().columnType(m_statement, column) == SQLITE_NULL;
}

QString SqliteStatement::text(int column) const {
  if (!m_statement) return {};
  const void* text = f().columnText16(m_statement, column);
  if (!text) return {};
  return QString(static_cast<const QChar*>(text), f().columnBytes16(m_statement, column) / qsizetype(sizeof(QChar)));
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
