/*
 * Carries a statement through a QSqlQuery on the program's connection. Preparing, running and
 * stepping go through the Database, while binding and reading columns go straight to the query.
 * Values are bound before execute(), and next() must have reached a row before a column is read.
 */
#include "db/Statement.h"

#include <QSqlError>
#include <QSqlQuery>

#include "db/Database.h"
#include "db/DriverStatement.h"
#include "db/StoreValues.h"
#include "platform/Errors.h"

namespace ondrevel {

// The Database is compared by address and the text exactly; isCurrent() is asked only once both
// match.
bool Statement::runs(const QString& text, const Database& database) const {
  return m_database == &database && m_text == text && isCurrent();
}

void BoundStatement::prepareOn(QSqlQuery& query) const {
  if (!query.prepare(text)) throw OndrevelError(databaseErrorText(query.lastError()));
  for (const auto& [placeholder, bound] : values) query.bindValue(placeholder, bound);
}

QVariant BoundStatement::value(const QString& placeholder) const {
  for (const auto& [name, bound] : values)
    if (name == placeholder) return bound;
  return {};
}

DriverStatement::DriverStatement(Database& database, const QString& text)
    : Statement(database, text), m_database(database), m_query(database.connection()) {
  // Set before the query runs, so that the driver need not keep rows already passed.
  m_query.setForwardOnly(true);
  m_database.prepare(m_query, text);
}

void DriverStatement::bind(const QString& placeholder, const QVariant& value) { m_query.bindValue(placeholder, value); }

void DriverStatement::execute() { m_database.exec(m_query); }

bool DriverStatement::next() { return m_database.next(m_query); }

void DriverStatement::finish() { m_query.finish(); }

qint64 DriverStatement::rowsAffected() { return m_query.numRowsAffected(); }

QVariant DriverStatement::lastInsertId() { return m_query.lastInsertId(); }

// Prepared on a session that has been replaced since: the statement went with it.
bool DriverStatement::isCurrent() const { return m_query.driver() == m_database.connection().driver(); }

bool DriverStatement::isNull(int column) { return m_query.isNull(column); }

QVariant DriverStatement::value(int column) { return m_query.value(column); }

QString DriverStatement::text(int column) { return m_query.value(column).toString(); }

QByteArrayView DriverStatement::utf8(int column) {
  const QVariant value = m_query.value(column);
  if (value.isNull()) return {};
  // Bytes as they are, as the engine's handle gives them.
  m_bytes = value.metaType().id() == QMetaType::QByteArray ? value.toByteArray() : value.toString().toUtf8();
  // The view points into m_bytes, which outlives the local value. constData() is never null, so an
  // empty text still differs from NULL.
  return QByteArrayView(m_bytes.constData(), m_bytes.size());
}

// NULL and text that is no number both give 0; isNull() tells NULL apart.
qint64 DriverStatement::integer(int column) { return m_query.value(column).toLongLong(); }

QDate DriverStatement::date(int column) {
  const QVariant value = m_query.value(column);
  // dateFromColumn() would turn NULL into kNullDate, so NULL is caught first: "2004-13-01" gives
  // kNullDate, NULL an invalid date.
  return value.isNull() ? QDate() : dateFromColumn(value);
}

}  // namespace ondrevel
