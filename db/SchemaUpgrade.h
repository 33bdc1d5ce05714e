#pragma once
#include <QString>
#include <QStringList>

namespace ondrevel {

class Database;
class SqlDialect;

// The steps by which the program's tables grew, in the order they came. Every
// database records the last step it has, its schema version: the local file in
// its header (user_version), a server in its one-row table SchemaVersion. A new
// database has them all. A database made before versions were recorded (version
// 0), or one on a server where the table could not be made, shows by its tables
// which steps it has.
enum class SchemaStep {
  // Register's row versions (RegisterVersioning.h) with their trigger; on the
  // servers single-line texts without length limits and the key generator
  // kept ahead of keys given explicitly.
  RowVersions = 1,
  // The record of imported files (ImportedFiles.h).
  ImportRecord = 2,
  // One import holds each content: the record's claim column and unique index.
  ImportClaims = 3,
  // The database's identity (DatabaseIdentity.h).
  Identity = 4,
  // The indexes of the parties' names (PartyLookup.h).
  PartyIndexes = 5,
  // The keys by which an import knows an application again (SubmissionKeys.h).
  SubmissionKeys = 6,
  // The search's indexes on every engine (SearchIndexes.h): a server's tables
  // had none on the acceptance number.
  SearchIndexes = 7,
};
inline constexpr int kSchemaVersion = 7;

// What the tables are brought up to date for, and so which steps must be done
// for it to go on: a Save needs the row versions, the companion's import the
// record of imported files. A step that what is being done can go without and
// that fails (a server user without the right to create a table or an index)
// is left for a later program, which tries it again.
enum class SchemaUse { Save, Import };

// The schema of one connection's database, as far as the connection knows it
// (Database::schema()).
class SchemaUpgrade {
 public:
  explicit SchemaUpgrade(Database& database) : m_database(database) {}

  // The version the database records; 0 when it records none. Throws
  // OndrevelError when it cannot be read.
  int recordedVersion();
  // Whether the database has what `step` added: by the version it records, or,
  // where that is older, by looking at its tables. Throws OndrevelError.
  bool has(SchemaStep step);

  // Brings a database made by an earlier version of the program up to date:
  // after the version it records, each step whose work its tables do not show,
  // in order, each in a transaction of its own, and the version it then has
  // recorded; two programs doing it at once end with each step done once.
  // Costs one look at the recorded version when there is nothing to do. Throws
  // OndrevelError, with the step's own words and the database's reason, when a
  // step `use` needs cannot be done; a step it can go without that failed on
  // this connection is not tried again on it.
  void bringUpToDate(SchemaUse use);

  struct Step;  // one step: what shows it done, what does it, who needs it

 private:
  bool isDone(const Step& step);
  void run(const Step& step);
  bool canRecord();
  void record(int version);
  void noteRecorded(int version);

  Database& m_database;
  unsigned m_done = 0;    // steps known to be there (bit 1 << step)
  unsigned m_failed = 0;  // steps that failed here and were gone without
  bool m_unreadable = false;  // this user may not read the recorded version
};

// The statements that record the current version in a database being made
// (with the one-row table on a server).
QStringList currentSchemaVersionStatements(const SqlDialect& dialect);

}  // namespace ondrevel
