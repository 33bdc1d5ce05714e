#include "db/RegisterStore.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include "db/StoreValues.h"
#include "platform/Errors.h"
#include "platform/Gb.h"

namespace ondrevel {
namespace {

// The fifty columns in catalogue order: the load reads them by position.
QString columnList() {
  QStringList columns;
  for (const FieldDef& def : fieldCatalogue()) columns << def.columnName();
  return columns.join(QStringLiteral(", "));
}

QString placeholderList() {
  QStringList placeholders;
  for (const FieldDef& def : fieldCatalogue()) placeholders << u':' + def.columnName();
  return placeholders.join(QStringLiteral(", "));
}

QString assignmentList() {
  QStringList assignments;
  for (const FieldDef& def : fieldCatalogue())
    assignments << def.columnName() + QStringLiteral(" = :") + def.columnName();
  return assignments.join(QStringLiteral(", "));
}

const QString& loadStatement() {
  static const QString text =
      QStringLiteral("select ") + columnList() + QStringLiteral(" from Register where SerialNo = :SerialNo");
  return text;
}

// Each engine hands the new key back its own way: SQLite through the last
// inserted rowid, PostgreSQL and SQL Server as a result of the insert itself.
QString insertStatement(DbEngine engine) {
  const QString columns = u'(' + columnList() + u')';
  const QString values = QStringLiteral(" values (") + placeholderList() + u')';
  switch (engine) {
    case DbEngine::Sqlite: return QStringLiteral("insert into Register ") + columns + values;
    case DbEngine::PostgreSql:
      return QStringLiteral("insert into Register ") + columns + values + QStringLiteral(" returning SerialNo");
    case DbEngine::SqlServer:
      return QStringLiteral("insert into Register ") + columns + QStringLiteral(" output inserted.SerialNo") + values;
  }
  return {};
}

const QString& updateStatement() {
  static const QString text =
      QStringLiteral("update Register set ") + assignmentList() + QStringLiteral(" where SerialNo = :SerialNo");
  return text;
}

QSqlQuery prepared(Database& database, const QString& statement) {
  QSqlQuery query(database.connection());
  query.setForwardOnly(true);
  if (!query.prepare(statement)) throw OndrevelError(databaseErrorText(query.lastError()));
  return query;
}

}  // namespace

RegisterStore::RegisterStore(Database& database) : m_database(database) {}

std::optional<ApplicationRecord> RegisterStore::load(int serialNo) {
  QSqlQuery query = prepared(m_database, loadStatement());
  query.bindValue(QStringLiteral(":SerialNo"), serialNo);
  m_database.exec(query);
  if (!query.next()) {
    query.finish();
    return std::nullopt;
  }
  ApplicationRecord record;
  const auto& catalogue = fieldCatalogue();
  for (int i = 0; i < kFieldCount; ++i) {
    const FieldDef& def = catalogue[i];
    const QVariant value = query.value(i);
    switch (def.kind) {
      case FieldKind::LineText:
      case FieldKind::Choice: record.setText(def.id, trimControlAndBlanks(value.toString())); break;
      case FieldKind::LongText: record.setText(def.id, value.toString()); break;
      case FieldKind::Date: record.setDate(def.id, dateFromColumn(value)); break;
    }
  }
  query.finish();
  return record;
}

void RegisterStore::bindFields(QSqlQuery& query, const ApplicationRecord& record) const {
  for (const FieldDef& def : fieldCatalogue()) {
    const QString placeholder = u':' + def.columnName();
    if (def.kind == FieldKind::Date)
      query.bindValue(placeholder, dateParameter(record.date(def.id), m_database.engine()));
    else
      query.bindValue(placeholder, textParameter(record.takenText(def.id)));
  }
}

int RegisterStore::insertRow(const ApplicationRecord& record) {
  QSqlQuery query = prepared(m_database, insertStatement(m_database.engine()));
  bindFields(query, record);
  m_database.exec(query);
  QVariant key;
  if (m_database.engine() == DbEngine::Sqlite)
    key = query.lastInsertId();
  else if (query.next())
    key = query.value(0);
  query.finish();
  bool ok = false;
  const int serialNo = key.toInt(&ok);
  if (!ok) throw OndrevelError(QStringLiteral("数据库没有给出新记录的唯一编号"));
  return serialNo;
}

bool RegisterStore::updateRow(const ApplicationRecord& record, int serialNo) {
  QSqlQuery query = prepared(m_database, updateStatement());
  bindFields(query, record);
  query.bindValue(QStringLiteral(":SerialNo"), serialNo);
  m_database.exec(query);
  const int affected = query.numRowsAffected();
  query.finish();
  return affected > 0;
}

SaveOutcome RegisterStore::save(const ApplicationRecord& record, const QString& keyText) {
  const QString key = trimControlAndBlanks(keyText);
  SaveOutcome outcome;
  try {
    m_database.beginTransaction();
    if (key.isEmpty()) {
      outcome.serialNo = insertRow(record);
    } else {
      // The key only ever comes from the store itself; a text that is no
      // whole number can name no row either.
      bool isNumber = false;
      const int serialNo = key.toInt(&isNumber);
      bool exists = false;
      if (isNumber) {
        QSqlQuery test = prepared(m_database, QStringLiteral("select SerialNo from Register where SerialNo = :SerialNo"));
        test.bindValue(QStringLiteral(":SerialNo"), serialNo);
        m_database.exec(test);
        exists = test.next();
        test.finish();
      }
      if (!exists || !updateRow(record, serialNo)) {
        m_database.rollback();
        outcome.status = SaveOutcome::Status::MissingKey;
        return outcome;
      }
      outcome.serialNo = serialNo;
    }
    m_database.commit();
    outcome.status = SaveOutcome::Status::Saved;
  } catch (const std::exception& error) {
    m_database.rollback();
    outcome = SaveOutcome{};
    outcome.status = SaveOutcome::Status::Failed;
    outcome.error = messageOf(error);
  }
  return outcome;
}

bool RegisterStore::remove(int serialNo) {
  m_database.beginTransaction();
  try {
    QSqlQuery query = prepared(m_database, QStringLiteral("delete from Register where SerialNo = :SerialNo"));
    query.bindValue(QStringLiteral(":SerialNo"), serialNo);
    m_database.exec(query);
    const bool removed = query.numRowsAffected() > 0;
    query.finish();
    m_database.commit();
    return removed;
  } catch (...) {
    m_database.rollback();
    throw;
  }
}

}  // namespace ondrevel
