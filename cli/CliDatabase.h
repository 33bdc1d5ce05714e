#pragma once
// The database a subcommand works on: the one the program's settings choose, or
// the local file named with --db, opened with a clear reason when it cannot be.
#include <memory>

#include "cli/CommandLine.h"
#include "db/Database.h"

namespace ondrevel::cli {

// The --db FILE and --verbose options of every subcommand that uses the database.
void addDatabaseOption(CommandLine& parser);

// Where the local database file of these settings is looked for: its name as
// given (relative to the working directory), or, when the launcher of an
// installed program names the user's data folder (ONDREVEL_DATA_FOLDER, an
// absolute path) and the name is relative, that name in the data folder, where
// the window keeps its database. A name given with --db is never moved.
QString localDatabasePath(const QString& path);

// Which database the settings name, as the user may look for it: a local file by
// its absolute path, a server by engine, host, port, database and user (never a
// password).
QString databaseDescription(const ConnectionSettings& settings);

// The database as the program chooses it (config.ini in the program folder; the
// local file dbs/EntDBS.db under the working directory, or the server), or the
// local file named by --db. A missing local file is refused with a hint rather
// than the driver's bare "unable to open", a database without the program's tables
// (an empty file, another program's) as such. Commands that only read open it
// for reading: a local file is then never written. With --verbose, says on
// stderr which database it opens. Throws OndrevelError.
std::unique_ptr<Database> openDatabase(const QCommandLineParser& parser, Access access = Access::ReadOnly);

}  // namespace ondrevel::cli
