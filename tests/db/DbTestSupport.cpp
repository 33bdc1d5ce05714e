/*
 * Builds throwaway databases for the store tests, looks into them and makes their commits fail on
 * demand. TestDatabase::create leaves one working connection open, on SQLite either its own or the
 * data module's; db() hides which, and the row checks, the query plans and the failure injection
 * go through it. On PostgreSQL an administrative connection stays open beside it, because the
 * destructor needs it to drop the database. The free functions supply schema versions, test names
 * and filled-in records.
 */
#include "tests/db/DbTestSupport.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include "app/Fdm.h"
#include "db/Schema.h"
#include "platform/Errors.h"
#include "tests/db/ServerTestKit.h"

namespace ondrevel::testing {
namespace {

// The process id keeps parallel test processes apart and the counter the calls within one: process
// 4321 gets ondrevel_store_4321_0, then ondrevel_store_4321_1.
QString uniqueDatabaseName() {
  static QAtomicInt counter;
  return QStringLiteral("ondrevel_store_%1_%2")
      .arg(QCoreApplication::applicationPid())
      .arg(counter.fetchAndAddRelaxed(1));
}

}  // namespace

QString schemaVersionStatement(DbEngine engine, int version) {
  if (engine == DbEngine::Sqlite) return QStringLiteral("pragma user_version = %1").arg(version);
  if (version == 0) return QStringLiteral("drop table SchemaVersion");
  return QStringLiteral("update SchemaVersion set Version = %1").arg(version);
}

void recordSchemaVersionAs(Database& database, int version) {
  database.exec(schemaVersionStatement(database.engine(), version));
}

// GoogleTest accepts only letters, digits and underscores in a parameter's name, so these have no
// spaces or dashes.
QString engineTestName(DbEngine engine) {
  switch (engine) {
    case DbEngine::Sqlite: return QStringLiteral("SQLite");
    case DbEngine::PostgreSql: return QStringLiteral("PostgreSQL");
    case DbEngine::SqlServer: return QStringLiteral("SQLServer");
  }
  return {};
}

std::unique_ptr<TestDatabase> TestDatabase::create(DbEngine engine, QString* skipReason, bool throughDataModule) {
  std::unique_ptr<TestDatabase> t(new TestDatabase);
  t->m_engine = engine;
  if (engine == DbEngine::Sqlite) {
    const QString folder = t->m_folder.path();
    createLocalDatabase(folder + QStringLiteral("/work/dbs/EntDBS.db"));
    t->m_settings.sqlitePath = folder + QStringLiteral("/work/dbs/EntDBS.db");
    if (throughDataModule) {
      const QString program = folder + QStringLiteral("/program/");
      // The config file and the working directory must be in place before the module is
      // constructed: it connects while being constructed, and ConnectionOk is read straight
      // afterwards.
      writeTextFile(program + QStringLiteral("config.ini"), "[environment]\r\nconnect=access\r\n");
      t->m_workingDirectory = std::make_unique<ScopedWorkingDirectory>(folder + QStringLiteral("/work"));
      t->m_dataModule = std::make_unique<Tdm>(program);
      if (!ConnectionOk) throw OndrevelError(QStringLiteral("the data module did not connect"));
      dm = t->m_dataModule.get();
    } else {
      t->m_database = Database::open(t->m_settings);
    }
    return t;
  }
  // A run that demands the server fails here instead of passing with its PostgreSQL tests skipped.
  if (engine == DbEngine::PostgreSql && !testServerConfigured() && testServerRequired())
    throw OndrevelError(QStringLiteral(
        "the run requires the test PostgreSQL (ONDREVEL_TEST_REQUIRE_PG), but ONDREVEL_TEST_PGHOST is not set"));
  // SQLite has returned by now, so whatever is not PostgreSQL with a configured server ends here
  // as a skip.
  if (engine != DbEngine::PostgreSql || !testServerConfigured()) {
    if (skipReason)
      *skipReason = QStringLiteral("no test PostgreSQL: ONDREVEL_TEST_PGHOST/PORT/USER/PASSWORD are not set "
                                   "(scripts/pg-test-server.sh start DIR, then source DIR/env)");
    return nullptr;
  }
  // The script's server is there (checked above), so these settings are too.
  t->m_admin = Database::open(*sharedServerSettings(QStringLiteral("postgres"), nullptr));
  const QString name = uniqueDatabaseName();  // digits and letters only
  // A database name cannot be a bound parameter, so it is joined into the statement. The new
  // database is made from the connection to the existing one called postgres.
  t->m_admin->exec(QStringLiteral("CREATE DATABASE ") + name + QStringLiteral(" ENCODING 'UTF8'"));
  // Set before connecting and creating the schema: if either throws, the destructor already has
  // the name and the admin connection it needs to drop the database.
  t->m_settings = *sharedServerSettings(name, nullptr);
  t->m_database = Database::open(t->m_settings);
  createSchema(*t->m_database);
  return t;
}

// The order matters: the global dm is cleared while its module still exists, and only if it still
// points to this one. The test's own connection is closed before the database is dropped.
TestDatabase::~TestDatabase() {
  if (m_dataModule) {
    if (dm == m_dataModule.get()) dm = nullptr;
    m_dataModule.reset();
  }
  m_database.reset();
  if (m_admin) {
    try {
      // FORCE ends sessions still open on the database, such as one from openSecond(), which would
      // otherwise make the server refuse the drop. A failure is swallowed because an exception
      // leaving a destructor ends the process.
      m_admin->exec(QStringLiteral("DROP DATABASE IF EXISTS ") + m_settings.database + QStringLiteral(" WITH (FORCE)"));
    } catch (const std::exception&) {
    }
  }
}

// With a data module m_database stays null, so its connection is the one to use.
Database& TestDatabase::db() { return m_dataModule ? m_dataModule->Connection() : *m_database; }

std::unique_ptr<Database> TestDatabase::openSecond() const {
  ConnectionSettings settings = m_settings;
  if (m_engine == DbEngine::Sqlite) settings.sqlitePath = m_folder.path() + QStringLiteral("/work/dbs/EntDBS.db");
  return Database::open(settings);
}

void TestDatabase::injectCommitFailure() {
  if (m_engine == DbEngine::Sqlite) {
    // A deferred foreign key that every write of Register breaks: SQLite only
    // finds out at COMMIT, after the store has written and read its key back.
    for (const char* statement : {
             "CREATE TABLE InjectedParent (Id INTEGER PRIMARY KEY)",
             "CREATE TABLE InjectedChild (ParentId INTEGER REFERENCES InjectedParent (Id) DEFERRABLE INITIALLY DEFERRED)",
             "CREATE TRIGGER InjectedInsert AFTER INSERT ON Register BEGIN INSERT INTO InjectedChild VALUES (-1); END",
             "CREATE TRIGGER InjectedUpdate AFTER UPDATE ON Register BEGIN INSERT INTO InjectedChild VALUES (-1); END",
             "CREATE TRIGGER InjectedDelete AFTER DELETE ON Register BEGIN INSERT INTO InjectedChild VALUES (-1); END",
         })
      db().exec(QString::fromLatin1(statement));
  } else {
    // PostgreSQL can defer only constraint triggers, hence that kind. The function must exist
    // first; it raises its error when the transaction commits, not when the row is written.
    db().exec(QStringLiteral(
        "CREATE FUNCTION injected_failure() RETURNS trigger AS $$ "
        "BEGIN RAISE EXCEPTION 'injected failure at commit'; END $$ LANGUAGE plpgsql"));
    db().exec(QStringLiteral(
        "CREATE CONSTRAINT TRIGGER InjectedFailure AFTER INSERT OR UPDATE OR DELETE ON Register "
        "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION injected_failure()"));
  }
}

void TestDatabase::removeInjectedFailure() {
  if (m_engine == DbEngine::Sqlite) {
    // Triggers go first, since they write to InjectedChild, and the child table goes before the
    // parent it references.
    for (const char* statement : {"DROP TRIGGER InjectedInsert", "DROP TRIGGER InjectedUpdate",
                                  "DROP TRIGGER InjectedDelete", "DROP TABLE InjectedChild",
                                  "DROP TABLE InjectedParent"})
      db().exec(QString::fromLatin1(statement));
  } else {
    // The trigger depends on the function, so PostgreSQL would refuse to drop the function first.
    db().exec(QStringLiteral("DROP TRIGGER InjectedFailure ON Register"));
    db().exec(QStringLiteral("DROP FUNCTION injected_failure()"));
  }
}

QString TestDatabase::queryPlan(const QString& statement) {
  Database& database = db();
  const bool server = m_engine != DbEngine::Sqlite;
  // This setting belongs to the session, not to the one statement, so it is turned back on below,
  // also when the plan could not be had.
  if (server) database.exec(QStringLiteral("set enable_seqscan = off"));
  QSqlQuery query(database.connection());
  query.setForwardOnly(true);
  // Not prepared: a server prepares no EXPLAIN.
  const bool ran =
      query.exec((server ? QStringLiteral("explain ") : QStringLiteral("explain query plan ")) + statement);
  // After a failed exec next() returns false, so the caller gets this error text alone.
  QString text = ran ? QString() : QStringLiteral("(no plan: %1)").arg(query.lastError().text());
  while (query.next())
    for (int i = 0; i < query.record().count(); ++i) text += query.value(i).toString() + u' ';
  if (server) database.exec(QStringLiteral("set enable_seqscan = on"));
  return text;
}

QStringList TestDatabase::snapshot() {
  QSqlQuery query(db().connection());
  query.setForwardOnly(true);
  query.prepare(QStringLiteral("select * from Register order by SerialNo"));
  db().exec(query);
  QStringList rows;
  while (query.next()) {
    QStringList values;
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i)
      values << record.fieldName(i) + u'=' + (query.isNull(i) ? QStringLiteral("<null>") : query.value(i).toString());
    rows << values.join(u'|');
  }
  return rows;
}

int TestDatabase::rowCount() {
  QSqlQuery query(db().connection());
  query.prepare(QStringLiteral("select count(*) from Register"));
  db().exec(query);
  query.next();
  const int count = query.value(0).toInt();
  // Ends the read, so that the statement does not keep a cursor open on the connection under test.
  query.finish();
  return count;
}

// The field's index makes the texts differ: with tag 甲, a LineText field of index 3 holds 甲3, and
// a LongText field ends its second line with it. Choice fields all get the same value. Dates are
// spread around `date`: index 47 gives the date itself, 50 three days later, 45 two days earlier.
ApplicationRecord sampleApplication(const QString& tag, QDate date) {
  ApplicationRecord record = ApplicationRecord::empty(date);
  for (const FieldDef& def : fieldCatalogue()) {
    switch (def.kind) {
      case FieldKind::LineText:
        record.setText(def.id, QStringLiteral("%1%2").arg(tag).arg(indexOf(def.id)));
        break;
      case FieldKind::LongText:
        record.setText(def.id, QStringLiteral("%1第一行\r\n%1第二行%2").arg(tag).arg(indexOf(def.id)));
        break;
      case FieldKind::Choice: record.setText(def.id, kEntrustTypeExtension); break;
      case FieldKind::Date: record.setDate(def.id, date.addDays(indexOf(def.id) - 47)); break;
    }
  }
  return record;
}

}  // namespace ondrevel::testing
