#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "record/ApplicationRecord.h"

namespace ondrevel {

class Database;
class SqlDialect;
class Statement;

// What tells that an application has come in before, corrected or not: its
// acceptance number (受理编号), or its approval number (药品批准文号) together with
// its two parties (委托方 and 受托方企业名称). Each is compared as the
// other-enterprise rule compares names (enterpriseNameKey: width, letter case and
// blanks aside), and kept as a digest of fixed length, which every engine's
// index holds whatever the length of the values.
struct SubmissionKey {
  QString number;   // empty when the application has no acceptance number
  QString subject;  // empty unless all three of approval number and parties are given
  bool operator==(const SubmissionKey& other) const = default;
};
// The keys of an application as its Save takes its values.
SubmissionKey submissionKeyOf(const ApplicationRecord& record);
SubmissionKey submissionKeyOf(const QString& serialNumber, const QString& drugWH, const QString& entrustEntName,
                              const QString& acceptEntName);

// A saved application that a new one may be a resubmission of, and what they share.
struct EarlierSubmission {
  int serialNo = 0;
  bool sameNumber = false;
  bool sameSubject = false;
  bool operator==(const EarlierSubmission& other) const = default;
  // The columns they share, by name: SerialNumber; DrugWH, EntrustEntName, AcceptEntName.
  QStringList sharedFields() const;
};

// What they share, in words: "与唯一编号 3 受理编号相同；与唯一编号 3、7 药品批准文号、
// 委托方和受托方相同", and "（共N份，只列出最近的M份）" when `found` is more than are named.
QString earlierSubmissionsText(const QList<EarlierSubmission>& earlier, int found = 0);

// Saved applications that came in more than once: linked by a shared acceptance
// number or a shared approval number and parties, each linked to at least one other.
struct SubmissionGroup {
  QList<int> serialNos;  // in key order
  bool sameNumber = false;   // some of them share an acceptance number
  bool sameSubject = false;  // some share approval number and parties
};

// The table SubmissionKey, beside Register: each saved application's keys, kept
// by the store in the transaction of every Save (and gone with the row, by the
// foreign key's cascade), so that a look-up is one indexed query however many
// applications are saved. The values are in Register; the table only finds the
// rows, and what it finds is compared again with the rows' own values, so a row
// written since by a program that kept no keys is never named wrongly (it is only
// not found).
class SubmissionKeys {
 public:
  explicit SubmissionKeys(Database& database);
  ~SubmissionKeys();
  SubmissionKeys(const SubmissionKeys&) = delete;
  SubmissionKeys& operator=(const SubmissionKeys&) = delete;

  // The statements that create the table and its two indexes (the same on every engine).
  static QStringList schemaStatements(const SqlDialect& dialect);
  // The upgrade step of a database made before the table (SchemaStep::SubmissionKeys),
  // inside the step's transaction: the table, with the keys of every application
  // saved so far. A program that saves meanwhile waits for the table to be
  // there, and keeps the keys of its own rows from then on.
  static void addTable(Database& database);
  // Whether the database has the table (asked of the database once).
  bool available();

  // Keeps the keys of application `serialNo`, saved as `record` (`newRow`: just
  // inserted); runs inside the caller's transaction. Nothing when the database has
  // no table. Throws.
  void keep(int serialNo, const ApplicationRecord& record, bool newRow);

  // The saved applications that share a key with `record`: the `most` latest of
  // them, in key order; `found`, when given, receives how many there are. One
  // query through the table's indexes. Nothing when the database has no table.
  // Throws OndrevelError.
  static constexpr int kMostNamed = 20;
  QList<EarlierSubmission> earlier(const ApplicationRecord& record, int most = kMostNamed, int* found = nullptr);

  // Every group of saved applications that came in more than once, in the order
  // of their first keys; with `counted`, only the applications it admits are
  // grouped. Throws OndrevelError.
  QList<SubmissionGroup> groups(const std::function<bool(int serialNo)>& counted = {});

  // The statements of the look-up and of the groups' candidates, as they run
  // (the tests ask the engines how they run them).
  static QString earlierStatement();
  static QString groupCandidatesStatement();

 private:
  Database& m_database;
  std::optional<bool> m_available;
  // Kept prepared (on the local file on the engine's own handle); must go
  // before the connection does.
  std::unique_ptr<Statement> m_insert, m_update, m_earlier;
};

}  // namespace ondrevel
