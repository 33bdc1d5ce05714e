#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace ondrevel {

class Database;
class SqlDialect;
class Statement;

// Which exchange files the companion imported: the SHA-256 of each file's bytes,
// the file's name, the key of the application it became and when. Written in the
// transaction that saves the application, so a batch run again after being killed
// knows exactly which files are saved already.
//
// Of the imports of one content, one holds it (`Claimed`): the database keeps that
// unique per digest, so two runs importing the same files at the same moment
// cannot both save a file; the second finds the first one's claim when it writes
// its own and saves nothing. Imports made again on purpose (--again) are recorded
// beside the claim without taking it; a claim whose application was deleted since
// is given up to the next import of that content, in that import's transaction.
class ImportedFiles {
 public:
  explicit ImportedFiles(Database& database);
  ~ImportedFiles();
  ImportedFiles(const ImportedFiles&) = delete;
  ImportedFiles& operator=(const ImportedFiles&) = delete;

  // The statements that create the table and its indexes, for one engine.
  static QStringList schemaStatements(const SqlDialect& dialect);
  // The statements that bring a table made before claims to today's form, for one
  // engine: the claim column, given to the latest import of each content whose
  // application still exists (earlier doubled imports keep their rows and their
  // applications, without a claim), and the unique index.
  static QStringList upgradeStatements(const SqlDialect& dialect);
  // The SHA-256 of a file's content, as the table holds it (64 hex digits).
  static QString digestOf(const QByteArray& content);

  // A database made before the table existed gets it here, one made before
  // claims gets them (with whatever else the database lacks: SchemaUpgrade.h).
  // Throws OndrevelError.
  void ensureTable();
  // The key of a saved application imported from content with this digest (the
  // latest one), or nothing. An application deleted since does not count.
  std::optional<int> find(const QString& digest);
  // Records the import of `digest` as application `serialNo` and claims the
  // content for it; runs inside the caller's transaction. False when another
  // import holds the content (nothing is written then: the caller rolls back and
  // asks find() for the other one's key). Throws on a failure of the store. On a
  // server the claim waits for a transaction that is claiming the same content
  // at that moment, and then sees whether it was committed.
  bool claim(const QString& digest, const QString& fileName, int serialNo);
  // Records an import made again on purpose; runs inside the caller's transaction.
  // Throws.
  void recordAgain(const QString& digest, const QString& fileName, int serialNo);

 private:
  bool insertClaim(const QString& digest, const QString& fileName, int serialNo);
  bool releaseStaleClaim(const QString& digest);

  Database& m_database;
  std::unique_ptr<Statement> m_find, m_claim, m_record, m_release;
};

}  // namespace ondrevel
