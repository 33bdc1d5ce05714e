#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <span>

#include "db/ConnectionSettings.h"
#include "record/ApplicationRecord.h"

namespace ondrevel {

class Database;
class SqlDialect;
class Statement;

// The two parties of an application, as the saved applications know them: the
// entrusting enterprise and the entrusted one (the contract manufacturer). An
// enterprise files many applications with the same parties, so the names typed
// before, and each party's details in its most recent application, are there to
// be taken again.
enum class Party { Entrusting, Entrusted };

// The field that names a party, and the fields that describe it: province,
// address, zip, the responsible persons and their fields of study, the contact,
// the licence and (the entrusted party) the GMP certificate.
FieldId partyNameField(Party party);
std::span<const FieldId> partyDetailFields(Party party);

// The indexes the look-up goes through: one on each party's name, compared
// without regard to the letter case of A to Z, as the window completes; on the
// servers over the name's first 100 characters (a name's input limit), since a
// B-tree key is bounded and an imported name is not. On SQL Server the name's
// start is a computed column of its own, as an index there needs a column.
// An older database gets them with its first Save (SchemaUpgrade.h).
QStringList partyIndexStatements(const SqlDialect& dialect);
// Whether the database has them (letter case of the names ignored).
bool hasPartyIndexes(Database& database);

// The statements of the look-ups, as they run (the tests ask the engines how they
// run them; the benchmark's bare baseline runs them on the engine itself). One
// step of names(): the first name from :Low below :High (on SQL Server: like
// :Pattern), or the next one after :After; its key and the name. latest(): the
// row of :Name (with :Key the same name): key, RegDate, the name, the details.
QString partyNameStatement(Party party, DbEngine engine, bool first);
QString partyLatestStatement(Party party, DbEngine engine);

// A party's most recent saved application: the one saved last (RegDate), of two
// saved in the same second the one with the higher key.
struct PartyApplication {
  int serialNo = 0;
  QDateTime savedAt;        // invalid when the row has no save stamp
  ApplicationRecord record;  // the party's name and details, trimmed as Load gives them
};

// The look-ups on the program's connection, through the indexes above: a handful
// of index seeks however many applications are saved. Keeps its statements
// prepared; must not outlive the Database.
class PartyLookup {
 public:
  explicit PartyLookup(Database& database);
  ~PartyLookup();
  PartyLookup(const PartyLookup&) = delete;
  PartyLookup& operator=(const PartyLookup&) = delete;

  // Up to `limit` names of the party in saved applications that begin with
  // `typed` (blanks before it ignored, letters A to Z in either case), in order,
  // each name once (of names that differ only in letter case, one). Nothing for
  // an empty `typed`. Throws OndrevelError when the store fails.
  QStringList names(Party party, const QString& typed, int limit);

  // The most recent saved application with exactly this party name, or nothing.
  // Throws OndrevelError when the store fails.
  std::optional<PartyApplication> latest(Party party, const QString& name);

  Database& database() { return m_database; }

 private:
  struct Statements;
  QStringList namesOnce(Party party, const QString& typed, int limit);
  std::optional<PartyApplication> latestOnce(Party party, const QString& name);
  template <typename Work>
  auto preparedAgainOnce(Work work) -> decltype(work());
  template <typename MakeText>
  Statement& statement(std::unique_ptr<Statement>& slot, MakeText makeText);

  Database& m_database;
  std::unique_ptr<Statements> m_statements;
};

}  // namespace ondrevel
