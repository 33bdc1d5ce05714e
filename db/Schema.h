#pragma once
#include <QString>
#include <QStringList>

#include "db/ConnectionSettings.h"

namespace ondrevel {

class Database;
class SqlDialect;

// The statements that create the Register table (with its key that is never
// reused, WriteDate set on insert, RegDate and the row version on every write),
// its search indexes, the lookup tables, the record of imported files and the
// database's identity, and record the schema version, for one engine.
QStringList schemaStatements(const SqlDialect& dialect);

// The type of a column that the database stamps with the time a row is inserted.
QString timestampColumnType(DbEngine engine);

// Creates the schema and fills the lookup tables, in one transaction.
// Throws OndrevelError when anything fails (nothing is left half-made).
void createSchema(Database& database);

// Creates a new local database file at `path` (folders included). Refuses an
// existing file; builds the database under a temporary name and moves it into
// place only when complete. Throws OndrevelError.
void createLocalDatabase(const QString& path);

}  // namespace ondrevel
