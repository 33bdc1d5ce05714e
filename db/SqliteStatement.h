#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <vector>

#include "db/Statement.h"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace ondrevel {

class Database;

// A statement on the local database's own sqlite3 handle, beside Qt's driver:
// the one way the program goes to the engine itself. Qt's SQLite driver builds
// the whole result record again on every execution of a prepared statement and
// hands each value over as a QVariant; the statements that run often and read or
// write many columns (Load, Save, the search list, the companion's list and
// import) run here at the engine's pace instead. It lives on the same
// connection, so it shares its transactions and its busy timeout, and reads and
// binds every value as Qt's driver does. Only made where the engine's library is
// the one the driver uses (libsqlite::servesDriver). The Database finalizes it
// when it closes first; afterwards every use fails cleanly.
class SqliteStatement : public Statement {
 public:
  // Whether `database` can carry native statements.
  static bool available(const Database& database);

  // Prepares `text`; throws DatabaseError with the engine's message.
  SqliteStatement(Database& database, const QString& text);
  ~SqliteStatement() override;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  void bind(const QString& placeholder, const QVariant& value) override;
  void execute() override;
  bool next() override;
  void finish() override;
  qint64 rowsAffected() override;
  QVariant lastInsertId() override;
  bool isCurrent() const override { return m_statement != nullptr; }

  bool isNull(int column) override;
  QVariant value(int column) override;
  QString text(int column) override;
  QByteArrayView utf8(int column) override;
  qint64 integer(int column) override;
  QDate date(int column) override;

 private:
  friend class Database;
  void forget();  // the connection is closing: finalize now
  void require() const;
  bool step();
  sqlite3_value* cell(int column) const;
  bool isTextColumn(int column) const;
  [[noreturn]] void fail(const char* during);

  Database* m_database;
  sqlite3_stmt* m_statement = nullptr;
  QHash<QString, int> m_parameters;  // ":Name" and its index, as the statement numbers them
  // Columns of text affinity: they hold text, bytes or NULL, never a number, so
  // their text is read without asking the value's kind first.
  std::vector<bool> m_textColumns;
  bool m_rowWaiting = false;  // execute() stepped onto the first row, next() has not read it
  bool m_ended = false;       // the run has passed its last row
  bool m_stepped = false;     // stepped since it was last reset
  QByteArray m_bytes;                // the text of a real number, for utf8()
};

}  // namespace ondrevel
