/*
 * Tells whether Register has its version column, and lists the statements that bring an older
 * table up to it.
 */
#include "db/RegisterVersioning.h"

#include "db/Database.h"
#include "platform/Errors.h"
#include "record/FieldCatalogue.h"

namespace ondrevel {

bool hasRowVersion(Database& database) {
  const std::optional<bool> has = database.hasColumn(QStringLiteral("Register"), kRowVersionColumn);
  // No value means the columns could not be read, unlike false, which means a readable table
  // without the column.
  if (!has) {
    database.requireProgramTables();  // says plainly what the database is instead
    throw OndrevelError(QStringLiteral("无法读取 Register 表的列"));
  }
  return *has;
}

QStringList rowVersionUpgrade(const SqlDialect& dialect) {
  QStringList singleLine;
  for (const FieldDef& def : fieldCatalogue())
    if (def.isSingleLine()) singleLine << def.columnName();
  return dialect.rowVersionUpgrade(singleLine);
}

}  // namespace ondrevel
