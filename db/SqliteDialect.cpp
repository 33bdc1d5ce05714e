// The local SQLite file.
#include <sqlite3.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "db/Database.h"
#include "db/DatabaseFiles.h"
#include "db/Dialects.h"
#include "db/LibSqlite.h"
#include "db/SqlDialect.h"
#include "db/SqliteFileGuard.h"

namespace ondrevel {
namespace {

// The largest character there is: every text that begins with a start sorts
// before the start followed by it (in code point order, and in the "C" order of
// UTF-8 bytes alike).

class SqliteDialect : public SqlDialect {
 public:
  DbEngine engine() const override { return DbEngine::Sqlite; }
  QString name() const override { return QStringLiteral("SQLite"); }

  QString driverName() const override { return QStringLiteral("QSQLITE"); }
  bool isServer() const override { return false; }

  void refuseBeforeOpening(const ConnectionSettings& settings) const override {
    refuseSpecialDatabaseFiles(settings.sqlitePath);
  }

  // Statements on the engine's own handle call the library the program loads on
  // a handle the driver made: only where both are one library. The file guard
  // goes under that library before the engine first opens a file.
  bool takesNativeStatements(const QSqlDatabase& db) const override {
    if (!libsqlite::servesDriver(db.driver())) return false;
    installSqliteFileGuard();
    return true;
  }

  void configure(QSqlDatabase& db, const ConnectionSettings& settings, Access access) const override {
    db.setDatabaseName(sqliteOpenUri(settings.sqlitePath, access));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
  }

  void setUpSession(Database& database, const ConnectionSettings& settings, Access access) const override {
    // Opening is lazy: make sure the file really is a database before going on.
    try {
      database.exec(QStringLiteral("select count(*) from sqlite_master"));
    } catch (const DatabaseError&) {
      // A database in WAL mode that lies in a folder this user may not write, with
      // no write-ahead log beside it: nothing uncommitted exists, but SQLite cannot
      // make the shared-memory file it wants. Opened as unchanging it reads fine.
      const QFileInfo file(settings.sqlitePath);
      if (access != Access::ReadOnly || QFileInfo::exists(settings.sqlitePath + QStringLiteral("-wal")) ||
          ::access(QFile::encodeName(file.absolutePath()).constData(), W_OK) == 0)
        throw;
      QSqlDatabase& db = database.connection();
      db.close();
      db.setDatabaseName(sqliteOpenUri(settings.sqlitePath, access) + QStringLiteral("&immutable=1"));
      if (!db.open()) throw OndrevelError(databaseErrorText(db.lastError()));
      database.exec(QStringLiteral("select count(*) from sqlite_master"));
    }
    if (access == Access::ReadOnly) return;
    // WAL keeps readers and the writer apart. Setting it writes the file, so only
    // the program's own database gets it here: an empty file or another program's
    // database is left exactly as it is (a new database gets it when created).
    if (database.hasTable(QStringLiteral("Register"))) database.exec(QStringLiteral("pragma journal_mode=WAL"));
    database.exec(QStringLiteral("pragma synchronous=FULL"));
    database.exec(QStringLiteral("pragma foreign_keys=ON"));
  }

  sqlite3* nativeHandle(const QSqlDatabase& db) const override {
    if (!db.driver()) return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
  }

  // SQLITE_TOOBIG, SQLITE_CONSTRAINT, SQLITE_MISMATCH, SQLITE_RANGE (extended codes too).
  DatabaseError::Kind kindOf(const QSqlError& error) const override {
    const int primary = error.nativeErrorCode().toInt() & 0xff;
    return primary == SQLITE_TOOBIG || primary == SQLITE_CONSTRAINT || primary == SQLITE_MISMATCH ||
                   primary == SQLITE_RANGE
               ? DatabaseError::Kind::ValueRefused
               : DatabaseError::Kind::Other;
  }

  // An I/O error the file guard made says what is wrong with which file.
  std::optional<DatabaseError> localFailure(const QSqlError& error) const override {
    const QString problem = takeSqliteFileGuardProblem();
    if (!problem.isEmpty() && (error.nativeErrorCode().toInt() & 0xff) == SQLITE_IOERR)
      return DatabaseError(problem, DatabaseError::Kind::Other);
    return DatabaseError(databaseErrorText(error), kindOf(error));
  }

  QString tableCountStatement() const override {
    return QStringLiteral("select count(*) from sqlite_master where type = 'table' and lower(name) = lower(:name)");
  }
  QString columnCountStatement() const override {
    return QStringLiteral(
        "select count(*), coalesce(sum(lower(name) = :column), 0) from pragma_table_info(:table)");
  }
  QString indexCountStatement() const override {
    return QStringLiteral(
        "select count(*) from sqlite_master where type = 'index' and lower(tbl_name) = :table and lower(name) = :index");
  }
  void explainMissingProgramTables(Database& database) const override {
    QSqlQuery query(database.connection());
    query.setForwardOnly(true);
    database.prepare(query, QStringLiteral("select count(*) from sqlite_master"));
    database.exec(query);
    if (database.next(query) && query.value(0).toLongLong() == 0)
      throw OndrevelError(QStringLiteral("这是一个空文件，不是本程序的数据库"));
    throw OndrevelError(QStringLiteral("这不是本程序的数据库（其中没有 Register 表）"));
  }

  QString textType(int width) const override { return QStringLiteral("VARCHAR(%1)").arg(width); }
  QString longTextType() const override { return QStringLiteral("TEXT"); }
  QString lineTextType(int inputLimit) const override { return QStringLiteral("VARCHAR(%1)").arg(inputLimit); }
  QString dateType() const override { return QStringLiteral("DATE"); }
  QString timestampType() const override { return QStringLiteral("DATETIME DEFAULT (datetime('now','localtime'))"); }
  QString autoKeyColumn(const QString& column) const override {
    return column + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
  }
  QString rowVersionColumn() const override { return QStringLiteral("RowVersion INTEGER NOT NULL DEFAULT 1"); }
  // The engine's keys have no size limit, and its texts compare as their code points.
  QStringList textKeyIndex(const QString& index, const QString& table, const QString& column,
                           const QString&) const override {
    return {QStringLiteral("CREATE INDEX %1 ON %2 (%3)").arg(index, table, column)};
  }
  QString textKeyComparison(const QString& column, const QString& comparison,
                            const QString& placeholder) const override {
    return column + u' ' + comparison + u' ' + placeholder;
  }
  QString textKeyRange(const QString& column, const QString& beg, const QString& end) const override {
    if (beg.isEmpty() || end.isEmpty()) return SqlDialect::textKeyRange(column, beg, end);
    return column + QStringLiteral(" between ") + beg + QStringLiteral(" and ") + end;
  }

  QString insertOnce(const QString& table, const QStringList& columns, const QStringList& values, const QString&,
                     const QString&) const override {
    return QStringLiteral("INSERT OR IGNORE INTO %1 (%2) VALUES (%3)")
        .arg(table, columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")));
  }
  // The new key is the connection's last inserted rowid.
  QString insertReturningKey(const QString& table, const QStringList& columns, const QStringList& values,
                             const QString&) const override {
    return QStringLiteral("insert into %1 (%2) values (%3)")
        .arg(table, columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")));
  }
  bool insertGivesKeyAsRow() const override { return false; }
  QString selectFirstRow(const QString& columns, const QString& rest) const override {
    return QStringLiteral("select ") + columns + u' ' + rest + QStringLiteral(" limit 1");
  }
  // SQLite has no date type: its DATE columns hold the text "yyyy-MM-dd" (fixed
  // width, so text order is date order and range conditions compare correctly).
  QVariant dateParameter(QDate date) const override {
    if (!date.isValid()) return QVariant(QMetaType::fromType<QString>());
    return date.toString(QStringLiteral("yyyy-MM-dd"));
  }
  bool readsResultsAsAsked() const override { return true; }

  // A statement that sets RegDate itself keeps its value (old data moved in with
  // its dates); the version is always raised, whatever the statement wrote into
  // it, so a row never returns to a version that a reader holds.
  QStringList registerTriggers() const override {
    return {QStringLiteral(
        "CREATE TRIGGER Register_Stamp AFTER UPDATE ON Register FOR EACH ROW BEGIN "
        "UPDATE Register SET RowVersion = OLD.RowVersion + 1, "
        "RegDate = CASE WHEN NEW.RegDate IS OLD.RegDate THEN datetime('now','localtime') ELSE NEW.RegDate END "
        "WHERE SerialNo = NEW.SerialNo; END")};
  }
  QStringList rowVersionUpgrade(const QStringList&) const override {
    return QStringList{addColumn(QStringLiteral("Register"), rowVersionColumn()),
                       QStringLiteral("DROP TRIGGER IF EXISTS Register_RegDate")} +
           registerTriggers();
  }

  // NULLs never collide in a unique index: one index on (key, marked) both finds
  // a key's rows and lets one of them hold it.
  QStringList uniqueMarkIndexes(const QString& index, const QString& table, const QString& key,
                                const QString& marked, bool) const override {
    return {QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (%3, %4)").arg(index, table, key, marked)};
  }
  QStringList dropKeyIndexAfterMarks(const QString& table, const QString& key) const override {
    return {dropIndexIfExists(table + u'_' + key, table)};
  }
  // Counted by the rows it changed: a returned row would cost the engine a
  // buffer of its own on every file.
  QString claimStatement(const QString& table, const QStringList& columns, const QStringList& values,
                         const QString&, const QString&, const QString&) const override {
    return QStringLiteral("insert into %1 (%2) values (%3) on conflict do nothing")
        .arg(table, columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")));
  }

  QString prefixKey(const QString& column) const override { return column + QStringLiteral(" COLLATE NOCASE"); }
  QString prefixKeyOf(const QString& placeholder) const override { return placeholder; }
  QStringList prefixKeyIndex(const QString& index, const QString& table, const QString& column,
                             const QString&) const override {
    return {QStringLiteral("CREATE INDEX %1 ON %2 (%3 COLLATE NOCASE)").arg(index, table, column)};
  }
  // The names between the typed start and the same start followed by the last
  // character there is.
  QString nextByPrefixStatement(const QString& table, const QString& column, bool first) const override {
    const QString key = prefixKey(column);
    const QString low = first ? key + QStringLiteral(" >= :Low") : key + QStringLiteral(" > :After");
    return QStringLiteral("select %1, %2 from %3 where %4 and %1 < :High order by %1 limit 1")
        .arg(key, column, table, low);
  }

  bool keepsSchemaVersionInTable() const override { return false; }
  QStringList schemaVersionTable() const override { return {}; }
  QString readSchemaVersion() const override { return QStringLiteral("pragma user_version"); }
  QString recordSchemaVersion(int version) const override {
    return QStringLiteral("pragma user_version = %1").arg(version);
  }

  // A date is the text "yyyy-MM-dd", perhaps with a time of day after a blank or
  // a "T", blanks around it: date() of its first ten characters, moved by no days
  // (date() alone takes any day up to 31 in every month), gives them back only
  // when they are a calendar date of the years 1 to 9999 in that very form.
  QString monthOf(const QString& column) const override {
    const QString text = trimmed(column);
    const QString day = QStringLiteral("substr(%1, 1, 10)").arg(text);
    return QStringLiteral(
               "case when typeof(%1) = 'text' and date(%2, '+0 days') = %2 and substr(%2, 1, 4) <> '0000' "
               "and (length(%3) = 10 or substr(%3, 11, 1) in (' ', 'T')) then substr(%3, 1, 7) end")
        .arg(column, day, text);
  }
  QString trimmedOrNull(const QString& column) const override {
    return QStringLiteral("nullif(%1, '')").arg(trimmed(column));
  }

 private:
  // Qt's blanks: space, tab, line feed, vertical tab, form feed, carriage return.
  static QString trimmed(const QString& column) {
    return QStringLiteral("trim(%1, ' ' || char(9, 10, 11, 12, 13))").arg(column);
  }
};

}  // namespace

const SqlDialect& sqliteDialect() {
  static const SqliteDialect dialect;
  return dialect;
}

}  // namespace ondrevel
