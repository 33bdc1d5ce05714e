#pragma once
#include <QString>
#include <QStringList>

namespace ondrevel {

class Database;
class SqlDialect;

// Every database of the program carries an identity of its own: a random text
// given to it when it is made, kept in its one-row table DatabaseIdentity. Keys
// are only unique within one database, so whoever keeps a key outside the
// database (the window's recovery copy) keeps this identity beside it and
// applies the key again only to a database with the same identity. A database
// made anew, a server database dropped and made again, or another enterprise's
// database has another identity; a copy of the file carries the same one (and
// the row's own stamps tell the two apart from there). A database made before
// identities gets one with its first write (ensureDatabaseIdentity).
inline const QString kDatabaseIdentityTable = QStringLiteral("DatabaseIdentity");

// The statement that makes the table where it does not exist yet. The table
// holds at most one row: its key may only be 1.
QString databaseIdentityTableStatement(const SqlDialect& dialect);

// A new random identity.
QString newDatabaseIdentity();

// Gives the database `identity` unless it has one already, inside the caller's
// transaction (which must be open). Throws OndrevelError.
void giveDatabaseIdentity(Database& database, const QString& identity);

// The database's identity; empty when it has none (a database made before
// identities, never written since). Throws OndrevelError when it cannot be read.
QString readDatabaseIdentity(Database& database);

// The database's identity, given to it first in a transaction of its own when it
// has none yet. Two programs doing this at once end with the same identity.
// Throws OndrevelError (for instance a user without the right to create tables).
QString ensureDatabaseIdentity(Database& database);

}  // namespace ondrevel
