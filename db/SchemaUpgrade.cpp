#include "db/SchemaUpgrade.h"

#include <QSqlQuery>
#include <QVariant>

#include "db/Database.h"
#include "db/DatabaseIdentity.h"
#include "db/ImportedFiles.h"
#include "db/PartyLookup.h"
#include "db/RegisterVersioning.h"
#include "db/Statement.h"
#include "db/SubmissionKeys.h"
#include "db/SearchIndexes.h"
#include "platform/Errors.h"

namespace ondrevel {
namespace {

constexpr unsigned bit(int version) { return 1u << version; }

const QString kVersionTable = QStringLiteral("SchemaVersion");

}  // namespace

// One step: what shows it done, what does it, who cannot go without it, and how
// its failure is worded.
struct SchemaUpgrade::Step {
  SchemaStep step;
  bool (*done)(Database&);
  void (*run)(Database&);
  bool (*neededFor)(SchemaUse);
  const char* failure;  // UTF-8; the database's reason follows it
};

namespace {

void execAll(Database& database, const QStringList& statements) {
  for (const QString& statement : statements) database.exec(statement);
}

// The steps in order. Each is done in one transaction; what shows it done is
// looked at again when it fails, as another program may have done it meanwhile.
const SchemaUpgrade::Step kSteps[] = {
    {SchemaStep::RowVersions, [](Database& db) { return hasRowVersion(db); },
     [](Database& db) { execAll(db, rowVersionUpgrade(db.dialect())); },
     [](SchemaUse use) { return use == SchemaUse::Save; }, "申报资料表需要升级（增加行版本列），升级不成功："},
    {SchemaStep::ImportRecord, [](Database& db) { return db.hasTable(QStringLiteral("ImportedFile")); },
     [](Database& db) { execAll(db, ImportedFiles::schemaStatements(db.dialect())); },
     [](SchemaUse use) { return use == SchemaUse::Import; }, "数据库中没有导入记录表 ImportedFile，也无法建立："},
    {SchemaStep::ImportClaims,
     [](Database& db) { return db.hasColumn(QStringLiteral("ImportedFile"), QStringLiteral("Claimed")).value_or(false); },
     [](Database& db) { execAll(db, ImportedFiles::upgradeStatements(db.dialect())); },
     [](SchemaUse use) { return use == SchemaUse::Import; }, "导入记录表 ImportedFile 需要升级，升级不成功："},
    // Whoever keeps keys outside the database asks for the identity itself
    // (ensureDatabaseIdentity): nothing here needs it.
    {SchemaStep::Identity, [](Database& db) { return !readDatabaseIdentity(db).isEmpty(); },
     [](Database& db) {
       db.exec(databaseIdentityTableStatement(db.dialect()));
       giveDatabaseIdentity(db, newDatabaseIdentity());
     },
     [](SchemaUse) { return false; }, "无法给数据库写入它的标识："},
    // Saving never waits for an index: without one (a user who may not create
    // it) the look-up of earlier parties reads the table instead.
    {SchemaStep::PartyIndexes, [](Database& db) { return hasPartyIndexes(db); },
     [](Database& db) { execAll(db, partyIndexStatements(db.dialect())); }, [](SchemaUse) { return false; },
     "申报资料表需要升级（增加企业名称的索引），升级不成功："},
    // Nor for the keys of earlier applications: without them (the same user)
    // imports go on, naming no earlier application.
    {SchemaStep::SubmissionKeys, [](Database& db) { return db.hasTable(QStringLiteral("SubmissionKey")); },
     [](Database& db) { SubmissionKeys::addTable(db); }, [](SchemaUse) { return false; },
     "数据库中没有查找重复报送所需的表 SubmissionKey，也无法建立："},
    // Nor for these: without them the search reads the table.
    {SchemaStep::SearchIndexes, [](Database& db) { return hasSearchIndexes(db); },
     [](Database& db) { execAll(db, missingSearchIndexStatements(db)); }, [](SchemaUse) { return false; },
     "申报资料表需要升级（增加受理编号和受理日期的索引），升级不成功："},
};
static_assert(std::size(kSteps) == kSchemaVersion, "a step for every version");

}  // namespace

int SchemaUpgrade::recordedVersion() {
  const SqlDialect& dialect = m_database.dialect();
  if (m_unreadable || (dialect.keepsSchemaVersionInTable() && !m_database.hasTable(kVersionTable))) return 0;
  int version = 0;
  try {
    const std::unique_ptr<Statement> rows = m_database.statement(dialect.readSchemaVersion());
    rows->execute();
    version = rows->next() ? int(rows->integer(0)) : 0;
  } catch (const DatabaseError& error) {
    if (error.kind() == DatabaseError::Kind::ConnectionLost) throw;
    // A user who may not read it (a table made after the installation granted
    // its users theirs): the tables show what the database has all the same.
    m_unreadable = true;
    return 0;
  }
  noteRecorded(version);
  return version;
}

void SchemaUpgrade::noteRecorded(int version) {
  for (int v = 1; v <= std::min(version, kSchemaVersion); ++v) m_done |= bit(v);
}

bool SchemaUpgrade::has(SchemaStep step) {
  const int version = static_cast<int>(step);
  if (m_done & bit(version)) return true;
  if (recordedVersion() >= version) return true;
  return isDone(kSteps[version - 1]);
}

bool SchemaUpgrade::isDone(const Step& step) {
  if (!step.done(m_database)) return false;
  m_done |= bit(static_cast<int>(step.step));
  return true;
}

void SchemaUpgrade::run(const Step& step) {
  Transaction transaction(m_database);
  step.run(m_database);
  transaction.commit();
  m_done |= bit(static_cast<int>(step.step));
}

// A server's database records its version in a table of its own, made here
// for a database from before versions were recorded. A user who may not make
// it goes on without a record: each program then looks at the tables.
bool SchemaUpgrade::canRecord() {
  const SqlDialect& dialect = m_database.dialect();
  if (!dialect.keepsSchemaVersionInTable() || m_database.hasTable(kVersionTable)) return true;
  try {
    Transaction transaction(m_database);
    for (const QString& statement : dialect.schemaVersionTable()) m_database.exec(statement);
    transaction.commit();
    return true;
  } catch (const std::exception&) {
    return m_database.hasTable(kVersionTable);  // another program may have made it meanwhile
  }
}

// Never lowers what another program recorded meanwhile.
void SchemaUpgrade::record(int version) {
  if (m_unreadable) return;
  try {
    Transaction transaction(m_database);
    QSqlQuery query(m_database.connection());
    query.setForwardOnly(true);
    m_database.prepare(query, m_database.dialect().readSchemaVersion());
    m_database.exec(query);
    const int recorded = m_database.next(query) ? query.value(0).toInt() : 0;
    query.finish();
    if (recorded < version) m_database.exec(m_database.dialect().recordSchemaVersion(version));
    transaction.commit();
    noteRecorded(version);
  } catch (const std::exception&) {
    // Unrecorded, the steps are found done by the next program all the same.
  }
}

void SchemaUpgrade::bringUpToDate(SchemaUse use) {
  const int recorded = recordedVersion();
  if (recorded >= kSchemaVersion) return;
  bool recordable = true;
  bool versionTableChecked = false;
  int reached = recorded;  // every step up to this one is done
  for (const Step& step : kSteps) {
    const int version = static_cast<int>(step.step);
    if (version <= recorded) continue;
    const bool needed = step.neededFor(use);
    if (!isDone(step)) {
      // Gone without once already here, and still not needed.
      if ((m_failed & bit(version)) && !needed) continue;
      if (!versionTableChecked) {
        versionTableChecked = true;
        recordable = canRecord();
      }
      try {
        run(step);
      } catch (const std::exception& error) {
        // Two programs may do it at once: the one that lost finds it done.
        if (!isDone(step)) {
          m_failed |= bit(version);
          if (needed) throw OndrevelError(QString::fromUtf8(step.failure) + messageOf(error));
          continue;
        }
      }
    }
    if (reached == version - 1) reached = version;
  }
  if (reached > recorded && (versionTableChecked ? recordable : canRecord())) record(reached);
}

QStringList currentSchemaVersionStatements(const SqlDialect& dialect) {
  return dialect.schemaVersionTable() << dialect.recordSchemaVersion(kSchemaVersion);
}

}  // namespace ondrevel
