/*
 * Names the search's two indexes on Register once, so that the statements creating them and the
 * checks for them, which go by name, cannot drift apart.
 */
#include "db/SearchIndexes.h"

#include "db/Database.h"
#include "db/SqlDialect.h"

namespace ondrevel {
namespace {

const QString kTable = QStringLiteral("Register");
const QString kDateIndex = QStringLiteral("Register_RegisterDate");
const QString kNumberIndex = QStringLiteral("Register_SerialNumber");

QStringList dateIndex() { return {QStringLiteral("CREATE INDEX %1 ON %2 (RegisterDate)").arg(kDateIndex, kTable)}; }

QStringList numberIndex(const SqlDialect& dialect) {
  return dialect.textKeyIndex(kNumberIndex, kTable, QStringLiteral("SerialNumber"), QStringLiteral("SerialNumberKey"));
}

}  // namespace

QStringList searchIndexStatements(const SqlDialect& dialect) { return dateIndex() + numberIndex(dialect); }

bool hasSearchIndexes(Database& database) {
  // One index alone leaves the upgrade step undone, so it runs again for the other.
  return database.hasIndex(kTable, kDateIndex) && database.hasIndex(kTable, kNumberIndex);
}

QStringList missingSearchIndexStatements(Database& database) {
  QStringList statements;
  // Each is checked by itself, as CREATE INDEX fails on a name already taken: with only
  // Register_RegisterDate there, just the number's statements are returned.
  if (!database.hasIndex(kTable, kDateIndex)) statements << dateIndex();
  if (!database.hasIndex(kTable, kNumberIndex)) statements << numberIndex(database.dialect());
  return statements;
}

}  // namespace ondrevel
