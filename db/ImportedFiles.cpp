#include "db/ImportedFiles.h"

#include <QScopeGuard>
#include <QVariant>

#include "db/Database.h"
#include "db/SchemaUpgrade.h"
#include "db/SqliteStatement.h"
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
  return QString::fromLatin1(sha256(content).toHex());
}

void ImportedFiles::ensureTable() { m_database.schema().bringUpToDate(SchemaUse::Import); }

std::optional<int> ImportedFiles::find(const QString& digest) {
  if (SqliteStatement::available(m_database)) {
    // Once per file of a batch: Qt's driver would set up its result record again each time.
    SqliteStatement& statement = SqliteStatement::preparedOnce(m_nativeFind, m_database, [] { return kFind; });
    const auto done = qScopeGuard([&] { statement.reset(); });
    statement.bind(QStringLiteral(":Digest"), digest);
    if (!statement.next()) return std::nullopt;
    return int(statement.value(0).toLongLong());
  }
  QSqlQuery& query = m_database.preparedOnce(m_find, kFind);
  const auto done = qScopeGuard([&] { query.finish(); });
  query.bindValue(QStringLiteral(":Digest"), digest);
  m_database.exec(query);
  if (!m_database.next(query)) return std::nullopt;
  return query.value(0).toInt();
}

bool ImportedFiles::claim(const QString& digest, const QString& fileName, int serialNo) {
  if (insertClaim(digest, fileName, serialNo)) return true;
  // Held: by an import whose application was deleted since (then this one takes
  // the content over), or by a live one.
  return releaseStaleClaim(digest) && insertClaim(digest, fileName, serialNo);
}

bool ImportedFiles::insertClaim(const QString& digest, const QString& fileName, int serialNo) {
  if (SqliteStatement::available(m_database)) {
    SqliteStatement& statement = SqliteStatement::preparedOnce(m_nativeClaim, m_database,
                                                               [&] { return claimStatement(m_database.dialect()); });
    const auto done = qScopeGuard([&] { statement.reset(); });
    statement.bind(QStringLiteral(":Digest"), digest);
    statement.bind(QStringLiteral(":FileName"), fileName);
    statement.bind(QStringLiteral(":SerialNo"), serialNo);
    statement.next();
    return statement.changes() > 0;
  }
  const SqlDialect& dialect = m_database.dialect();
  QSqlQuery& query = m_database.preparedOnce(m_claim, claimStatement(dialect));
  const auto done = qScopeGuard([&] { query.finish(); });
  for (const QString& placeholder : dialect.claimKeyPlaceholders(QStringLiteral(":Digest")))
    query.bindValue(placeholder, digest);
  query.bindValue(QStringLiteral(":FileName"), fileName);
  query.bindValue(QStringLiteral(":SerialNo"), serialNo);
  m_database.exec(query);
  if (!dialect.insertGivesKeyAsRow()) return query.numRowsAffected() > 0;
  return m_database.next(query);
}

// Only after a claim was refused, so a batch of new files never runs it. On a
// server, a transaction releasing the same claim at that moment makes this one
// wait for it and then find nothing left to release.
bool ImportedFiles::releaseStaleClaim(const QString& digest) {
  QSqlQuery& query = m_database.preparedOnce(m_release, kReleaseStale);
  const auto done = qScopeGuard([&] { query.finish(); });
  query.bindValue(QStringLiteral(":Digest"), digest);
  m_database.exec(query);
  return query.numRowsAffected() > 0;
}

void ImportedFiles::recordAgain(const QString& digest, const QString& fileName, int serialNo) {
  QSqlQuery& query = m_database.preparedOnce(m_record, kRecordAgain);
  const auto done = qScopeGuard([&] { query.finish(); });
  query.bindValue(QStringLiteral(":Digest"), digest);
  query.bindValue(QStringLiteral(":FileName"), fileName);
  query.bindValue(QStringLiteral(":SerialNo"), serialNo);
  m_database.exec(query);
}

}  // namespace ondrevel
