#include "db/ImportedFiles.h"

#include <QScopeGuard>
#include <QVariant>

#include "db/Database.h"
#include "db/SchemaUpgrade.h"
#include "platform/Errors.h"
#include "platform/Sha256.h"

namespace ondrevel {
namespace {

const QString kTable = QStringLiteral("ImportedFile");

// 1 for the import that holds its content, NULL for every other one. NULLs never
// collide in a unique index on SQLite and PostgreSQL, so one index on (Digest,
// Claimed) both finds a digest's imports and lets one of them hold it; SQL
// Server counts NULLs as equal and gets a filtered index of the claims instead
// (SqlDialect::uniqueMarkIndexes).
QString claimColumn(const SqlDialect& dialect) {
  return dialect.checkedColumn(kTable, QStringLiteral("Claimed"), QStringLiteral("Claimed = 1"));
}

QStringList claimIndexes(const SqlDialect& dialect, bool withDigestIndex) {
  return dialect.uniqueMarkIndexes(QStringLiteral("ImportedFile_Claim"), kTable, QStringLiteral("Digest"),
                                   QStringLiteral("Claimed"), withDigestIndex);
}

const QString kFind = QStringLiteral(
    "select f.SerialNo from ImportedFile f join Register r on r.SerialNo = f.SerialNo "
    "where f.Digest = :Digest order by f.SerialNo desc");

// Writes the claim unless another import holds the content (SqlDialect::claimStatement).
QString claimStatement(const SqlDialect& dialect) {
  return dialect.claimStatement(
      kTable, {QStringLiteral("Digest"), QStringLiteral("FileName"), QStringLiteral("SerialNo"), QStringLiteral("Claimed")},
      {QStringLiteral(":Digest"), QStringLiteral(":FileName"), QStringLiteral(":SerialNo"), QStringLiteral("1")},
      QStringLiteral("Digest"), QStringLiteral("Claimed"), QStringLiteral("SerialNo"));
}

const QString kRecordAgain =
    QStringLiteral("insert into ImportedFile (Digest, FileName, SerialNo) values (:Digest, :FileName, :SerialNo)");

// A claim whose application is gone no longer holds the content.
const QString kReleaseStale = QStringLiteral(
    "update ImportedFile set Claimed = null where Digest = :Digest and Claimed = 1 "
    "and not exists (select 1 from Register r where r.SerialNo = ImportedFile.SerialNo)");

}  // namespace

// The kept statements belong to this connection, so this object must be destroyed before the
// Database.
ImportedFiles::ImportedFiles(Database& database) : m_database(database) {}

ImportedFiles::~ImportedFiles() = default;

QStringList ImportedFiles::schemaStatements(const SqlDialect& dialect) {
  return QStringList{QStringLiteral("CREATE TABLE ImportedFile (Digest VARCHAR(64) NOT NULL, FileName %1 NOT NULL, "
                                    "SerialNo INTEGER NOT NULL, ImportedAt %2, %3)")
                         .arg(dialect.longTextType(), dialect.timestampType(), claimColumn(dialect))} +
         claimIndexes(dialect, true);
}

QStringList ImportedFiles::upgradeStatements(const SqlDialect& dialect) {
  return QStringList{dialect.addColumn(kTable, claimColumn(dialect)),
                     // The latest import of each content that still has its application, as find() names it.
                     QStringLiteral("UPDATE ImportedFile SET Claimed = 1 WHERE SerialNo = (SELECT max(f.SerialNo) "
                                    "FROM ImportedFile f JOIN Register r ON r.SerialNo = f.SerialNo "
                                    "WHERE f.Digest = ImportedFile.Digest)")} +
         // The digest's own index is there already; where the claim's index finds a
         // digest's rows as well, it goes.
         claimIndexes(dialect, false) + dialect.dropKeyIndexAfterMarks(kTable, QStringLiteral("Digest"));
}

QString ImportedFiles::digestOf(const QByteArray& content) {
  // The 32 digest bytes become 64 hex digits, the width of the Digest column.
  return QString::fromLatin1(sha256(content).toHex());
}

void ImportedFiles::ensureTable() { m_database.schema().bringUpToDate(SchemaUse::Import); }

// Once per file of a batch, each kept prepared: on the local file straight on
// the engine, where Qt's driver would set up its result record again each time.
std::optional<int> ImportedFiles::find(const QString& digest) {
  Statement& find = m_database.prepared(m_find, [] { return kFind; });
  const auto done = qScopeGuard([&] { find.finish(); });
  find.bind(QStringLiteral(":Digest"), digest);
  find.execute();
  if (!find.next()) return std::nullopt;
  return int(find.integer(0));
}

bool ImportedFiles::claim(const QString& digest, const QString& fileName, int serialNo) {
  if (insertClaim(digest, fileName, serialNo)) return true;
  // Held: by an import whose application was deleted since (then this one takes
  // the content over), or by a live one.
  return releaseStaleClaim(digest) && insertClaim(digest, fileName, serialNo);
}

bool ImportedFiles::insertClaim(const QString& digest, const QString& fileName, int serialNo) {
  const SqlDialect& dialect = m_database.dialect();
  Statement& claim = m_database.prepared(m_claim, [&] { return claimStatement(dialect); });
  const auto done = qScopeGuard([&] { claim.finish(); });
  for (const QString& placeholder : dialect.claimKeyPlaceholders(QStringLiteral(":Digest")))
    claim.bind(placeholder, digest);
  claim.bind(QStringLiteral(":FileName"), fileName);
  claim.bind(QStringLiteral(":SerialNo"), serialNo);
  claim.execute();
  return dialect.insertGivesKeyAsRow() ? claim.next() : claim.rowsAffected() > 0;
}

// Only after a claim was refused, so a batch of new files never runs it. On a
// server, a transaction releasing the same claim at that moment makes this one
// wait for it and then find nothing left to release.
bool ImportedFiles::releaseStaleClaim(const QString& digest) {
  Statement& release = m_database.prepared(m_release, [] { return kReleaseStale; });
  const auto done = qScopeGuard([&] { release.finish(); });
  release.bind(QStringLiteral(":Digest"), digest);
  release.execute();
  return release.rowsAffected() > 0;
}

void ImportedFiles::recordAgain(const QString& digest, const QString& fileName, int serialNo) {
  Statement& record = m_database.prepared(m_record, [] { return kRecordAgain; });
  const auto done = qScopeGuard([&] { record.finish(); });
  record.bind(QStringLiteral(":Digest"), digest);
  record.bind(QStringLiteral(":FileName"), fileName);
  record.bind(QStringLiteral(":SerialNo"), serialNo);
  record.execute();
}

}  // namespace ondrevel
