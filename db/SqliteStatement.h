#pragma once
#include <QString>
#include <QVariant>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace ondrevel {

class Database;

// A statement on the local database's own sqlite3 handle, beside Qt's driver.
// Qt's SQLite driver builds the whole result record again on every execution of a
// prepared statement and hands each value over as a QVariant; a statement that is
// run often and reads many columns (the Load, the search list) reads here at the
// engine's pace instead. It lives on the same connection, so it shares its
// transactions and its busy timeout. The Database finalizes it when it closes
// first; afterwards every use fails cleanly.
class SqliteStatement {
 public:
  // Whether `database` can carry native statements (the local engine, with the
  // sqlite3 library that Qt's driver loaded).
  static bool available(Database& database);

  // Prepares `text`; throws DatabaseError with the engine's message.
  SqliteStatement(Database& database, const QString& text);
  // The statement kept in `slot`, prepared there first from makeText() if the
  // slot is empty (the text is made only then: it runs on every Load and Save).
  template <class MakeText>
  static SqliteStatement& preparedOnce(std::unique_ptr<SqliteStatement>& slot, Database& database,
                                       MakeText makeText) {
    if (!slot) slot = std::make_unique<SqliteStatement>(database, makeText());
    return *slot;
  }
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // Binds a value as Qt's driver does: whole numbers as integers, a null value or
  // null text as NULL, everything else as text. `name` is ":Name"; throws
  // DatabaseError when the statement has no such parameter.
  void bind(const QString& name, const QVariant& value);
  // The same for the parameter at `index` (the first is 1).
  void bindValue(int index, const QVariant& value);
  void bind(int index, qint64 value);
  // Steps to the next row: true on a row, false after the last; throws
  // DatabaseError when reading fails (a damaged page, a lock that never went).
  bool next();
  // The key of the row the connection inserted last.
  qint64 lastInsertRowid() const;
  // How many rows the connection's last finished insert, update or delete wrote.
  int changes() const;
  // Ends the run: releases what it holds; the bindings stay.
  void reset();
  // Whether it can run `text` on `database` again: prepared from that text on
  // that connection, and the connection has not closed under it since.
  bool runs(const QString& text, const Database& database) const {
    return m_statement && m_database == &database && m_text == text;
  }

  bool isNull(int column) const;
  QString text(int column) const;  // NULL reads as empty text
  // As Qt's driver gives it: integer, real, text, bytes, or an invalid QVariant for NULL.
  QVariant value(int column) const;

 private:
  friend class Database;
  void forget();  // the connection is closing: finalize now
  void require() const;

  Database* m_database;
  QString m_text;
  sqlite3_stmt* m_statement = nullptr;
};

}  // namespace ondrevel
