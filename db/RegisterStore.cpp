#include "db/RegisterStore.h"

#include <QSqlError>
#include <QScopeGuard>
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

}  // namespace

RegisterStore::RegisterStore(Database& database) : m_database(database) {}

RegisterStore::~RegisterStore() = default;

// Each statement is prepared once and kept: parsing a statement of fifty columns
// costs more than running it. finish() after every use releases what a run holds.
QSqlQuery& RegisterStore::prepared(std::optional<QSqlQuery>& slot, const QString& statement) {
  return m_database.preparedOnce(slot, statement);
}

std::optional<ApplicationRecord> RegisterStore::load(int serialNo) {
  QSqlQuery& query = prepared(m_load, loadStatement());
  const auto done = qScopeGuard([&] { query.finish(); });
  query.bindValue(QStringLiteral(":SerialNo"), serialNo);
  m_database.exec(query);
  if (!m_database.next(query)) return std::nullopt;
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
  QSqlQuery& query = prepared(m_insert, insertStatement(m_database.engine()));
  const auto done = qScopeGuard([&] { query.finish(); });
  bindFields(query, record);
  m_database.exec(query);
  QVariant key;
  if (m_database.engine() == DbEngine::Sqlite)
    key = query.lastInsertId();
  else if (m_database.next(query))
    key = query.value(0);
  bool ok = false;
  const int serialNo = key.toInt(&ok);
  if (!ok) throw OndrevelError(QStringLiteral("数据库没有给出新记录的唯一编号"));
  return serialNo;
}

bool RegisterStore::updateRow(const ApplicationRecord& record, int serialNo) {
  QSqlQuery& query = prepared(m_update, updateStatement());
  const auto done = qScopeGuard([&] { query.finish(); });
  bindFields(query, record);
  query.bindValue(QStringLiteral(":SerialNo"), serialNo);
  m_database.exec(query);
  return query.numRowsAffected() > 0;
}

SaveOutcome RegisterStore::save(const ApplicationRecord& record, const QString& keyText,
                                const std::function<void(int serialNo)>& alsoInTransaction) {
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
        QSqlQuery& test = prepared(m_keyTest, QStringLiteral("select SerialNo from Register where SerialNo = :SerialNo"));
        const auto done = qScopeGuard([&] { test.finish(); });
        test.bindValue(QStringLiteral(":SerialNo"), serialNo);
        m_database.exec(test);
        exists = m_database.next(test);
      }
      if (!exists || !updateRow(record, serialNo)) {
        m_database.rollback();
        outcome.status = SaveOutcome::Status::MissingKey;
        return outcome;
      }
      outcome.serialNo = serialNo;
    }
    if (alsoInTransaction) alsoInTransaction(outcome.serialNo);
    m_database.commit();
    outcome.status = SaveOutcome::Status::Saved;
  } catch (const std::exception& error) {
    m_database.rollback();
    outcome = SaveOutcome{};
    outcome.status = SaveOutcome::Status::Failed;
    outcome.error = messageOf(error);
    const auto* refused = dynamic_cast<const DatabaseError*>(&error);
    outcome.valuesRefused = refused && refused->kind() == DatabaseError::Kind::ValueRefused;
  }
  return outcome;
}

bool RegisterStore::remove(int serialNo) {
  m_database.beginTransaction();
  try {
    QSqlQuery& query = prepared(m_delete, QStringLiteral("delete from Register where SerialNo = :SerialNo"));
    const auto done = qScopeGuard([&] { query.finish(); });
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
