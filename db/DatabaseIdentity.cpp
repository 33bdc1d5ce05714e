#include "db/DatabaseIdentity.h"

#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include "db/Database.h"
#include "db/Schema.h"
#include "platform/Errors.h"

namespace ondrevel {
namespace {

// Only once, whoever gives it: the row's key may only be 1, and a second insert
// of it does nothing.
QString insertStatement(DbEngine engine) {
  switch (engine) {
    case DbEngine::Sqlite:
      return QStringLiteral("INSERT OR IGNORE INTO DatabaseIdentity (OnlyRow, DatabaseId) VALUES (1, :DatabaseId)");
    case DbEngine::PostgreSql:
      return QStringLiteral(
          "INSERT INTO DatabaseIdentity (OnlyRow, DatabaseId) VALUES (1, :DatabaseId) ON CONFLICT (OnlyRow) DO "
          "NOTHING");
    case DbEngine::SqlServer:
      return QStringLiteral(
          "INSERT INTO DatabaseIdentity (OnlyRow, DatabaseId) SELECT 1, :DatabaseId WHERE NOT EXISTS "
          "(SELECT 1 FROM DatabaseIdentity WITH (UPDLOCK, HOLDLOCK) WHERE OnlyRow = 1)");
  }
  return {};
}

}  // namespace

QString databaseIdentityTableStatement(DbEngine engine) {
  const QString columns =
      QStringLiteral(
          "(OnlyRow INTEGER NOT NULL PRIMARY KEY CHECK (OnlyRow = 1), DatabaseId %1 NOT NULL, "
          "CreatedAt %2)")
          .arg(engine == DbEngine::SqlServer ? QStringLiteral("NVARCHAR(64)") : QStringLiteral("VARCHAR(64)"),
               timestampColumnType(engine));
  if (engine == DbEngine::SqlServer)
    return QStringLiteral("IF OBJECT_ID(N'DatabaseIdentity', N'U') IS NULL CREATE TABLE DatabaseIdentity ") + columns;
  return QStringLiteral("CREATE TABLE IF NOT EXISTS DatabaseIdentity ") + columns;
}

QString newDatabaseIdentity() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

void giveDatabaseIdentity(Database& database, const QString& identity) {
  QSqlQuery query(database.connection());
  database.prepare(query, insertStatement(database.engine()));
  query.bindValue(QStringLiteral(":DatabaseId"), identity);
  database.exec(query);
}

QString readDatabaseIdentity(Database& database) {
  if (!database.hasTable(kDatabaseIdentityTable)) return {};
  QSqlQuery query(database.connection());
  query.setForwardOnly(true);
  database.prepare(query, QStringLiteral("select DatabaseId from DatabaseIdentity where OnlyRow = 1"));
  database.exec(query);
  const QString identity = database.next(query) ? query.value(0).toString().trimmed() : QString();
  query.finish();
  return identity;
}

QString ensureDatabaseIdentity(Database& database) {
  QString identity = readDatabaseIdentity(database);
  if (!identity.isEmpty()) return identity;
  Transaction transaction(database);
  try {
    database.exec(databaseIdentityTableStatement(database.engine()));
    giveDatabaseIdentity(database, newDatabaseIdentity());
    transaction.commit();
  } catch (const std::exception& error) {
    transaction.rollback();
    // Two programs may do this at once: the one that lost finds it done.
    identity = readDatabaseIdentity(database);
    if (!identity.isEmpty()) return identity;
    throw OndrevelError(QStringLiteral("无法给数据库写入它的标识：") + messageOf(error));
  }
  identity = readDatabaseIdentity(database);
  if (identity.isEmpty()) throw OndrevelError(QStringLiteral("数据库的标识写入后读不回来"));
  return identity;
}

}  // namespace ondrevel
