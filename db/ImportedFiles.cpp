/*
 * Remembers which file contents were imported and under which serial number, so that a repeat is
 * recognized by its SHA-256 digest even under another file name. The table must exist before find
 * or record runs, which ensureTable sees to. Those two keep their statements prepared between
 * calls, on SqliteStatement where it is available and on Qt's query otherwise.
 */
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

}  // namespace

// The kept statements belong to this connection, so this object must be destroyed before the
// Database.
ImportedFiles::ImportedFiles(Database& database) : m_database(database) {}

QStringList ImportedFiles::schemaStatements(DbEngine engine) {
  const QString name = engine == DbEngine::SqlServer ? QStringLiteral("NVARCHAR(MAX)") : QStringLiteral("TEXT");
  return {QStringLiteral("CREATE TABLE ImportedFile (Digest VARCHAR(64) NOT NULL, FileName %1 NOT NULL, "
                         "SerialNo INTEGER NOT NULL, ImportedAt %2)")
              .arg(name, timestampColumnType(engine)),
          QStringLiteral("CREATE INDEX ImportedFile_Digest ON ImportedFile (Digest)")};
}

QString ImportedFiles::digestOf(const QByteArray& content) {
  // The 32 digest bytes become 64 hex digits, the width of the Digest column.
  return QString::fromLatin1(sha256(content).toHex());
}

void ImportedFiles::ensureTable() {
  if (m_database.hasTable(kTable)) return;
  try {
    // Table and index are made in one transaction, so a failed index leaves no table without it.
    m_database.beginTransaction();
    for (const QString& statement : schemaStatements(m_database.engine())) m_database.exec(statement);
    m_database.commit();
  } catch (const std::exception& error) {
    // Rolling back comes first: PostgreSQL refuses further queries, hasTable's included, in a
    // failed transaction.
    m_database.rollback();
    // Another run may have made it meanwhile.
    if (m_database.hasTable(kTable)) return;
    throw OndrevelError(QStringLiteral("数据库中没有导入记录表 ImportedFile，也无法建立：%1").arg(messageOf(error)));
  }
}

namespace {

// The join skips imports whose Register row is gone; of several matches the highest serial number
// comes first, and find reads only that one.
const QString kFind = QStringLiteral(
    "select f.SerialNo from ImportedFile f join Register r on r.SerialNo = f.SerialNo "
    "where f.Digest = :Digest order by f.SerialNo desc");
const QString kRecord =
    QStringLiteral("insert into ImportedFile (Digest, FileName, SerialNo) values (:Digest, :FileName, :SerialNo)");

}  // namespace

ImportedFiles::~ImportedFiles() = default;

std::optional<int> ImportedFiles::find(const QString& digest) {
  if (SqliteStatement::available(m_database)) {
    // Once per file of a batch: Qt's driver would set up its result record again each time.
    SqliteStatement& statement = SqliteStatement::preparedOnce(m_nativeFind, m_database, [] { return kFind; });
    // Runs on an early return or an exception too, so the kept statement is ready for the next
    // call.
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

// The index on Digest is not unique, so recording the same content again adds another row.
void ImportedFiles::record(const QString& digest, const QString& fileName, int serialNo) {
  if (SqliteStatement::available(m_database)) {
    SqliteStatement& statement = SqliteStatement::preparedOnce(m_nativeRecord, m_database, [] { return kRecord; });
    const auto done = qScopeGuard([&] { statement.reset(); });
    statement.bind(QStringLiteral(":Digest"), digest);
    statement.bind(QStringLiteral(":FileName"), fileName);
    statement.bind(QStringLiteral(":SerialNo"), serialNo);
    // An insert yields no row; this step is what runs it.
    statement.next();
    return;
  }
  QSqlQuery& query = m_database.preparedOnce(m_record, kRecord);
  const auto done = qScopeGuard([&] { query.finish(); });
  query.bindValue(QStringLiteral(":Digest"), digest);
  query.bindValue(QStringLiteral(":FileName"), fileName);
  query.bindValue(QStringLiteral(":SerialNo"), serialNo);
  m_database.exec(query);
}

}  // namespace ondrevel
