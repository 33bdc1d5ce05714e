#pragma once
#include <QString>
#include <QStringList>

#include "db/ConnectionSettings.h"

namespace ondrevel {

class Database;

// Every row of Register carries a version: a counter that the database itself
// raises on every update of the row, whoever makes it (this program, the
// companion, another computer, a hand-written statement). A writer that read
// version N changes the row only "where RowVersion = N", so a change made since
// it read the row is never overwritten unseen. Kept by the database rather than
// compared on RegDate: RegDate has whole seconds, and two saves in one second
// would look the same.
inline const QString kRowVersionColumn = QStringLiteral("RowVersion");
// What a new row starts with, and what every row of a table made before
// versions counts as (the upgrade gives them all this value).
inline constexpr qint64 kFirstRowVersion = 1;

// The column's definition in CREATE TABLE Register.
QString rowVersionColumn(DbEngine engine);

// The type of Register's single-line text columns. The servers take any length:
// an import applies no length limits and the local file keeps whatever it is
// given, so a server must not refuse what the local database holds. SQLite
// enforces no declared length; the input limit stays there as a note.
QString registerTextType(DbEngine engine, int inputLimit);

// Whether Register's acceptance number gets a search index: not on the servers,
// whose B-tree keys have a size limit (about 2.7 kB on PostgreSQL; none at all
// for NVARCHAR(MAX) on SQL Server) that a long imported value would break.
bool indexesAcceptanceNumber(DbEngine engine);

// The triggers of Register: RegDate and RowVersion on every update, and on
// PostgreSQL the key generator kept ahead of keys inserted explicitly (SQLite's
// AUTOINCREMENT and SQL Server's IDENTITY keep themselves ahead).
QStringList registerTriggers(DbEngine engine);

// Whether the Register table has its version column. Throws OndrevelError when
// the table cannot be read at all.
bool hasRowVersion(Database& database);

// Brings a Register table made by an earlier version of the program to today's
// form: addRowVersion(), then the indexes of the parties' names (PartyLookup.h),
// which a user without the right to create them goes without. Throws what
// addRowVersion() throws.
void upgradeRegister(Database& database);

// In one transaction: the version column (every existing row at
// kFirstRowVersion) and its trigger; on the servers text columns of unbounded
// length (an import applies no length limits, and the local file keeps any
// length) and the key generator moved past every existing key. Nothing happens
// when another program has done it meanwhile. Throws OndrevelError with the
// database's reason (for instance a user without the right to alter tables).
void addRowVersion(Database& database);

}  // namespace ondrevel
