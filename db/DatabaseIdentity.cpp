/*
 * Reads a database's identity and, where there is none, creates the table and its row in one
 * transaction. ensureDatabaseIdentity() returns what a fresh read finds, not the text it
 * generated, because its insert may have yielded to a row another program wrote first.
 */
#include "db/DatabaseIdentity.h"

#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include "db/Database.h"
#include "platform/Errors.h"

namespace ondrevel {
namespace {

// Only once, whoever gives it: the row's key may only be 1, and a second insert
// of it does nothing.
QString insertStatement(const SqlDialect& dialect) {
  return dialect.insertOnce(kDatabaseIdentityTable, {QStringLiteral("OnlyRow"), QStringLiteral("DatabaseId")},
                            {QStringLiteral("1"), QStringLiteral(":DatabaseId")}, QStringLiteral("OnlyRow"),
                            QStringLiteral("1"));
}

}  // namespace

QString databaseIdentityTableStatement(const SqlDialect& dialect) {
  return dialect.createTableIfMissing(
      kDatabaseIdentityTable,
      QStringLiteral("(OnlyRow INTEGER NOT NULL PRIMARY KEY CHECK (OnlyRow = 1), DatabaseId %1 NOT NULL, "
                     "CreatedAt %2)")
          .arg(dialect.textType(64), dialect.timestampType()));
}

// Without braces the text has 36 characters, within the 64 asked for the DatabaseId column.
QString newDatabaseIdentity() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

void giveDatabaseIdentity(Database& database, const QString& identity) {
  QSqlQuery query(database.connection());
  database.prepare(query, insertStatement(database.dialect()));
  query.bindValue(QStringLiteral(":DatabaseId"), identity);
  database.exec(query);
}

QString readDatabaseIdentity(Database& database) {
  // A missing table counts as no identity: the select would fail on it, and
  // ensureDatabaseIdentity() would throw before it could make the table.
  if (!database.hasTable(kDatabaseIdentityTable)) return {};
  QSqlQuery query(database.connection());
  query.setForwardOnly(true);
  database.prepare(query, QStringLiteral("select DatabaseId from DatabaseIdentity where OnlyRow = 1"));
  database.exec(query);
  // No row and a blank value both come out empty, so callers need only test isEmpty().
  const QString identity = database.next(query) ? query.value(0).toString().trimmed() : QString();
  query.finish();
  return identity;
}

QString ensureDatabaseIdentity(Database& database) {
  QString identity = readDatabaseIdentity(database);
  if (!identity.isEmpty()) return identity;
  Transaction transaction(database);
  try {
    database.exec(databaseIdentityTableStatement(database.dialect()));
    giveDatabaseIdentity(database, newDatabaseIdentity());
    transaction.commit();
  } catch (const std::exception& error) {
    // Must come before the second read: PostgreSQL refuses further queries in a failed
    // transaction, and a lost session is replaced only outside one.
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
