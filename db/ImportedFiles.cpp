#include "db/ImportedFiles.h"

#include <QScopeGuard>
#include <QVariant>

#include "db/Database.h"
#include "db/Schema.h"
#include "platform/Errors.h"
#include "platform/Sha256.h"

namespace ondrevel {
namespace {

const QString kTable = QStringLiteral("ImportedFile");

}  // namespace

ImportedFiles::ImportedFiles(Database& database) : m_database(database) {}

QStringList ImportedFiles::schemaStatements(DbEngine engine) {
  const QString name = engine == DbEngine::SqlServer ? QStringLiteral("NVARCHAR(MAX)") : QStringLiteral("TEXT");
  return {QStringLiteral("CREATE TABLE ImportedFile (Digest VARCHAR(64) NOT NULL, FileName %1 NOT NULL, "
                         "SerialNo INTEGER NOT NULL, ImportedAt %2)")
              .arg(name, timestampColumnType(engine)),
          QStringLiteral("CREATE INDEX ImportedFile_Digest ON ImportedFile (Digest)")};
}

QString ImportedFiles::digestOf(const QByteArray& content) {
  return QString::fromLatin1(sha256(content).toHex());
}

void ImportedFiles::ensureTable() {
  if (m_database.hasTable(kTable)) return;
  try {
    m_database.beginTransaction();
    for (const QString& statement : schemaStatements(m_database.engine())) m_database.exec(statement);
    m_database.commit();
  } catch (const std::exception& error) {
    m_database.rollback();
    // Another run may have made it meanwhile.
    if (m_database.hasTable(kTable)) return;
    throw OndrevelError(QStringLiteral("数据库中没有导入记录表 ImportedFile，也无法建立：%1").arg(messageOf(error)));
  }
}

std::optional<int> ImportedFiles::find(const QString& digest) {
  QSqlQuery& query = m_database.preparedOnce(m_find,
                                QStringLiteral("select f.SerialNo from ImportedFile f join Register r on "
                                               "r.SerialNo = f.SerialNo where f.Digest = :Digest "
                                               "order by f.SerialNo desc"));
  const auto done = qScopeGuard([&] { query.finish(); });
  query.bindValue(QStringLiteral(":Digest"), digest);
  m_database.exec(query);
  if (!m_database.next(query)) return std::nullopt;
  return query.value(0).toInt();
}

void ImportedFiles::record(const QString& digest, const QString& fileName, int serialNo) {
  QSqlQuery& query = m_database.preparedOnce(m_record,
                                QStringLiteral("insert into ImportedFile (Digest, FileName, SerialNo) "
                                               "values (:Digest, :FileName, :SerialNo)"));
  const auto done = qScopeGuard([&] { query.finish(); });
  query.bindValue(QStringLiteral(":Digest"), digest);
  query.bindValue(QStringLiteral(":FileName"), fileName);
  query.bindValue(QStringLiteral(":SerialNo"), serialNo);
  m_database.exec(query);
}

}  // namespace ondrevel
