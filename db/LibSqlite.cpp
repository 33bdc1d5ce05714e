/*
 * Looks up the sqlite3 functions at run time and decides whether they may be used on a handle that
 * Qt's driver opened. The table is filled on the first call of functions() and only read
 * afterwards. servesDriver() needs a complete table, then compares its functions with those the
 * driver's plug-in reaches, and remembers the answer for the plug-in checked last.
 */
#include "db/LibSqlite.h"

#include <dlfcn.h>

#include <QLibrary>
#include <QSqlDriver>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace ondrevel::libsqlite {

const Functions& functions() {
  static const Functions resolved = [] {
    static QLibrary library(QStringLiteral("sqlite3"), 0);
    Functions f;
    // Every entry point is looked up, found or not: 1 when found, and `&` over them.
    const auto take = [](auto& slot, const char* name) {
      // decltype(slot) is a reference type, so the reference has to be removed to cast to the
      // pointer type itself.
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(library.resolve(name));
      return int(slot != nullptr);
    };
    // With && the first missing name would end the lookups and leave the later slots null.
    f.complete = take(f.prepare, "sqlite3_prepare_v2") & take(f.prepare16, "sqlite3_prepare16_v2") &
                 take(f.finalize, "sqlite3_finalize") & take(f.reset, "sqlite3_reset") & take(f.step, "sqlite3_step") &
                 take(f.parameterIndex, "sqlite3_bind_parameter_index") & take(f.bindInt64, "sqlite3_bind_int64") &
                 take(f.bindDouble, "sqlite3_bind_double") & take(f.bindText, "sqlite3_bind_text") &
                 take(f.bindText16, "sqlite3_bind_text16") & take(f.bindNull, "sqlite3_bind_null") &
                 take(f.columnType, "sqlite3_column_type") & take(f.columnText, "sqlite3_column_text") &
                 take(f.columnText16, "sqlite3_column_text16") & take(f.columnBytes, "sqlite3_column_bytes") &
                 take(f.columnBytes16, "sqlite3_column_bytes16") & take(f.columnInt64, "sqlite3_column_int64") &
                 take(f.columnDouble, "sqlite3_column_double") & take(f.columnBlob, "sqlite3_column_blob") &
                 take(f.errmsg, "sqlite3_errmsg") & take(f.errmsg16, "sqlite3_errmsg16") &
                 take(f.extendedErrcode, "sqlite3_extended_errcode") &
                 take(f.lastInsertRowid, "sqlite3_last_insert_rowid") & take(f.changes, "sqlite3_changes") &
                 take(f.columnValue, "sqlite3_column_value") & take(f.valueType, "sqlite3_value_type") &
                 take(f.valueText, "sqlite3_value_text") & take(f.valueBytes, "sqlite3_value_bytes") &
                 take(f.valueDouble, "sqlite3_value_double") & take(f.valueInt64, "sqlite3_value_int64") &
                 take(f.valueBlob, "sqlite3_value_blob") & take(f.bindBlob, "sqlite3_bind_blob") &
                 take(f.columnCount, "sqlite3_column_count") & take(f.columnDecltype, "sqlite3_column_decltype") &
                 take(f.parameterCount, "sqlite3_bind_parameter_count") &
                 take(f.parameterName, "sqlite3_bind_parameter_name") & take(f.open, "sqlite3_open_v2") &
                 take(f.sourceId, "sqlite3_sourceid");
    // These results are not used, so the three pointers can be null while `complete` is true; test
    // them separately.
    take(f.vfsFind, "sqlite3_vfs_find");
    take(f.vfsRegister, "sqlite3_vfs_register");
    take(f.fileControl, "sqlite3_file_control");
    return f;
  }();
  return resolved;
}

bool servesDriver(const QSqlDriver* driver) {
  const Functions& f = functions();
  if (!driver || !f.complete) return false;
  // The driver's own code lies in Qt's SQLite plug-in (its object's table of
  // virtual functions is there). What the plug-in calls sqlite3_open_v2 is found
  // from the plug-in, through the libraries it was linked with. Every driver of
  // one plug-in has the same table: looked at once.
  const void* table = *reinterpret_cast<void* const*>(driver);
  // The lock guards the remembered pair, so no thread sees a new table with the old answer. Only
  // the last table is kept: drivers of two plug-ins used in turn are checked again at each change.
  static std::mutex mutex;
  static const void* checkedTable = nullptr;
  static bool checkedServes = false;
  const std::lock_guard lock(mutex);
  if (table == checkedTable) return checkedServes;
  Dl_info plugin{};
  // A lookup that fails here or at dlopen is not remembered, so the next call tries again.
  if (!::dladdr(table, &plugin) || !plugin.dli_fname) return false;
  // RTLD_NOLOAD gives a handle only if the plug-in is loaded already. It still counts as a
  // reference, which dlclose gives back.
  void* handle = ::dlopen(plugin.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (!handle) return false;
  const auto theirsOpen = reinterpret_cast<decltype(&sqlite3_open_v2)>(::dlsym(handle, "sqlite3_open_v2"));
  const auto theirsSource = reinterpret_cast<decltype(&sqlite3_sourceid)>(::dlsym(handle, "sqlite3_sourceid"));
  // f.open is not null here because `complete` was tested, so a plug-in in which the name is not
  // found compares unequal and gives false. theirsSource is tested before it is called.
  const bool same = theirsOpen == f.open && theirsSource && std::strcmp(theirsSource(), f.sourceId()) == 0;
  ::dlclose(handle);
  checkedTable = table;
  checkedServes = same;
  return same;
}

}  // namespace ondrevel::libsqlite
