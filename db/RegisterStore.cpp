#include "db/RegisterStore.h"

#include <QCryptographicHash>
#include <QScopeGuard>
#include <QStringList>
#include <QVariant>
#include <array>

#include "db/DatabaseIdentity.h"
#include "db/RegisterVersioning.h"
#include "db/SchemaUpgrade.h"
#include "db/SubmissionKeys.h"
#include "db/StoreValues.h"
#include "platform/Errors.h"
#include "platform/Gb.h"
#include "record/DateRoutines.h"

namespace ondrevel {
namespace {

// The fifty columns in catalogue order: the load reads them by position.
QStringList columnNames() {
  QStringList columns;
  for (const FieldDef& def : fieldCatalogue()) columns << def.columnName();
  return columns;
}
QString columnList() { return columnNames().join(QStringLiteral(", ")); }

QStringList placeholderNames() {
  QStringList placeholders;
  for (const FieldDef& def : fieldCatalogue()) placeholders << u':' + def.columnName();
  return placeholders;
}

QString assignmentList() {
  QStringList assignments;
  for (const FieldDef& def : fieldCatalogue())
    assignments << def.columnName() + QStringLiteral(" = :") + def.columnName();
  return assignments.join(QStringLiteral(", "));
}

// The fifty columns keep their positions; the row's stamps follow them, the
// version last.
constexpr int kWriteDateColumn = kFieldCount;
constexpr int kRegDateColumn = kFieldCount + 1;
constexpr int kVersionColumn = kFieldCount + 2;
QString loadStatement(bool versioned) {
  return QStringLiteral("select ") + columnList() + QStringLiteral(", WriteDate, RegDate") +
         (versioned ? QStringLiteral(", ") + kRowVersionColumn : QString()) +
         QStringLiteral(" from Register where SerialNo = :SerialNo");
}

QString versionedLoadStatement(const SqlDialect&) { return loadStatement(true); }
QString plainLoadStatement(const SqlDialect&) { return loadStatement(false); }

// What an insert hands back where the engine can: the new row's key and the rest
// of its stamp, so that no second request reads them.
QStringList returnedStamp(const SqlDialect& dialect) {
  QStringList returned{QStringLiteral("SerialNo"), QStringLiteral("RowVersion"), QStringLiteral("RegDate"),
                       QStringLiteral("WriteDate")};
  if (!dialect.transactionIdExpression().isEmpty()) returned << dialect.transactionIdExpression();
  return returned;
}

// Each engine hands the new key back its own way (SqlDialect::insertReturningKey),
// with the stamp where it can (SqlDialect::insertReturningRow).
QString insertStatement(const SqlDialect& dialect) {
  const QString withStamp = dialect.insertReturningRow(QStringLiteral("Register"), columnNames(), placeholderNames(),
                                                       returnedStamp(dialect));
  if (!withStamp.isEmpty()) return withStamp;
  return dialect.insertReturningKey(QStringLiteral("Register"), columnNames(), placeholderNames(),
                                    QStringLiteral("SerialNo"));
}

// Writes only while the row still has the version the writer read: the test
// and the write are one statement, so no other write can come between them.
QString updateStatement(const SqlDialect&) {
  return QStringLiteral("update Register set ") + assignmentList() +
         QStringLiteral(" where SerialNo = :SerialNo and RowVersion = :RowVersion");
}

// With the writing transaction's number where the server keeps one, so that a
// commit whose answer never comes can be asked after.
QString stampStatement(const SqlDialect& dialect) {
  const QString transaction = dialect.transactionIdExpression();
  return QStringLiteral("select RowVersion, RegDate, WriteDate") +
         (transaction.isEmpty() ? QString() : QStringLiteral(", ") + transaction) +
         QStringLiteral(" from Register where SerialNo = :SerialNo");
}

QString deleteStatement(const SqlDialect&) { return QStringLiteral("delete from Register where SerialNo = :SerialNo"); }

// A stamp's text: "yyyy-MM-dd HH:mm:ss" (SQLite's own form), or ISO.
QDateTime stampFromText(const QString& text) {
  for (const QString& form : {QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")}) {
    const QDateTime plain = QDateTime::fromString(text, form);
    if (plain.isValid()) return plain;
  }
  return QDateTime::fromString(text, Qt::ISODate);
}

// WriteDate or RegDate as each engine gives it (a date and time on the servers,
// the text "yyyy-MM-dd HH:mm:ss" on SQLite) as one text, so that a stamp read
// by a load compares equal with the same stamp read by a Save on that engine.
QString stampText(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return {};
  if (value.metaType().id() != QMetaType::QDateTime) return value.toString().trimmed();
  const QDateTime time = value.toDateTime();
  return time.toString(time.time().msec() ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                          : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// What a Save binds for a field: its date, or its taken text, as the engine stores it.
QVariant fieldParameter(const ApplicationRecord& record, const FieldDef& def, const SqlDialect& dialect) {
  return def.kind == FieldKind::Date ? dialect.dateParameter(record.date(def.id))
                                     : textParameter(record.takenText(def.id));
}

}  // namespace

QDateTime RowStamp::savedAt() const { return regDate.isEmpty() ? QDateTime() : stampFromText(regDate); }

ApplicationRecord storedForm(const ApplicationRecord& record) {
  ApplicationRecord stored;
  for (const FieldDef& def : fieldCatalogue()) {
    if (def.kind == FieldKind::Date) {
      stored.setDate(def.id, record.date(def.id).isValid() ? record.date(def.id) : kNullDate);
    } else {
      stored.setText(def.id, record.takenText(def.id));
    }
  }
  return stored;
}

QString contentDigest(const ApplicationRecord& stored) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  for (const FieldDef& def : fieldCatalogue()) {
    // Each value with its length first, so that no two records run together alike.
    const QString value =
        def.kind == FieldKind::Date ? QString::number(stored.date(def.id).toJulianDay()) : stored.text(def.id);
    const QByteArray bytes = value.toUtf8();
    hash.addData(QByteArray::number(bytes.size()) + ':');
    hash.addData(bytes);
  }
  return QString::fromLatin1(hash.result().toHex());
}

RegisterStore::RegisterStore(Database& database)
    : m_database(database), m_submissionKeys(std::make_unique<SubmissionKeys>(database)) {}

RegisterStore::~RegisterStore() = default;

// Each statement is prepared once and kept, its text made only then: parsing a
// statement of fifty columns costs more than running it. finish() after every
// use releases what a run holds. A server session replaced since (a restart)
// took the statement with it: the connection prepares it again.
Statement& RegisterStore::prepared(std::unique_ptr<Statement>& slot, QString (*text)(const SqlDialect&)) {
  return m_database.prepared(slot, [&] { return text(m_database.dialect()); });
}

// A table made before versions gains its column only with a write; until
// then it is asked again each time, since another program may add it.
bool RegisterStore::isVersioned() {
  if (!m_versioned && m_database.schema().has(SchemaStep::RowVersions)) {
    m_versioned = true;
    m_load.reset();  // prepared without the column
  }
  return m_versioned;
}

// The store's first write brings a table of an earlier version up to date.
void RegisterStore::makeVersioned() {
  if (!m_upgraded) {
    m_database.schema().bringUpToDate(SchemaUse::Save);
    m_upgraded = true;
  }
  if (isVersioned()) return;
  m_versioned = true;
  m_load.reset();
}

ApplicationRecord RegisterStore::recordFrom(RowSource& row) {
  ApplicationRecord record;
  const auto& catalogue = fieldCatalogue();
  for (int i = 0; i < kFieldCount; ++i) {
    const FieldDef& def = catalogue[i];
    switch (def.kind) {
      case FieldKind::LineText:
      case FieldKind::Choice: record.setText(def.id, trimControlAndBlanks(row.text(i))); break;
      case FieldKind::LongText: record.setText(def.id, row.text(i)); break;
      case FieldKind::Date: {
        const QDate date = row.date(i);
        record.setDate(def.id, date.isValid() ? date : kNullDate);
        break;
      }
    }
  }
  return record;
}

std::optional<ApplicationRecord> RegisterStore::load(int serialNo, RowVersion* version) {
  RowStamp stamp;
  std::optional<ApplicationRecord> record = loadRow(serialNo, stamp, false);
  if (record && version) *version = stamp.version;
  return record;
}

std::optional<StoredApplication> RegisterStore::loadStored(int serialNo) {
  RowStamp stamp;
  std::optional<ApplicationRecord> record = loadRow(serialNo, stamp, true);
  if (!record) return std::nullopt;
  stamp.digest = contentDigest(*record);
  stamp.database = databaseIdentity();
  return StoredApplication{std::move(*record), std::move(stamp)};
}

// `withDates`: the stamp's WriteDate and RegDate too (a plain load does without).
std::optional<ApplicationRecord> RegisterStore::loadRow(int serialNo, RowStamp& stamp, bool withDates) {
  const bool versioned = isVersioned();
  // On the local file straight on the engine: Qt's driver would build the record
  // of fifty-three columns again on every run of the prepared statement.
  Statement& row = prepared(m_load, versioned ? versionedLoadStatement : plainLoadStatement);
  const auto done = qScopeGuard([&] { row.finish(); });
  row.bind(QStringLiteral(":SerialNo"), serialNo);
  row.execute();
  if (!row.next()) return std::nullopt;
  stamp.serialNo = serialNo;
  stamp.version = versioned ? row.integer(kVersionColumn) : kFirstRowVersion;
  if (withDates) {
    stamp.writeDate = stampText(row.value(kWriteDateColumn));
    stamp.regDate = stampText(row.value(kRegDateColumn));
  }
  return recordFrom(row);
}

void RegisterStore::bindFields(Statement& statement, const ApplicationRecord& record) const {
  // The names made once: building fifty of them cost more than binding.
  static const std::array<QString, kFieldCount> placeholders = [] {
    std::array<QString, kFieldCount> names;
    for (int i = 0; i < kFieldCount; ++i) names[i] = u':' + fieldCatalogue()[i].columnName();
    return names;
  }();
  const auto& catalogue = fieldCatalogue();
  const SqlDialect& dialect = m_database.dialect();
  for (int i = 0; i < kFieldCount; ++i) statement.bind(placeholders[i], fieldParameter(record, catalogue[i], dialect));
}

int RegisterStore::insertRow(const ApplicationRecord& record, std::optional<RowStamp>* stamp, qint64* transaction) {
  // On the local file straight on the engine: Qt's driver looks up and converts
  // each of the fifty values again on every run of the prepared statement.
  Statement& insert = prepared(m_insert, insertStatement);
  const auto done = qScopeGuard([&] { insert.finish(); });
  bindFields(insert, record);
  insert.execute();
  const SqlDialect& dialect = m_database.dialect();
  const bool stampReturned =
      !dialect.insertReturningRow(QStringLiteral("Register"), {}, {}, returnedStamp(dialect)).isEmpty();
  QVariant key;
  bool row = false;
  if (!dialect.insertGivesKeyAsRow())
    key = insert.lastInsertId();
  else if ((row = insert.next()))
    key = insert.value(0);
  bool ok = false;
  const int serialNo = key.toInt(&ok);
  if (!ok) throw OndrevelError(QStringLiteral("数据库没有给出新记录的唯一编号"));
  if (stampReturned && row && stamp) {
    RowStamp returned;
    returned.serialNo = serialNo;
    returned.version = insert.integer(1);
    returned.regDate = stampText(insert.value(2));
    returned.writeDate = stampText(insert.value(3));
    if (transaction) *transaction = dialect.transactionIdExpression().isEmpty() ? 0 : insert.integer(4);
    *stamp = returned;
  }
  return serialNo;
}

bool RegisterStore::updateRow(const ApplicationRecord& record, int serialNo, RowVersion readVersion) {
  Statement& update = prepared(m_update, updateStatement);
  const auto done = qScopeGuard([&] { update.finish(); });
  bindFields(update, record);
  update.bind(QStringLiteral(":SerialNo"), serialNo);
  update.bind(QStringLiteral(":RowVersion"), readVersion);
  update.execute();
  return update.rowsAffected() > 0;
}

// The row's version and stamps as the writing transaction sees them.
std::optional<RowStamp> RegisterStore::readStamp(int serialNo, qint64* transaction) {
  Statement& row = prepared(m_stamp, stampStatement);
  const auto done = qScopeGuard([&] { row.finish(); });
  row.bind(QStringLiteral(":SerialNo"), serialNo);
  row.execute();
  if (!row.next()) return std::nullopt;
  RowStamp stamp;
  stamp.serialNo = serialNo;
  stamp.version = row.integer(0);
  stamp.regDate = stampText(row.value(1));
  stamp.writeDate = stampText(row.value(2));
  if (transaction) *transaction = m_database.transactionIdExpression().isEmpty() ? 0 : row.integer(3);
  return stamp;
}

// A database made before identities gets one with its first write here. A
// database that cannot be given one (no right to create a table) is written all
// the same: only what keeps keys outside the database loses its proof.
void RegisterStore::giveIdentityOnce() {
  if (m_identityGiven) return;
  m_identityGiven = true;
  try {
    ensureDatabaseIdentity(m_database);
  } catch (const std::exception&) {
  }
}

QString RegisterStore::databaseIdentity() {
  try {
    m_identityGiven = true;
    return ensureDatabaseIdentity(m_database);
  } catch (const std::exception&) {
    return {};
  }
}

QString RegisterStore::currentIdentity() {
  try {
    return readDatabaseIdentity(m_database);
  } catch (const std::exception&) {
    return {};
  }
}

// The write's transaction has been rolled back with its scope.
SaveOutcome RegisterStore::failedSave(const std::exception& error) {
  SaveOutcome outcome;
  outcome.status = SaveOutcome::Status::Failed;
  outcome.error = messageOf(error);
  const auto* refused = dynamic_cast<const DatabaseError*>(&error);
  outcome.valuesRefused = refused && refused->kind() == DatabaseError::Kind::ValueRefused;
  return outcome;
}

// A commit whose answer never came: the server is asked what became of the
// transaction. Taken effect, it is the Save it was; undone, nothing was written;
// not to be told, it stays a failure that says so. Never written again here.
SaveOutcome RegisterStore::failedCommit(const std::exception& error, Transaction& transaction, qint64 transactionId,
                                        SaveOutcome saved) {
  transaction.rollback();
  const auto* lost = dynamic_cast<const DatabaseError*>(&error);
  if (!lost || !lost->outcomeUnknown()) return failedSave(error);
  switch (m_database.outcomeOf(transactionId)) {
    case TransactionOutcome::Committed:
      saved.status = SaveOutcome::Status::Saved;
      return saved;
    case TransactionOutcome::RolledBack: {
      SaveOutcome outcome = failedSave(error);
      outcome.error = QStringLiteral("与数据库服务器的连接在提交时断开，服务器确认这一次写入没有生效，数据库中的内容没有改变。"
                                     "请再试一次，程序会重新连接服务器");
      return outcome;
    }
    case TransactionOutcome::Unknown: break;
  }
  return failedSave(error);
}

SaveOutcome RegisterStore::committed(Transaction& transaction, qint64 transactionId, SaveOutcome outcome) {
  try {
    transaction.commit();
  } catch (const std::exception& error) {
    return failedCommit(error, transaction, transactionId, outcome);
  }
  outcome.status = SaveOutcome::Status::Saved;
  return outcome;
}

SaveOutcome RegisterStore::saveNew(const ApplicationRecord& record,
                                   const std::function<void(int serialNo)>& alsoInTransaction) {
  SaveGuard guard;
  if (alsoInTransaction) guard.beforeCommit = [&](const RowStamp& stamp) { alsoInTransaction(stamp.serialNo); };
  return insertNew(record, guard, false);
}

// `stamped`: the outcome carries the row's whole stamp (its identity and digest
// cost a look-up and a hash that an import of many files does without).
SaveOutcome RegisterStore::insertNew(const ApplicationRecord& record, const SaveGuard& guard, bool stamped) {
  SaveOutcome outcome;
  try {
    makeVersioned();
    giveIdentityOnce();
    const QString identity = stamped ? currentIdentity() : QString();
    Transaction transaction(m_database);
    qint64 transactionId = 0;
    std::optional<RowStamp> stamp;
    outcome.serialNo = insertRow(record, &stamp, &transactionId);
    m_submissionKeys->keep(outcome.serialNo, record, true);
    if (!stamp) stamp = readStamp(outcome.serialNo, &transactionId);
    if (!stamp) throw OndrevelError(QStringLiteral("新保存的记录读不回来，唯一编号 = [%1]").arg(outcome.serialNo));
    if (stamped) {
      stamp->database = identity;
      stamp->digest = contentDigest(storedForm(record));
    }
    if (guard.beforeCommit) guard.beforeCommit(*stamp);
    outcome.version = stamp->version;
    if (stamped) outcome.stamp = *stamp;
    return committed(transaction, transactionId, outcome);
  } catch (const std::exception& error) {
    return failedSave(error);
  }
}

SaveOutcome RegisterStore::save(const ApplicationRecord& record, const QString& keyText, RowVersion readVersion) {
  return saveOver(record, keyText, readVersion, SaveGuard{}, false);
}

SaveOutcome RegisterStore::save(const ApplicationRecord& record, const QString& keyText, RowVersion readVersion,
                                const SaveGuard& guard) {
  return saveOver(record, keyText, readVersion, guard, true);
}

SaveOutcome RegisterStore::saveOver(const ApplicationRecord& record, const QString& keyText, RowVersion readVersion,
                                    const SaveGuard& guard, bool stamped) {
  const QString key = trimControlAndBlanks(keyText);
  if (key.isEmpty()) return insertNew(record, guard, stamped);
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
    giveIdentityOnce();
    const QString identity = stamped || !guard.database.isEmpty() ? currentIdentity() : QString();
    if (!guard.database.isEmpty() && identity != guard.database) {
      // Another database than the one the row was read from: whatever row has
      // this key here is not the one read, whatever its version.
      const std::optional<RowStamp> stamp = readStamp(serialNo);
      outcome.status = stamp ? SaveOutcome::Status::Changed : SaveOutcome::Status::MissingKey;
      if (stamp) outcome.changedAt = stamp->savedAt();
      return outcome;
    }
    Transaction transaction(m_database);
    const bool written = updateRow(record, serialNo, readVersion);
    qint64 transactionId = 0;
    std::optional<RowStamp> stamp = readStamp(serialNo, &transactionId);
    if (!written) {
      // Gone, or written by someone else since it was read: nothing is written.
      transaction.rollback();
      outcome.status = stamp ? SaveOutcome::Status::Changed : SaveOutcome::Status::MissingKey;
      if (stamp) outcome.changedAt = stamp->savedAt();
      return outcome;
    }
    if (!stamp) throw OndrevelError(QStringLiteral("保存的记录读不回来，唯一编号 = [%1]").arg(serialNo));
    m_submissionKeys->keep(serialNo, record, false);
    if (stamped) {
      stamp->database = identity;
      stamp->digest = contentDigest(storedForm(record));
    }
    if (guard.beforeCommit) guard.beforeCommit(*stamp);
    outcome.serialNo = serialNo;
    outcome.version = stamp->version;
    if (stamped) outcome.stamp = *stamp;
    return committed(transaction, transactionId, outcome);
  } catch (const std::exception& error) {
    return failedSave(error);
  }
}

bool RegisterStore::remove(int serialNo) {
  giveIdentityOnce();
  Transaction transaction(m_database);
  Statement& remove = prepared(m_delete, deleteStatement);
  const auto done = qScopeGuard([&] { remove.finish(); });
  remove.bind(QStringLiteral(":SerialNo"), serialNo);
  remove.execute();
  const bool removed = remove.rowsAffected() > 0;
  remove.finish();
  transaction.commit();
  return removed;
}

RegisterStore::Selection::Selection(Database& database, const SearchConditions& conditions)
    : Selection(database, conditions, Reader::AsksMeanwhile) {}

RegisterStore::Selection::Selection(Database& database, const SearchConditions& conditions, Reader reader) {
  const BoundStatement search =
      buildSearchStatement(conditions, database.dialect(), columnList() + QStringLiteral(", SerialNo"),
                           SearchOrder::ByKey);
  m_rows = database.statement(search.text);
  m_rows->readManyRows();
  if (reader == Reader::AsksNothingElse) m_rows->readAhead();
  for (const auto& [placeholder, value] : search.values) m_rows->bind(placeholder, value);
  m_rows->execute();
}

RegisterStore::Selection::~Selection() = default;

std::optional<std::pair<int, ApplicationRecord>> RegisterStore::Selection::next() {
  if (!m_rows->next()) return std::nullopt;
  return std::make_pair(int(m_rows->integer(kFieldCount)), RegisterStore::recordFrom(*m_rows));
}

}  // namespace ondrevel
