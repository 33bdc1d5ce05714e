#pragma once
// The sqlite3 functions for statements on the local engine's own handle
// (Database::sqliteHandle()), taken from the sqlite3 library that Qt's driver has
// loaded: handle and functions belong to one library, and nothing is loaded for
// them before a local database is opened.
#include <sqlite3.h>

class QSqlDriver;

namespace ondrevel::libsqlite {

struct Functions {
  decltype(&sqlite3_prepare_v2) prepare = nullptr;
  decltype(&sqlite3_prepare16_v2) prepare16 = nullptr;
  decltype(&sqlite3_finalize) finalize = nullptr;
  decltype(&sqlite3_reset) reset = nullptr;
  decltype(&sqlite3_step) step = nullptr;
  decltype(&sqlite3_bind_parameter_index) parameterIndex = nullptr;
  decltype(&sqlite3_bind_int64) bindInt64 = nullptr;
  decltype(&sqlite3_bind_double) bindDouble = nullptr;
  decltype(&sqlite3_bind_text) bindText = nullptr;
  decltype(&sqlite3_bind_text16) bindText16 = nullptr;
  decltype(&sqlite3_bind_null) bindNull = nullptr;
  decltype(&sqlite3_column_type) columnType = nullptr;
  decltype(&sqlite3_column_text) columnText = nullptr;
  decltype(&sqlite3_column_text16) columnText16 = nullptr;
  decltype(&sqlite3_column_bytes) columnBytes = nullptr;
  decltype(&sqlite3_column_bytes16) columnBytes16 = nullptr;
  decltype(&sqlite3_column_int64) columnInt64 = nullptr;
  decltype(&sqlite3_column_double) columnDouble = nullptr;
  decltype(&sqlite3_column_blob) columnBlob = nullptr;
  decltype(&sqlite3_errmsg) errmsg = nullptr;
  decltype(&sqlite3_errmsg16) errmsg16 = nullptr;
  decltype(&sqlite3_extended_errcode) extendedErrcode = nullptr;
  decltype(&sqlite3_last_insert_rowid) lastInsertRowid = nullptr;
  decltype(&sqlite3_changes) changes = nullptr;
  decltype(&sqlite3_column_value) columnValue = nullptr;
  decltype(&sqlite3_value_type) valueType = nullptr;
  decltype(&sqlite3_value_text) valueText = nullptr;
  decltype(&sqlite3_value_bytes) valueBytes = nullptr;
  decltype(&sqlite3_value_double) valueDouble = nullptr;
  decltype(&sqlite3_value_int64) valueInt64 = nullptr;
  decltype(&sqlite3_value_blob) valueBlob = nullptr;
  decltype(&sqlite3_bind_blob) bindBlob = nullptr;
  decltype(&sqlite3_column_count) columnCount = nullptr;
  decltype(&sqlite3_column_decltype) columnDecltype = nullptr;
  decltype(&sqlite3_bind_parameter_count) parameterCount = nullptr;
  decltype(&sqlite3_bind_parameter_name) parameterName = nullptr;
  decltype(&sqlite3_open_v2) open = nullptr;
  decltype(&sqlite3_sourceid) sourceId = nullptr;
  bool complete = false;  // every one of them was found
  // For the file guard (db/SqliteFileGuard.h); not counted in `complete`.
  decltype(&sqlite3_vfs_find) vfsFind = nullptr;
  decltype(&sqlite3_vfs_register) vfsRegister = nullptr;
  decltype(&sqlite3_file_control) fileControl = nullptr;
};

// Resolved once.
const Functions& functions();

// Whether the handles `driver` makes belong to this library: Qt's SQLite driver
// calls the very sqlite3 functions found here (and not a copy of the engine
// built into the driver, or another sqlite3 library), so that statements on its
// handle may be run through these. False when that cannot be shown; the
// program then reads and writes through the driver alone.
bool servesDriver(const QSqlDriver* driver);

}  // namespace ondrevel::libsqlite
