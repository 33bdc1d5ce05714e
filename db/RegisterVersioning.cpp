#include "db/RegisterVersioning.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include "db/Database.h"
#include "db/PartyLookup.h"
#include "platform/Errors.h"
#include "record/FieldCatalogue.h"

namespace ondrevel {
namespace {

// RegDate and RowVersion on every update. A statement that sets RegDate itself
// keeps its value on SQLite (old data moved in with its dates); the version is
// always raised, whatever the statement wrote into it, so a row never returns to
// a version that a reader holds.
QStringList stampTrigger(DbEngine engine) {
  switch (engine) {
    case DbEngine::Sqlite:
      return {QStringLiteral(
          "CREATE TRIGGER Register_Stamp AFTER UPDATE ON Register FOR EACH ROW BEGIN "
          "UPDATE Register SET RowVersion = OLD.RowVersion + 1, "
          "RegDate = CASE WHEN NEW.RegDate IS OLD.RegDate THEN datetime('now','localtime') ELSE NEW.RegDate END "
          "WHERE SerialNo = NEW.SerialNo; END")};
    case DbEngine::PostgreSql:
      return {QStringLiteral(
                  "CREATE OR REPLACE FUNCTION register_stamp() RETURNS trigger AS $$ "
                  "BEGIN NEW.RowVersion := OLD.RowVersion + 1; NEW.RegDate := LOCALTIMESTAMP(0); RETURN NEW; END "
                  "$$ LANGUAGE plpgsql"),
              QStringLiteral("CREATE TRIGGER Register_Stamp BEFORE UPDATE ON Register "
                             "FOR EACH ROW EXECUTE FUNCTION register_stamp()")};
    case DbEngine::SqlServer:
      return {QStringLiteral(
          "CREATE TRIGGER Register_Stamp ON Register AFTER UPDATE AS BEGIN SET NOCOUNT ON; "
          "UPDATE r SET RegDate = GETDATE(), RowVersion = d.RowVersion + 1 "
          "FROM Register r JOIN deleted d ON r.SerialNo = d.SerialNo; END")};
  }
  return {};
}

// PostgreSQL's identity takes no notice of keys given explicitly (old data moved
// in, a restored dump): the next generated key would then collide with one of
// them, and every Save of a new application would fail. Each row whose key lies
// beyond the generator moves the generator there. A generated key equals the
// generator's last value, so the common insert only compares.
QStringList keyGuardTrigger(DbEngine engine) {
  if (engine != DbEngine::PostgreSql) return {};
  return {QStringLiteral(
              "CREATE OR REPLACE FUNCTION register_key_ahead() RETURNS trigger AS $$ "
              "DECLARE generator regclass := pg_get_serial_sequence('Register', 'serialno')::regclass; "
              "BEGIN IF NEW.SerialNo > coalesce(pg_sequence_last_value(generator), 0) THEN "
              "PERFORM setval(generator, NEW.SerialNo); END IF; RETURN NEW; END $$ LANGUAGE plpgsql"),
          QStringLiteral("CREATE TRIGGER Register_KeyAhead BEFORE INSERT OR UPDATE OF SerialNo ON Register "
                         "FOR EACH ROW EXECUTE FUNCTION register_key_ahead()")};
}

QStringList singleLineColumns() {
  QStringList columns;
  for (const FieldDef& def : fieldCatalogue())
    if (def.isSingleLine()) columns << def.columnName();
  return columns;
}

// From the table the first init-db made to today's.
QStringList upgradeStatements(DbEngine engine) {
  QStringList statements;
  switch (engine) {
    case DbEngine::Sqlite:
      statements << QStringLiteral("ALTER TABLE Register ADD COLUMN ") + rowVersionColumn(engine)
                 << QStringLiteral("DROP TRIGGER IF EXISTS Register_RegDate");
      break;
    case DbEngine::PostgreSql: {
      QStringList changes{QStringLiteral("ADD COLUMN ") + rowVersionColumn(engine)};
      for (const QString& column : singleLineColumns())
        changes << QStringLiteral("ALTER COLUMN %1 TYPE %2").arg(column, registerTextType(engine, 0));
      statements << QStringLiteral("DROP INDEX IF EXISTS Register_SerialNumber")
                 << QStringLiteral("ALTER TABLE Register ") + changes.join(QStringLiteral(", "))
                 << QStringLiteral("DROP TRIGGER IF EXISTS Register_RegDate ON Register")
                 << QStringLiteral("DROP FUNCTION IF EXISTS register_regdate()");
      break;
    }
    case DbEngine::SqlServer:
      statements << QStringLiteral("ALTER TABLE Register ADD ") + rowVersionColumn(engine)
                 << QStringLiteral("DROP INDEX IF EXISTS Register_SerialNumber ON Register");
      for (const QString& column : singleLineColumns())
        statements << QStringLiteral("ALTER TABLE Register ALTER COLUMN %1 %2").arg(column, registerTextType(engine, 0));
      statements << QStringLiteral("DROP TRIGGER IF EXISTS Register_RegDate");
      break;
  }
  statements << registerTriggers(engine);
  if (engine == DbEngine::PostgreSql) {
    // Keys already given explicitly before the guard existed.
    statements << QStringLiteral(
        "SELECT setval(pg_get_serial_sequence('Register', 'serialno'), max(SerialNo)) FROM Register "
        "HAVING max(SerialNo) > coalesce(pg_sequence_last_value(pg_get_serial_sequence('Register', "
        "'serialno')::regclass), 0)");
  }
  return statements;
}

}  // namespace

QString rowVersionColumn(DbEngine engine) {
  switch (engine) {
    case DbEngine::Sqlite: return QStringLiteral("RowVersion INTEGER NOT NULL DEFAULT 1");
    case DbEngine::PostgreSql: return QStringLiteral("RowVersion BIGINT NOT NULL DEFAULT 1");
    case DbEngine::SqlServer:
      return QStringLiteral("RowVersion BIGINT NOT NULL CONSTRAINT DF_Register_RowVersion DEFAULT 1");
  }
  return {};
}

QString registerTextType(DbEngine engine, int inputLimit) {
  switch (engine) {
    case DbEngine::Sqlite: return QStringLiteral("VARCHAR(%1)").arg(inputLimit);
    case DbEngine::PostgreSql: return QStringLiteral("TEXT");
    case DbEngine::SqlServer: return QStringLiteral("NVARCHAR(MAX)");
  }
  return {};
}

bool indexesAcceptanceNumber(DbEngine engine) { return engine == DbEngine::Sqlite; }

QStringList registerTriggers(DbEngine engine) { return stampTrigger(engine) + keyGuardTrigger(engine); }

namespace {

// How many columns Register has, and how many of them are the version (0 or 1),
// from the engine's own catalogue, where the statements would find the table.
QString columnCountStatement(DbEngine engine) {
  switch (engine) {
    case DbEngine::Sqlite:
      return QStringLiteral(
          "select count(*), coalesce(sum(name = 'RowVersion' collate nocase), 0) from pragma_table_info('Register')");
    case DbEngine::PostgreSql:
      return QStringLiteral(
          "select count(*), count(*) filter (where attname = 'rowversion') from pg_attribute "
          "where attrelid = to_regclass('register') and attnum > 0 and not attisdropped");
    case DbEngine::SqlServer:
      return QStringLiteral(
          "select count(*), coalesce(sum(case when name = 'RowVersion' then 1 else 0 end), 0) from sys.columns "
          "where object_id = OBJECT_ID('Register')");
  }
  return {};
}

}  // namespace

bool hasRowVersion(Database& database) {
  QSqlQuery query(database.connection());
  query.setForwardOnly(true);
  database.prepare(query, columnCountStatement(database.engine()));
  database.exec(query);
  if (!database.next(query) || query.value(0).toInt() == 0) {
    query.finish();
    database.requireProgramTables();  // says plainly what the database is instead
    throw OndrevelError(QStringLiteral("无法读取 Register 表的列"));
  }
  return query.value(1).toInt() > 0;
}

void upgradeRegister(Database& database) {
  addRowVersion(database);
  // Saving never waits for an index: without one (a user who may not create it)
  // the look-up of earlier parties reads the table instead.
  try {
    addPartyIndexes(database);
  } catch (const std::exception&) {
  }
}

void addRowVersion(Database& database) {
  if (hasRowVersion(database)) return;
  Transaction transaction(database);
  try {
    for (const QString& statement : upgradeStatements(database.engine())) database.exec(statement);
    transaction.commit();
  } catch (const std::exception& error) {
    transaction.rollback();
    // Two programs may upgrade at once: the one that lost finds the work done.
    if (hasRowVersion(database)) return;
    throw OndrevelError(QStringLiteral("申报资料表需要升级（增加行版本列），升级不成功：") + messageOf(error));
  }
}

}  // namespace ondrevel
