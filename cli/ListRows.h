#pragma once
// The rows that `list` writes, read one at a time. On the local engine they are
// read through the engine's own handle beneath Qt's driver: the driver would turn
// every text into UTF-16 (and the list back into UTF-8), which costs more than the
// engine's whole reading. On a server they come through Qt's driver.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <memory>

namespace ondrevel {
class Database;
struct BoundStatement;
}  // namespace ondrevel

namespace ondrevel::cli {

// The search grid's column titles, in its order.
const QStringList& gridColumnTitles();

class ListRows {
 public:
  // Runs the statement; throws DatabaseError.
  static std::unique_ptr<ListRows> run(Database& database, const BoundStatement& statement);
  virtual ~ListRows() = default;

  // Steps to the next row; false after the last, throws when reading fails.
  virtual bool next() = 0;
  virtual int integer(int column) = 0;

  // A cell as the search grid shows it: dates as "yyyy-MM-dd", a missing value
  // empty, everything else as stored.
  QString text(int column);
  // The same cell as UTF-8, appended as one field of tab-separated text.
  virtual void appendTsvField(QByteArray& out, int column);

 protected:
  virtual bool isNull(int column) = 0;
  virtual QDate date(int column) = 0;  // a stored date, kNullDate when unreadable
  virtual QString string(int column) = 0;
  // The stored value as UTF-8, possibly malformed (valid until the next call).
  virtual QByteArrayView utf8(int column) = 0;
};

}  // namespace ondrevel::cli
