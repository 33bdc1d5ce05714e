#pragma once
#include <QByteArray>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "db/ConnectionSettings.h"

namespace ondrevel {

class Database;
class SqliteStatement;

// Which exchange files the companion imported: the SHA-256 of each file's bytes,
// the file's name, the key of the application it became and when. Written in the
// transaction that saves the application, so a batch run again after being killed
// knows exactly which files are saved already.
class ImportedFiles {
 public:
  explicit ImportedFiles(Database& database);
  ~ImportedFiles();
  ImportedFiles(const ImportedFiles&) = delete;
  ImportedFiles& operator=(const ImportedFiles&) = delete;

  // The statements that create the table and its index, for one engine.
  static QStringList schemaStatements(DbEngine engine);
  // The SHA-256 of a file's content, as the table holds it (64 hex digits).
  static QString digestOf(const QByteArray& content);

  // A database made before the table existed gets it here. Throws OndrevelError.
  void ensureTable();
  // The key of a saved application imported from content with this digest (the
  // latest one), or nothing. An application deleted since does not count.
  std::optional<int> find(const QString& digest);
  // Records one import; runs inside the caller's transaction. Throws.
  void record(const QString& digest, const QString& fileName, int serialNo);

 private:
  Database& m_database;
  std::optional<QSqlQuery> m_find, m_record;
  // On the local file the two run straight on the engine, prepared once.
  std::unique_ptr<SqliteStatement> m_nativeFind, m_nativeRecord;
};

}  // namespace ondrevel
