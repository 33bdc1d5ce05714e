#pragma once
// The rows that `list` writes, read one at a time through the program's one row
// source (db/Statement.h): on the local engine straight from the engine's own
// handle beneath Qt's driver, whose turning every text into UTF-16 (and the list
// back into UTF-8) would cost more than the engine's whole reading; on a server
// through Qt's driver.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace ondrevel {
class Database;
class Statement;
struct BoundStatement;
}  // namespace ondrevel

namespace ondrevel::cli {

// The search grid's column titles, in its order.
const QStringList& gridColumnTitles();

class ListRows {
 public:
  // Runs the statement; throws DatabaseError.
  static std::unique_ptr<ListRows> run(Database& database, const BoundStatement& statement);
  explicit ListRows(std::unique_ptr<Statement> rows);
  ~ListRows();

  // Steps to the next row; false after the last, throws when reading fails.
  bool next();
  int integer(int column);

  // A cell as the search grid shows it: dates as "yyyy-MM-dd", a missing value
  // empty, everything else as stored.
  QString text(int column);
  // The same cell as UTF-8, appended as one field of tab-separated text.
  void appendTsvField(QByteArray& out, int column);

 private:
  std::unique_ptr<Statement> m_rows;
};

}  // namespace ondrevel::cli
