#pragma once
#include <QStringList>

namespace ondrevel {

class Database;
class SqlDialect;

// The indexes by which the search finds its rows on every engine: the
// acceptance date (Register_RegisterDate) and the acceptance number
// (Register_SerialNumber, in the form SqlDialect::textKeyIndex gives, which a
// long imported value cannot break).
QStringList searchIndexStatements(const SqlDialect& dialect);
// Whether the database has both.
bool hasSearchIndexes(Database& database);
// The statements that make those it lacks.
QStringList missingSearchIndexStatements(Database& database);

}  // namespace ondrevel
