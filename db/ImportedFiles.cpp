#include "db/ImportedFiles.h"

#include <QScopeGuard>
#include <QVariant>

#include "db/Database.h"
#include "db/Schema.h"
#include "db/SqliteStatement.h"
#include "platform/Errors.h"
#include "platform/Sha256.h"

namespace ondrevel {
namespace {

const QString kTable = QStringLiteral("ImportedFile");

// 1 for the import that holds its content, NULL for every other one. NULLs never
// collide in a unique index on SQLite and PostgreSQL, so one index on (Digest,
// Claimed) both finds a digest's imports and lets one of them hold it; SQL
// Server counts NULLs as equal and gets a filtered index of the claims instead.
QString claimColumn(DbEngine engine) {
  return engine == DbEngine::SqlServer
             ? QStringLiteral("Claimed SMALLINT NULL CONSTRAINT CK_ImportedFile_Claimed CHECK (Claimed = 1)")
             : QStringLiteral("Claimed SMALLINT CHECK (Claimed = 1)");
}

QStringList claimIndexes(DbEngine engine) {
  if (engine == DbEngine::SqlServer)
    return {QStringLiteral("CREATE INDEX ImportedFile_Digest ON ImportedFile (Digest)"),
            QStringLiteral("CREATE UNIQUE INDEX ImportedFile_Claim ON ImportedFile (Digest) WHERE Claimed = 1")};
  return {QStringLiteral("CREATE UNIQUE INDEX ImportedFile_Claim ON ImportedFile (Digest, Claimed)")};
}

// Whether the table has its claim column, from the engine's own catalogue.
QString claimColumnCountStatement(DbEngine engine) {
  switch (engine) {
    case DbEngine::Sqlite:
      return QStringLiteral("select count(*) from pragma_table_info('ImportedFile') where name = 'Claimed' collate nocase");
    case DbEngine::PostgreSql:
      return QStringLiteral(
          "select count(*) from pg_attribute where attrelid = to_regclass('importedfile') and attname = 'claimed' "
          "and not attisdropped");
    case DbEngine::SqlServer:
      return QStringLiteral("select count(*) from sys.columns where object_id = OBJECT_ID('ImportedFile') and name = 'Claimed'");
  }
  return {};
}

const QString kFind = QStringLiteral(
    "select f.SerialNo from ImportedFile f join Register r on r.SerialNo = f.SerialNo "
    "where f.Digest = :Digest order by f.SerialNo desc");

// Writes the claim unless another import holds the content. On the servers the
// new row comes back only when it was written; the local engine counts the row
// (a returned row would cost it a buffer of its own on every file). SQL Server has
// no "on conflict": its test holds a key-range lock on the digest to the end of
// the transaction, and the unique index stays the guard behind it.
QString claimStatement(DbEngine engine) {
  const QString insert = QStringLiteral("insert into ImportedFile (Digest, FileName, SerialNo, Claimed) ");
  switch (engine) {
    case DbEngine::Sqlite:
      return insert + QStringLiteral("values (:Digest, :FileName, :SerialNo, 1) on conflict do nothing");
    case DbEngine::PostgreSql:
      return insert + QStringLiteral("values (:Digest, :FileName, :SerialNo, 1) on conflict do nothing returning SerialNo");
    case DbEngine::SqlServer:
      return insert + QStringLiteral(
                          "output inserted.SerialNo select :Digest, :FileName, :SerialNo, 1 where not exists "
                          "(select 1 from ImportedFile with (updlock, holdlock) where Digest = :Held and Claimed = 1)");
  }
  return {};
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

QStringList ImportedFiles::schemaStatements(DbEngine engine) {
  const QString name = engine == DbEngine::SqlServer ? QStringLiteral("NVARCHAR(MAX)") : QStringLiteral("TEXT");
  return QStringList{QStringLiteral("CREATE TABLE ImportedFile (Digest VARCHAR(64) NOT NULL, FileName %1 NOT NULL, "
                                    "SerialNo INTEGER NOT NULL, ImportedAt %2, %3)")
                         .arg(name, timestampColumnType(engine), claimColumn(engine))} +
         claimIndexes(engine);
}

QStringList ImportedFiles::upgradeStatements(DbEngine engine) {
  QStringList statements{
      QStringLiteral("ALTER TABLE ImportedFile ADD ") +
          (engine == DbEngine::SqlServer ? QString() : QStringLiteral("COLUMN ")) + claimColumn(engine),
      // The latest import of each content that still has its application, as find() names it.
      QStringLiteral("UPDATE ImportedFile SET Claimed = 1 WHERE SerialNo = (SELECT max(f.SerialNo) FROM ImportedFile f "
                     "JOIN Register r ON r.SerialNo = f.SerialNo WHERE f.Digest = ImportedFile.Digest)")};
  if (engine == DbEngine::SqlServer) {
    statements << claimIndexes(engine).mid(1);  // the digest's index is there already
  } else {
    statements << claimIndexes(engine);
    // The claim's index finds a digest's rows as well.
    statements << QStringLiteral("DROP INDEX IF EXISTS ImportedFile_Digest");
  }
  return statements;
}

QString ImportedFiles::digestOf(const QByteArray& content) {
  return QString::fromLatin1(sha256(content).toHex());
}

bool ImportedFiles::hasClaims() {
  QSqlQuery query(m_database.connection());
  query.setForwardOnly(true);
  m_database.prepare(query, claimColumnCountStatement(m_database.engine()));
  m_database.exec(query);
  return m_database.next(query) && query.value(0).toInt() > 0;
}

void ImportedFiles::ensureTable() {
  if (m_database.hasTable(kTable)) {
    if (hasClaims()) return;
    try {
      Transaction transaction(m_database);
      for (const QString& statement : upgradeStatements(m_database.engine())) m_database.exec(statement);
      transaction.commit();
    } catch (const std::exception& error) {
      // Two runs may upgrade at once: the one that lost finds the work done.
      if (hasClaims()) return;
      throw OndrevelError(QStringLiteral("导入记录表 ImportedFile 需要升级，升级不成功：%1").arg(messageOf(error)));
    }
    return;
  }
  try {
    Transaction transaction(m_database);
    for (const QString& statement : schemaStatements(m_database.engine())) m_database.exec(statement);
    transaction.commit();
  } catch (const std::exception& error) {
    // Another run may have made it meanwhile.
    if (m_database.hasTable(kTable)) return;
    throw OndrevelError(QStringLiteral("数据库中没有导入记录表 ImportedFile，也无法建立：%1").arg(messageOf(error)));
  }
}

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
                                                               [] { return claimStatement(DbEngine::Sqlite); });
    const auto done = qScopeGuard([&] { statement.reset(); });
    statement.bind(QStringLiteral(":Digest"), digest);
    statement.bind(QStringLiteral(":FileName"), fileName);
    statement.bind(QStringLiteral(":SerialNo"), serialNo);
    statement.next();
    return statement.changes() > 0;
  }
  QSqlQuery& query = m_database.preparedOnce(m_claim, claimStatement(m_database.engine()));
  const auto done = qScopeGuard([&] { query.finish(); });
  query.bindValue(QStringLiteral(":Digest"), digest);
  query.bindValue(QStringLiteral(":FileName"), fileName);
  query.bindValue(QStringLiteral(":SerialNo"), serialNo);
  if (m_database.engine() == DbEngine::SqlServer) query.bindValue(QStringLiteral(":Held"), digest);
  m_database.exec(query);
  if (m_database.engine() == DbEngine::Sqlite) return query.numRowsAffected() > 0;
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
