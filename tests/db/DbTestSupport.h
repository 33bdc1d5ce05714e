#pragma once
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "db/Database.h"
#include "record/ApplicationRecord.h"
#include "tests/support/TestSupport.h"

class Tdm;

namespace ondrevel::testing {

// A fresh database with the program's schema on one engine: a new local file, or a
// new database on the test PostgreSQL server (dropped again at the end).
class TestDatabase {
 public:
  // nullptr when the engine cannot be reached here; `skipReason` says why.
  // With `throughDataModule` the local file is opened as the program does it: a
  // data module (the global dm) reading config.ini, with the working directory
  // holding dbs/EntDBS.db.
  static std::unique_ptr<TestDatabase> create(DbEngine engine, QString* skipReason, bool throughDataModule = false);
  ~TestDatabase();

  Database& db();
  DbEngine engine() const { return m_engine; }
  const ConnectionSettings& settings() const { return m_settings; }
  // A second, independent connection to the same database.
  std::unique_ptr<Database> openSecond() const;

  // From now on every commit that wrote to Register fails (a deferred check the
  // store cannot see until it commits), until removeInjectedFailure().
  void injectCommitFailure();
  void removeInjectedFailure();

  // How the engine would run `statement` (its parameters written in as literals),
  // as the engine's own words: which indexes it takes. A server is told to avoid
  // reading a table whole, which it would choose for a test's few rows.
  QString queryPlan(const QString& statement);

  // Every row of Register, every column as text, in key order.
  QStringList snapshot();
  int rowCount();

 private:
  TestDatabase() = default;
  ConnectionSettings m_settings;
  DbEngine m_engine = DbEngine::Sqlite;
  QTemporaryDir m_folder;
  std::unique_ptr<ScopedWorkingDirectory> m_workingDirectory;
  std::unique_ptr<Database> m_database;
  std::unique_ptr<Tdm> m_dataModule;
  std::unique_ptr<Database> m_admin;  // PostgreSQL: the connection that made the database
};

// Makes `database` record `version` as its schema version (db/SchemaUpgrade.h),
// as a database of that version's tables has it; 0: none at all, as every
// database made before versions were recorded (a server's then has no
// SchemaVersion table).
void recordSchemaVersionAs(Database& database, int version);
// The statement that does it on `engine`.
QString schemaVersionStatement(DbEngine engine, int version);

// Test names for the engines.
QString engineTestName(DbEngine engine);

// An application with a distinct value in every field, `tag` in each text.
ApplicationRecord sampleApplication(const QString& tag, QDate date = QDate(2004, 3, 5));

}  // namespace ondrevel::testing
