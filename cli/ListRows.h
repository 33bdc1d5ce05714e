#pragma once
// The rows that `list` writes, read one at a time through the program's one row
// source (db/Statement.h): on the local engine straight from the engine's own
// handle beneath Qt's driver, whose turning every text into UTF-16 (and the list
// back into UTF-8) would cost more than the engine's whole reading; on a server
// through Qt's driver.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <memory>

#include "cli/ListColumns.h"

namespace ondrevel {
class Database;
class Statement;
struct BoundStatement;
}  // namespace ondrevel

namespace ondrevel::cli {

class ListRows {
 public:
  // Runs the statement, which selects `columns` (the grid's unless given); throws
  // DatabaseError.
  static std::unique_ptr<ListRows> run(Database& database, const BoundStatement& statement,
                                       const QList<ListColumn>& columns = gridColumns());
  explicit ListRows(std::unique_ptr<Statement> rows, const QList<ListColumn>& columns = gridColumns());
  ~ListRows();

  // Steps to the next row; false after the last, throws when reading fails.
  bool next();
  int integer(int column);
  bool isNull(int column);

  // A cell as the search grid shows it: dates as "yyyy-MM-dd", a missing value
  // empty, everything else as stored.
  QString text(int column);
  // A date column's date as text() shows it: invalid for NULL, kNullDate
  // (1899-12-30) for a value that reads as no date.
  QDate date(int column);
  // The cell's text as UTF-8, as text() gives it, valid until the next call
  // (bytes that are no UTF-8 as Qt's driver reads them).
  QByteArray utf8(int column);
  // The same cell as UTF-8, appended as one field of tab-separated text.
  void appendTsvField(QByteArray& out, int column);

 private:
  bool isDate(int column) const { return m_kinds[column] == ListColumn::Kind::Date; }

  std::unique_ptr<Statement> m_rows;
  QList<ListColumn::Kind> m_kinds;
};

}  // namespace ondrevel::cli
