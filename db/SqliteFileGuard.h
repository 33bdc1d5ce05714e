#pragma once
#include <QString>

struct sqlite3;

namespace ondrevel {

// The local engine keeps two files beside the database while it is open: the
// write-ahead log ("-wal"), where committed changes wait to be copied into the
// database, and the shared memory ("-shm"), an index of that log which every
// process using the database maps into its memory. Both are outside the engine's
// control: a file made immutable or cut shorter under an open program makes the
// engine's next touch of the mapping kill the process (SIGBUS), and a log cut
// shorter makes the next commit write behind a hole and report success, after
// which the copying wrecks the database.
//
// The guard is a layer under the engine (a VFS over the system's own) that looks
// before the engine touches them: at every lock of the shared memory, that the
// file is still as long as what is mapped of it and may be written; when a write
// begins, that the log still holds every frame its index counts and is the log
// the index was made for. Otherwise the engine's request fails (an I/O error)
// with nothing written, and the reason is kept for the caller's message.
//
// Installed once, as the default VFS, over the sqlite3 library Qt's driver uses;
// every local database opened afterwards is guarded. False when it cannot be.
bool installSqliteFileGuard();

// The reason of the last request the guard refused on this thread, once (empty
// when none); the caller words its error with it.
QString takeSqliteFileGuardProblem();

// Why a write to the database open on `handle` would be refused now, as the
// guard would refuse it (empty when it would not be, or when the guard is not
// under that database). Takes no lock and waits for nothing.
QString sqliteFileGuardProblem(sqlite3* handle);

}  // namespace ondrevel
