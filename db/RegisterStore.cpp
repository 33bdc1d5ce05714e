#include "db/RegisterStore.h"

#include <QFileInfo>
#include <QSqlError>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <array>

#include "db/RegisterVersioning.h"
#include "db/SqliteStatement.h"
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

// The version last: the fifty columns keep their positions.
QString loadStatement(bool versioned) {
  return QStringLiteral("select ") + columnList() + (versioned ? QStringLiteral(", ") + kRowVersionColumn : QString()) +
         QStringLiteral(" from Register where SerialNo = :SerialNo");
}

QString versionedLoadStatement(DbEngine) { return loadStatement(true); }
QString plainLoadStatement(DbEngine) { return loadStatement(false); }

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

// Writes only while the row still has the version the writer read: the test
// and the write are one statement, so no other write can come between them.
QString updateStatement(DbEngine) {
  return QStringLiteral("update Register set ") + assignmentList() +
         QStringLiteral(" where SerialNo = :SerialNo and RowVersion = :RowVersion");
}

QString stampStatement(DbEngine) { return QStringLiteral("select RowVersion, RegDate from Register where SerialNo = :SerialNo"); }

QString deleteStatement(DbEngine) { return QStringLiteral("delete from Register where SerialNo = :SerialNo"); }

// RegDate as each engine gives it: a date and time (servers) or the text
// "yyyy-MM-dd HH:mm:ss" (SQLite).
QDateTime stampFromColumn(const QVariant& value) {
  if (value.isNull()) return {};
  if (value.metaType().id() == QMetaType::QDateTime) return value.toDateTime();
  const QString text = value.toString().trimmed();
  const QDateTime plain = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  return plain.isValid() ? plain : QDateTime::fromString(text, Qt::ISODate);
}

// What a Save binds for a field: its date, or its taken text, as the engine stores it.
QVariant fieldParameter(const ApplicationRecord& record, const FieldDef& def, DbEngine engine) {
  return def.kind == FieldKind::Date ? dateParameter(record.date(def.id), engine)
                                     : textParameter(record.takenText(def.id));
}

// A row of the local engine's own statement, read as the record wants it.
struct NativeRow {
  const SqliteStatement& statement;
  QString text(int column) const { return statement.text(column); }
  QDate date(int column) const { return statement.isNull(column) ? dateFromColumn(QVariant()) : dateFromColumn(statement.text(column)); }
  qint64 integer(int column) const { return statement.value(column).toLongLong(); }
};

// A row of Qt's driver.
struct DriverRow {
  const QSqlQuery& query;
  QString text(int column) const { return query.value(column).toString(); }
  QDate date(int column) const { return dateFromColumn(query.value(column)); }
  qint64 integer(int column) const { return query.value(column).toLongLong(); }
};

}  // namespace

RegisterStore::RegisterStore(Database& database) : m_database(database) {}

RegisterStore::~RegisterStore() = default;

// Each statement is prepared once and kept, its text made only then: parsing a
// statement of fifty columns costs more than running it. finish() after every
// use releases what a run holds.
QSqlQuery& RegisterStore::prepared(std::optional<QSqlQuery>& slot, QString (*text)(DbEngine)) {
  return slot ? *slot : m_database.preparedOnce(slot, text(m_database.engine()));
}

// A table made before versions gains its column only with a write; until
// then it is asked again each time, since another program may add it.
bool RegisterStore::isVersioned() {
  if (!m_versioned && hasRowVersion(m_database)) {
    m_versioned = true;
    m_load.reset();  // prepared without the column
    m_nativeLoad.reset();
  }
  return m_versioned;
}

// The store's first write brings a table of an earlier version up to date.
void RegisterStore::makeVersioned() {
  if (!m_upgraded) {
    upgradeRegister(m_database);
    m_upgraded = true;
  }
  if (isVersioned()) return;
  m_versioned = true;
  m_load.reset();
  m_nativeLoad.reset();
}

template <typename Row>
ApplicationRecord RegisterStore::recordFrom(const Row& row) {
  ApplicationRecord record;
  const auto& catalogue = fieldCatalogue();
  for (int i = 0; i < kFieldCount; ++i) {
    const FieldDef& def = catalogue[i];
    switch (def.kind) {
      case FieldKind::LineText:
      case FieldKind::Choice: record.setText(def.id, trimControlAndBlanks(row.text(i))); break;
      case FieldKind::LongText: record.setText(def.id, row.text(i)); break;
      case FieldKind::Date: record.setDate(def.id, row.date(i)); break;
    }
  }
  return record;
}

std::optional<ApplicationRecord> RegisterStore::load(int serialNo, RowVersion* version) {
  const bool versioned = isVersioned();
  const auto read = [&](const auto& row) {
    if (version) *version = versioned ? row.integer(kFieldCount) : kFirstRowVersion;
    return recordFrom(row);
  };
  if (SqliteStatement::available(m_database)) {
    // The local engine, read straight: Qt's driver would build the record of
    // fifty-one columns again on every run of the prepared statement.
    SqliteStatement& statement =
        SqliteStatement::preparedOnce(m_nativeLoad, m_database, [&] { return loadStatement(versioned); });
    const auto done = qScopeGuard([&] { statement.reset(); });
    statement.bind(1, serialNo);
    if (!statement.next()) return std::nullopt;
    return read(NativeRow{statement});
  }
  QSqlQuery& query = prepared(m_load, versioned ? versionedLoadStatement : plainLoadStatement);
  const auto done = qScopeGuard([&] { query.finish(); });
  query.bindValue(QStringLiteral(":SerialNo"), serialNo);
  m_database.exec(query);
  if (!m_database.next(query)) return std::nullopt;
  return read(DriverRow{query});
}

void RegisterStore::bindFields(QSqlQuery& query, const ApplicationRecord& record) const {
  // The names made once: building fifty of them cost more than binding.
  static const std::array<QString, kFieldCount> placeholders = [] {
    std::array<QString, kFieldCount> names;
    for (int i = 0; i < kFieldCount; ++i) names[i] = u':' + fieldCatalogue()[i].columnName();
    return names;
  }();
  const auto& catalogue = fieldCatalogue();
  for (int i = 0; i < kFieldCount; ++i)
    query.bindValue(placeholders[i], fieldParameter(record, catalogue[i], m_database.engine()));
}

int RegisterStore::insertRow(const ApplicationRecord& record) {
  if (SqliteStatement::available(m_database)) {
    // The local engine, written straight: Qt's driver looks up and converts
    // each of the fifty values again on every run of the prepared statement.
    SqliteStatement& statement =
        SqliteStatement::preparedOnce(m_nativeInsert, m_database, [] { return insertStatement(DbEngine::Sqlite); });
    const auto done = qScopeGuard([&] { statement.reset(); });
    // The placeholders name the columns in catalogue order.
    const auto& catalogue = fieldCatalogue();
    for (int i = 0; i < kFieldCount; ++i)
      statement.bindValue(i + 1, fieldParameter(record, catalogue[i], DbEngine::Sqlite));
    statement.next();
    return int(statement.lastInsertRowid());
  }
  QSqlQuery& query = prepared(m_insert, insertStatement);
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

bool RegisterStore::updateRow(const ApplicationRecord& record, int serialNo, RowVersion readVersion) {
  QSqlQuery& query = prepared(m_update, updateStatement);
  const auto done = qScopeGuard([&] { query.finish(); });
  bindFields(query, record);
  query.bindValue(QStringLiteral(":SerialNo"), serialNo);
  query.bindValue(QStringLiteral(":RowVersion"), readVersion);
  m_database.exec(query);
  return query.numRowsAffected() > 0;
}

// The row's version and RegDate as the writing transaction sees them.
std::optional<RegisterStore::Stamp> RegisterStore::readStamp(int serialNo) {
  QSqlQuery& query = prepared(m_stamp, stampStatement);
  const auto done = qScopeGuard([&] { query.finish(); });
  query.bindValue(QStringLiteral(":SerialNo"), serialNo);
  m_database.exec(query);
  if (!m_database.next(query)) return std::nullopt;
  return Stamp{query.value(0).toLongLong(), query.value(1)};
}

SaveOutcome RegisterStore::failedSave(const std::exception& error) {
  m_database.rollback();
  SaveOutcome outcome;
  outcome.status = SaveOutcome::Status::Failed;
  outcome.error = messageOf(error);
  const auto* refused = dynamic_cast<const DatabaseError*>(&error);
  outcome.valuesRefused = refused && refused->kind() == DatabaseError::Kind::ValueRefused;
  return outcome;
}

SaveOutcome RegisterStore::saveNew(const ApplicationRecord& record,
                                   const std::function<void(int serialNo)>& alsoInTransaction) {
  try {
    makeVersioned();
    m_database.beginTransaction();
    SaveOutcome outcome;
    outcome.serialNo = insertRow(record);
    const std::optional<Stamp> stamp = readStamp(outcome.serialNo);
    if (!stamp) throw OndrevelError(QStringLiteral("新保存的记录读不回来，唯一编号 = [%1]").arg(outcome.serialNo));
    if (alsoInTransaction) alsoInTransaction(outcome.serialNo);
    m_database.commit();
    outcome.version = stamp->version;
    outcome.status = SaveOutcome::Status::Saved;
    return outcome;
  } catch (const std::exception& error) {
    return failedSave(error);
  }
}

SaveOutcome RegisterStore::save(const ApplicationRecord& record, const QString& keyText, RowVersion readVersion) {
  const QString key = trimControlAndBlanks(keyText);
  if (key.isEmpty()) return saveNew(record);
  SaveOutcome outcome;
  // The key only ever comes from the store itself; a text that is no whole
  // number can name no row either.
  bool isNumber = false;
  const int serialNo = key.toInt(&isNumber);
  if (!isNumber) {
    outcome.status = SaveOutcome::Status::MissingKey;
    return outcome;
  }
  try {
    makeVersioned();
    m_database.beginTransaction();
    const bool written = updateRow(record, serialNo, readVersion);
    const std::optional<Stamp> stamp = readStamp(serialNo);
    if (!written) {
      // Gone, or written by someone else since it was read: nothing is written.
      m_database.rollback();
      outcome.status = stamp ? SaveOutcome::Status::Changed : SaveOutcome::Status::MissingKey;
      if (stamp) outcome.changedAt = stampFromColumn(stamp->savedAt);
      return outcome;
    }
    if (!stamp) throw OndrevelError(QStringLiteral("保存的记录读不回来，唯一编号 = [%1]").arg(serialNo));
    m_database.commit();
    outcome.status = SaveOutcome::Status::Saved;
    outcome.serialNo = serialNo;
    outcome.version = stamp->version;
    return outcome;
  } catch (const std::exception& error) {
    return failedSave(error);
  }
}

bool RegisterStore::remove(int serialNo) {
  m_database.beginTransaction();
  try {
    QSqlQuery& query = prepared(m_delete, deleteStatement);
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

QString RegisterStore::databaseIdentity() {
  QSqlDatabase& connection = m_database.connection();
  if (m_database.engine() == DbEngine::Sqlite) {
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    m_database.prepare(query, QStringLiteral("pragma database_list"));
    m_database.exec(query);
    while (m_database.next(query)) {
      if (query.value(1).toString() == QStringLiteral("main")) {
        const QString file = query.value(2).toString();
        const QString canonical = QFileInfo(file).canonicalFilePath();
        return QStringLiteral("sqlite:") + (canonical.isEmpty() ? file : canonical);
      }
    }
    throw OndrevelError(QStringLiteral("数据库没有说出它的文件"));
  }
  return connection.driverName() + QStringLiteral("://") + connection.userName() + u'@' + connection.hostName() +
         u':' + QString::number(connection.port()) + u'/' + connection.databaseName();
}

}  // namespace ondrevel
