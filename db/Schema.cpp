/*
 * Builds a new database: the schema as a list of SQL statements in the engine's dialect, run in
 * one transaction together with the identity and the lookup rows. For a local file the same steps
 * run on a temporary file beside the target, which is renamed into place once its connection has
 * closed. The Register table heads the list, because the triggers and search indexes after it need
 * the table to exist.
 */
#include "db/Schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

#include "db/Database.h"
#include "db/DatabaseIdentity.h"
#include "db/ImportedFiles.h"
#include "db/LookupData.h"
#include "db/PartyLookup.h"
#include "db/RegisterVersioning.h"
#include "db/SchemaUpgrade.h"
#include "db/SubmissionKeys.h"
#include "db/SearchIndexes.h"
#include "platform/Errors.h"
#include "record/FieldCatalogue.h"

namespace ondrevel {
namespace {

// The columns between the key and the stamps come from the field catalogue, so a field added there
// reaches newly created tables without a change here.
QString registerTable(const SqlDialect& dialect) {
  QStringList columns{dialect.autoKeyColumn(QStringLiteral("SerialNo"))};
  for (const FieldDef& def : fieldCatalogue()) {
    QString type;
    switch (def.kind) {
      case FieldKind::LineText: type = dialect.lineTextType(def.input_limit); break;
      case FieldKind::Choice: type = dialect.lineTextType(40); break;
      case FieldKind::LongText: type = dialect.longTextType(); break;
      case FieldKind::Date: type = dialect.dateType(); break;
    }
    columns << def.columnName() + u' ' + type;
  }
  columns << QStringLiteral("WriteDate ") + dialect.timestampType();
  columns << QStringLiteral("RegDate ") + dialect.timestampType();
  columns << dialect.rowVersionColumn();
  return QStringLiteral("CREATE TABLE Register (\n  ") + columns.join(QStringLiteral(",\n  ")) +
         QStringLiteral("\n)");
}

// Both indexes pair the style with OrderId, so the rows of one style can be read in their order
// straight from the index.
QStringList lookupTables(const SqlDialect& dialect) {
  const QString t40 = dialect.textType(40);
  const QString t100 = dialect.textType(100);
  return {
      QStringLiteral("CREATE TABLE EngDirectory (EngStyle %1 NOT NULL, EName %2, CName %2, OrderId INTEGER NOT NULL)")
          .arg(t40, t100),
      QStringLiteral("CREATE TABLE Province (ProvinceId INTEGER PRIMARY KEY, ProvinceName %1, ProvinceShortName %2)")
          .arg(t40, dialect.textType(10)),
      QStringLiteral("CREATE TABLE InspScopeBm (ScopeStyle %1 NOT NULL, CScopeName %2, OrderId INTEGER NOT NULL)")
          .arg(dialect.textType(10), t100),
      QStringLiteral("CREATE INDEX EngDirectory_Style ON EngDirectory (EngStyle, OrderId)"),
      QStringLiteral("CREATE INDEX InspScopeBm_Style ON InspScopeBm (ScopeStyle, OrderId)"),
  };
}

}  // namespace

QString timestampColumnType(DbEngine engine) { return SqlDialect::of(engine).timestampType(); }

QStringList schemaStatements(const SqlDialect& dialect) {
  QStringList statements{registerTable(dialect)};
  // RegDate and the row version on every update; the key generator ahead of every key.
  statements << dialect.registerTriggers();
  // The search dialog filters on these and orders by the key.
  statements << searchIndexStatements(dialect);
  // The window completes the parties' names from earlier applications.
  statements << partyIndexStatements(dialect);
  // An import names the saved applications it may be a resubmission of.
  statements << SubmissionKeys::schemaStatements(dialect);
  statements << lookupTables(dialect);
  statements << ImportedFiles::schemaStatements(dialect);
  statements << databaseIdentityTableStatement(dialect);
  // Made whole: it has every step an older database is brought up by.
  statements << currentSchemaVersionStatements(dialect);
  return statements;
}

void createSchema(Database& database) {
  Transaction transaction(database);
  for (const QString& statement : schemaStatements(database.dialect())) database.exec(statement);
  // Runs after the tables exist and before the commit, so the tables never become visible without
  // their identity and lookup rows.
  giveDatabaseIdentity(database, newDatabaseIdentity());
  fillLookupTables(database);
  transaction.commit();
}

void createLocalDatabase(const QString& path) {
  const QFileInfo target(path);
  if (target.exists())
    throw OndrevelError(QStringLiteral("数据库文件已存在，未作任何改动：%1").arg(target.absoluteFilePath()));
  if (!QDir().mkpath(target.absolutePath()))
    throw OndrevelError(QStringLiteral("无法创建文件夹：%1").arg(target.absolutePath()));
  // In the target's own folder, so the final rename need not move data between volumes: a.db is
  // built as a.db.creating.
  const QString building = target.absoluteFilePath() + QStringLiteral(".creating");
  QFile::remove(building);
  {
    // A new file may be created here, and only here.
    QFile create(building);
    // Opening for writing leaves an empty file, which SQLite takes as a new database; the handle
    // closes with this block, before the engine opens the file.
    if (!create.open(QIODevice::WriteOnly))
      throw OndrevelError(QStringLiteral("无法创建数据库文件：%1").arg(create.errorString()));
  }
  try {
    {
      // The connection must end with this block, since Windows refuses to rename a file that is
      // still open.
      ConnectionSettings settings;
      settings.sqlitePath = building;
      auto database = Database::open(settings);
      createSchema(*database);
      // Only a file with the program's tables is switched to WAL when opened.
      database->exec(QStringLiteral("pragma journal_mode=WAL"));
      // Moves the logged pages into the main file and empties the log, so that the rename has one
      // complete file to carry.
      database->exec(QStringLiteral("pragma wal_checkpoint(TRUNCATE)"));
    }
    QFile::remove(building + QStringLiteral("-wal"));
    QFile::remove(building + QStringLiteral("-shm"));
    // Checked again because the target may have appeared during the build; QFile::rename also
    // refuses to replace an existing file.
    if (target.exists() || !QFile::rename(building, target.absoluteFilePath()))
      throw OndrevelError(QStringLiteral("无法把数据库文件放到：%1").arg(target.absoluteFilePath()));
  } catch (...) {
    // Unwinding has already closed the connection, so the files can be deleted before the original
    // error goes on to the caller.
    QFile::remove(building);
    QFile::remove(building + QStringLiteral("-wal"));
    QFile::remove(building + QStringLiteral("-shm"));
    throw;
  }
}

}  // namespace ondrevel
