#pragma once
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "db/Database.h"
#include "db/RowStamp.h"
#include "db/SearchStatement.h"
#include "record/ApplicationRecord.h"

namespace ondrevel {

class SubmissionKeys;

// What a Save came to; the main window turns it into its messages.
struct SaveOutcome {
  enum class Status {
    Saved,       // written and committed; serialNo and version are the row's now
    MissingKey,  // the window's key names no stored row: nothing written, rolled back
    Changed,     // the row was written by someone else since it was read: nothing written
    Failed,      // the store reported an error: rolled back, nothing written
  };
  Status status = Status::Failed;
  int serialNo = 0;        // Saved only
  RowVersion version = 0;  // Saved only: the version this write gave the row
  QDateTime changedAt;     // Changed only: when the row was last saved; invalid when unknown
  // Saved: the row as this Save left it (filled by the guarded save() only).
  RowStamp stamp;
  QString error;           // Failed only: the store's own message
  // Failed only: the database refused these values (a constraint, a value too
  // long or out of range), a problem of this application rather than of the store.
  bool valuesRefused = false;
};

// A saved application with the stamp of the state it was read in.
struct StoredApplication {
  ApplicationRecord record;
  RowStamp stamp;
};

// What the window asks of a Save beyond writing the values.
struct SaveGuard {
  // The identity of the database the window read the row from: a Save over a
  // row of a database with another identity is refused as a changed row.
  // Empty: not checked.
  QString database;
  // Runs in the Save's transaction once the row is written, just before the
  // commit, with the stamp the row has once committed (so that whoever keeps a
  // copy of the application can tell afterwards whether this Save reached the
  // database). What it throws fails the save.
  std::function<void(const RowStamp&)> beforeCommit;
};

// The application as a load of its saved row gives it back: line texts and the
// application kind trimmed, long texts unchanged, an invalid date as kNullDate.
ApplicationRecord storedForm(const ApplicationRecord& record);
// A digest of a stored application's fifty values (RowStamp::digest).
QString contentDigest(const ApplicationRecord& stored);

// The saved applications: rows of the Register table, one per application, on
// the program's one connection (local SQLite file, PostgreSQL or SQL Server).
// Every statement is parameterised; every write runs in its own transaction.
// The store keeps its statements prepared: it must not outlive the Database.
//
// A table made before rows had versions is read as if every row had
// kFirstRowVersion, and brought up to date by the store's first write.
class RegisterStore {
 public:
  class Selection;
  explicit RegisterStore(Database& database);
  ~RegisterStore();
  RegisterStore(const RegisterStore&) = delete;
  RegisterStore& operator=(const RegisterStore&) = delete;

  // The application stored under `serialNo`, or nothing when no row has that key;
  // `version` (when given) receives the row's version, to be handed back to save().
  // Line texts and the application kind come back trimmed, long texts unchanged,
  // NULL texts as empty text and a NULL date as kNullDate.
  // Throws OndrevelError when the store fails.
  std::optional<ApplicationRecord> load(int serialNo, RowVersion* version = nullptr);
  // The same with the row's whole stamp, the database's identity included
  // (empty when the database has none and cannot be given one).
  std::optional<StoredApplication> loadStored(int serialNo);

  // Writes all fifty fields of `record` (line texts trimmed, long texts unchanged,
  // the application kind as its trimmed text, dates without time of day) as a
  // new row. Never touches an existing row. `alsoInTransaction`, when given, runs
  // with the new key before the commit, to write more in the same transaction;
  // what it throws fails the save. Never throws.
  SaveOutcome saveNew(const ApplicationRecord& record,
                      const std::function<void(int serialNo)>& alsoInTransaction = {});

  // The window's Save: a new row when `keyText` (the window's key, blanks
  // ignored) is empty; otherwise over the row with that key, but only while that
  // row still has `readVersion`, the version the caller read or last wrote.
  // The version test and the write are one statement in one transaction, so of
  // two Saves racing on one row exactly one wins. Never throws.
  SaveOutcome save(const ApplicationRecord& record, const QString& keyText, RowVersion readVersion);
  // The same, with the guard's conditions; the outcome of a Save carries the
  // row's stamp.
  SaveOutcome save(const ApplicationRecord& record, const QString& keyText, RowVersion readVersion,
                   const SaveGuard& guard);

  // Deletes the row with `serialNo` in its own transaction; whether a row went.
  // Throws OndrevelError (after rolling back) when the store fails.
  bool remove(int serialNo);

  // The identity of the database the keys belong to (DatabaseIdentity.h), given
  // to a database made before identities on first use; empty when it can neither
  // be read nor given (a user without the right to create tables). Never throws.
  QString databaseIdentity();

  Database& database() { return m_database; }

 private:
  bool isVersioned();
  void makeVersioned();
  std::optional<ApplicationRecord> loadRow(int serialNo, RowStamp& stamp, bool withDates);
  SaveOutcome insertNew(const ApplicationRecord& record, const SaveGuard& guard, bool stamped);
  SaveOutcome saveOver(const ApplicationRecord& record, const QString& keyText, RowVersion readVersion,
                       const SaveGuard& guard, bool stamped);
  void giveIdentityOnce();
  QString currentIdentity();  // as it stands; empty when there is none or it cannot be read
  // The new row's key; `stamp` (and `transaction`, as readStamp gives it) filled
  // when the engine handed the row's stamp back with the insert.
  int insertRow(const ApplicationRecord& record, std::optional<RowStamp>* stamp = nullptr,
                qint64* transaction = nullptr);
  bool updateRow(const ApplicationRecord& record, int serialNo, RowVersion readVersion);
  // `transaction`, when given, receives the writing transaction's number where the
  // server keeps one (0 elsewhere).
  std::optional<RowStamp> readStamp(int serialNo, qint64* transaction = nullptr);
  SaveOutcome failedSave(const std::exception& error);
  SaveOutcome failedCommit(const std::exception& error, Transaction& transaction, qint64 transactionId,
                           SaveOutcome saved);
  // Commits the write; its outcome, Saved or as the commit's failure makes it.
  SaveOutcome committed(Transaction& transaction, qint64 transactionId, SaveOutcome outcome);
  void bindFields(Statement& statement, const ApplicationRecord& record) const;
  // The statement in `slot`, prepared from `text()` on first use only.
  Statement& prepared(std::unique_ptr<Statement>& slot, QString (*text)(const SqlDialect&));
  static ApplicationRecord recordFrom(RowSource& row);

  Database& m_database;
  bool m_versioned = false;  // known to have its version column (it never loses it)
  bool m_identityGiven = false;  // the database was given its identity, or has one
  bool m_upgraded = false;   // brought up to date by this store's first write
  // Kept prepared (on the local file on the engine's own handle); must go
  // before the connection does.
  std::unique_ptr<Statement> m_load, m_insert, m_update, m_stamp, m_delete;
  // The keys by which a later import knows an application again, kept with every write.
  std::unique_ptr<SubmissionKeys> m_submissionKeys;
};

// The saved applications a search selects, each read whole, in the search's
// order, by one statement: many are read at the engine's pace (in pages on a
// server) rather than one request each.
class RegisterStore::Selection {
 public:
  // Runs the search (throws OndrevelError).
  Selection(Database& database, const SearchConditions& conditions);
  // The same, asking a server for the next rows while those before are read,
  // for a reader that asks nothing else of the database until the last row.
  enum class Reader { AsksMeanwhile, AsksNothingElse };
  Selection(Database& database, const SearchConditions& conditions, Reader reader);
  ~Selection();
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;

  // The next application: its key and what a load gives of it; nothing after the
  // last. Throws OndrevelError when reading fails.
  std::optional<std::pair<int, ApplicationRecord>> next();

 private:
  std::unique_ptr<Statement> m_rows;
};

}  // namespace ondrevel
