/*
 * Runs one prepared statement straight on the sqlite3 connection that the Database holds, using
 * the library functions looked up in libsqlite. The constructor compiles the text and registers
 * the object with the database; after that values are bound, execute() takes the first step,
 * next() hands over the rows, and the cell readers look at the current row. Three flags carry the
 * state of a run between these calls: whether the engine was stepped, whether a row found by
 * execute() still waits for next(), and whether the rows have run out. Engine failures become
 * errors through Database::failureOf, with the statement reset.
 */
#include "db/SqliteStatement.h"

#include <QCoreApplication>
#include <QSqlError>

#include "db/Database.h"
#include "db/LibSqlite.h"
#include "db/StoreValues.h"

namespace ondrevel {
namespace {

using libsqlite::functions;

const libsqlite::Functions& f() { return functions(); }

// The engine's own failure, worded as Qt's driver words it, with its extended
// code (what the connection tells a refused value by).
QSqlError engineError(sqlite3* handle, const char* during) {
  // Copied at once, because later calls on the connection may overwrite the engine's message
  // buffer.
  const QString text = QString(reinterpret_cast<const QChar*>(f().errmsg16(handle)));
  return QSqlError(QCoreApplication::translate("QSQLiteResult", during), text, QSqlError::StatementError,
                   QString::number(f().extendedErrcode(handle)));
}

}  // namespace

// The same two conditions the constructor throws on, so a caller can ask first.
bool SqliteStatement::available(const Database& database) {
  return database.sqliteHandle() && functions().complete;
}

SqliteStatement::SqliteStatement(Database& database, const QString& text)
    : Statement(database, text), m_database(&database) {
  sqlite3* handle = database.sqliteHandle();
  if (!handle || !functions().complete) throw OndrevelError(QStringLiteral("数据库驱动不提供 SQLite 连接"));
  if (f().prepare16(handle, text.utf16(), int(text.size() * sizeof(char16_t)), &m_statement, nullptr) != SQLITE_OK) {
    // The error is read before finalize, another call on the same connection. Cleaning up here is
    // necessary: a destructor does not run for an object whose constructor throws.
    const QSqlError error = engineError(handle, "Unable to execute statement");
    f().finalize(m_statement);
    m_statement = nullptr;
    throw database.failureOf(error);
  }
  // Looked up once: a statement of fifty values is bound on every Save.
  const int count = f().parameterCount(m_statement);
  // The engine numbers parameters from 1, and a name keeps its prefix, so bind() needs ":id", not
  // "id". A bare "?" has no name and is not entered.
  for (int index = 1; index <= count; ++index)
    if (const char* name = f().parameterName(m_statement, index)) m_parameters.insert(QString::fromUtf8(name), index);
  // A column's declared type gives its affinity: text affinity when it names no
  // INT and a CHAR, CLOB or TEXT. An expression has none.
  const int columns = f().columnCount(m_statement);
  m_textColumns.resize(columns);
  for (int column = 0; column < columns; ++column) {
    // An expression's null type becomes an empty array, which matches nothing. "varchar(40)"
    // counts as text; "CHARINT" does not, because INT wins.
    const QByteArray declared = QByteArray(f().columnDecltype(m_statement, column)).toUpper();
    m_textColumns[column] = !declared.contains("INT") &&
                            (declared.contains("CHAR") || declared.contains("CLOB") || declared.contains("TEXT"));
  }
  // Comes after everything above that throws on failure, so the database is not left holding a
  // pointer to a half-built object.
  database.adopt(this);
}

SqliteStatement::~SqliteStatement() {
  if (m_statement) {
    f().finalize(m_statement);
    m_database->release(this);
  }
}

// Afterwards require() throws, the cell readers find nothing, and the destructor leaves m_database
// alone.
void SqliteStatement::forget() {
  f().finalize(m_statement);
  m_statement = nullptr;
}

void SqliteStatement::require() const {
  if (!m_statement) throw OndrevelError(QStringLiteral("数据库连接已关闭"));
}

void SqliteStatement::bind(const QString& placeholder, const QVariant& value) {
  require();
  // The engine takes values only between runs.
  if (m_stepped) {
    // A reset keeps the values bound earlier, so a caller may change one parameter and run again.
    f().reset(m_statement);
    m_stepped = false;
    m_rowWaiting = false;
    m_ended = false;
  }
  // 0 can stand for "not found" because no parameter has that index.
  const int index = m_parameters.value(placeholder, 0);
  if (index == 0)
    throw DatabaseError(QStringLiteral("语句中没有参数 %1").arg(placeholder), DatabaseError::Kind::Other);
  const int type = value.metaType().id();
  // A QVariant holding a null QString is not itself null in Qt 6, hence the separate look. An
  // empty but non-null string is still bound as empty text.
  const bool nullText = type == QMetaType::QString && static_cast<const QString*>(value.constData())->isNull();
  if (value.isNull() || nullText) {
    f().bindNull(m_statement, index);
    return;
  }
  switch (type) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::Bool: f().bindInt64(m_statement, index, value.toLongLong()); return;
    case QMetaType::Double:
    case QMetaType::Float: f().bindDouble(m_statement, index, value.toDouble()); return;
    case QMetaType::QByteArray: {
      const QByteArray bytes = value.toByteArray();
      // The engine must take its own copy (SQLITE_TRANSIENT), since the local bytes are gone
      // before the statement runs.
      f().bindBlob(m_statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
      return;
    }
    default: {
      const QString text = value.toString();
      // The length is in bytes: three UTF-16 units are passed as 6.
      f().bindText16(m_statement, index, text.utf16(), int(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
      return;
    }
  }
}

// Throws in every case. The error is read before the reset, and m_ended is left true so that
// next() returns false instead of starting the statement over.
void SqliteStatement::fail(const char* during) {
  const QSqlError error = engineError(m_database->sqliteHandle(), during);
  f().reset(m_statement);
  m_stepped = false;
  m_rowWaiting = false;
  m_ended = true;
  throw m_database->failureOf(error);
}

bool SqliteStatement::step() {
  m_stepped = true;
  const int rc = f().step(m_statement);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail("Unable to fetch row");
}

// The first step is taken here because a statement without rows does its work in that step. A row
// it yields is kept for next().
void SqliteStatement::execute() {
  require();
  if (m_stepped) f().reset(m_statement);
  m_stepped = false;
  m_rowWaiting = false;
  m_ended = false;
  m_rowWaiting = step();
  m_ended = !m_rowWaiting;
}

// With two rows, the first call hands over the row execute() found, the second steps to row two,
// and the third reaches the end and returns false.
bool SqliteStatement::next() {
  require();
  if (m_rowWaiting) {
    m_rowWaiting = false;
    return true;
  }
  // Stepping a finished statement would make the engine run it again, so the end is remembered.
  if (m_ended) return false;
  if (step()) return true;
  m_ended = true;
  return false;
}

// The reset ends an unfinished read, which could otherwise hold its lock on the database. Bound
// values stay, and a forgotten statement is accepted.
void SqliteStatement::finish() {
  if (m_statement && m_stepped) f().reset(m_statement);
  m_stepped = false;
  m_rowWaiting = false;
  m_ended = false;
}

// The count belongs to the connection, not to this statement: read it before another write runs
// there. The same holds for lastInsertId().
qint64 SqliteStatement::rowsAffected() {
  require();
  return f().changes(m_database->sqliteHandle());
}

QVariant SqliteStatement::lastInsertId() {
  require();
  return QVariant(qlonglong(f().lastInsertRowid(m_database->sqliteHandle())));
}

bool SqliteStatement::isTextColumn(int column) const {
  return m_statement && column >= 0 && column < int(m_textColumns.size()) && m_textColumns[column];
}

// One call into the engine for a cell; the value's own functions read its kind
// and its text without.
sqlite3_value* SqliteStatement::cell(int column) const {
  return m_statement ? f().columnValue(m_statement, column) : nullptr;
}

bool SqliteStatement::isNull(int column) {
  sqlite3_value* value = cell(column);
  return !value || f().valueType(value) == SQLITE_NULL;
}

QVariant SqliteStatement::value(int column) {
  sqlite3_value* value = cell(column);
  // No cell gives an invalid QVariant, unlike a NULL cell, which gives a null text.
  if (!value) return {};
  switch (f().valueType(value)) {
    case SQLITE_INTEGER: return QVariant(qlonglong(f().valueInt64(value)));
    case SQLITE_FLOAT: return QVariant(f().valueDouble(value));
    case SQLITE_BLOB: {
      const void* bytes = f().valueBlob(value);
      return QVariant(QByteArray(static_cast<const char*>(bytes), f().valueBytes(value)));
    }
    // Qt's driver gives NULL as a null text.
    case SQLITE_NULL: return QVariant(QMetaType::fromType<QString>());
    default: return QVariant(text(column));
  }
}

QString SqliteStatement::text(int column) {
  // Text affinity stores numbers as text, so no real number needs formatting on this path.
  if (isTextColumn(column)) {
    // The engine keeps text as UTF-8: Qt's conversion of it is several times
    // faster than having the engine convert it to UTF-16 first.
    const auto* text = reinterpret_cast<const char*>(f().columnText(m_statement, column));
    if (!text) return {};
    // The byte count is asked after columnText, which may convert the value and so change its
    // length.
    return QString::fromUtf8(text, f().columnBytes(m_statement, column));
  }
  sqlite3_value* value = cell(column);
  if (!value) return {};
  switch (f().valueType(value)) {
    case SQLITE_NULL: return {};
    // A real number as Qt's driver writes it (the shortest form that reads
    // back), not the engine's fifteen digits.
    case SQLITE_FLOAT: return QVariant(f().valueDouble(value)).toString();
    default: {
      const auto* text = reinterpret_cast<const char*>(f().valueText(value));
      return QString::fromUtf8(text, f().valueBytes(value));
    }
  }
}

// The view borrows its bytes: from the engine, until the next step, reset or finalize, or for a
// real number from m_bytes, until the next such call. NULL gives a null view, empty text an empty
// one that is not null.
QByteArrayView SqliteStatement::utf8(int column) {
  if (isTextColumn(column)) {
    const auto* text = reinterpret_cast<const char*>(f().columnText(m_statement, column));
    if (!text) return {};
    return QByteArrayView(text, f().columnBytes(m_statement, column));
  }
  sqlite3_value* value = cell(column);
  if (!value) return {};
  switch (f().valueType(value)) {
    case SQLITE_NULL: return {};
    case SQLITE_FLOAT:
      m_bytes = text(column).toUtf8();
      return m_bytes;
    default: {
      const auto* text = reinterpret_cast<const char*>(f().valueText(value));
      return QByteArrayView(text, f().valueBytes(value));
    }
  }
}

qint64 SqliteStatement::integer(int column) {
  sqlite3_value* value = cell(column);
  if (!value) return 0;
  if (f().valueType(value) == SQLITE_INTEGER) return f().valueInt64(value);
  // Text goes through Qt's conversion: "42" gives 42, while NULL or unreadable text gives 0.
  return this->value(column).toLongLong();
}

QDate SqliteStatement::date(int column) {
  const QByteArrayView text = utf8(column);
  // Only NULL or an absent cell stops here; empty text goes on to the parser.
  if (text.isNull()) return {};
  return dateFromColumnUtf8(text);
}

}  // namespace ondrevel
