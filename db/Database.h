#pragma once
#include <QSqlDatabase>
#include <QString>
#include <memory>

#include "db/ConnectionSettings.h"

class QSqlQuery;

namespace ondrevel {

// The program's one database connection, on any of its three engines, with the
// transaction state that callers ask about before rolling back.
class Database {
 public:
  // Opens the connection; throws OndrevelError with the driver's message when it
  // cannot be opened. A local database file is never created here.
  static std::unique_ptr<Database> open(const ConnectionSettings& settings);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  QSqlDatabase& connection() { return m_db; }
  DbEngine engine() const { return m_engine; }

  void beginTransaction();  // throws OndrevelError
  void commit();            // throws OndrevelError
  void rollback();          // never throws
  bool inTransaction() const { return m_inTransaction; }

  // Prepares and runs a statement; throws OndrevelError with the driver's message.
  void exec(QSqlQuery& query);
  void exec(const QString& statement);

 private:
  Database(QSqlDatabase db, DbEngine engine);
  QSqlDatabase m_db;
  DbEngine m_engine;
  bool m_inTransaction = false;
};

// The text a failed database operation gives the user.
QString databaseErrorText(const class QSqlError& error);

// The URI that opens a local database file read-write without ever creating it.
QString sqliteOpenUri(const QString& path);

}  // namespace ondrevel
