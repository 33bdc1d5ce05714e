#pragma once
#include <QString>
#include <QStringList>

namespace ondrevel {

class Database;
class SqlDialect;

// Every row of Register carries a version: a counter that the database itself
// raises on every update of the row, whoever makes it (this program, the
// companion, another computer, a hand-written statement). A writer that read
// version N changes the row only "where RowVersion = N", so a change made since
// it read the row is never overwritten unseen. Kept by the database rather than
// compared on RegDate: RegDate has whole seconds, and two saves in one second
// would look the same. The column and the triggers that raise it are each
// engine's own (SqlDialect::rowVersionColumn, registerTriggers).
inline const QString kRowVersionColumn = QStringLiteral("RowVersion");
// What a new row starts with, and what every row of a table made before
// versions counts as (the upgrade gives them all this value).
inline constexpr qint64 kFirstRowVersion = 1;

// Whether the Register table has its version column. Throws OndrevelError when
// the table cannot be read at all.
bool hasRowVersion(Database& database);

// What brings a Register table made before versions to today's form, in one
// transaction (SqlDialect::rowVersionUpgrade): the version column (every
// existing row at kFirstRowVersion) and its trigger; on the servers text columns
// of unbounded length (an import applies no length limits, and the local file
// keeps any length) and the key generator moved past every existing key.
QStringList rowVersionUpgrade(const SqlDialect& dialect);

}  // namespace ondrevel
