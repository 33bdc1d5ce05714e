#pragma once
#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

class QSqlQuery;

namespace ondrevel {

class Database;

// The rows of a statement, read one at a time, whatever carries them: the local
// engine's own handle (SqliteStatement) or Qt's driver (DriverStatement). Every
// value reads the same through either: as Qt's driver gives it.
class RowSource {
 public:
  virtual ~RowSource() = default;

  // Steps to the next row: false after the last. Throws DatabaseError when
  // reading fails (a damaged page, a lost connection), also where that ends
  // the rows: an end of reading is no end of the result.
  virtual bool next() = 0;

  virtual bool isNull(int column) = 0;
  // As Qt's driver gives it: integer, real, text, bytes; a null text for NULL.
  virtual QVariant value(int column) = 0;
  // The value as text: NULL as a null text, a number as Qt's driver writes it,
  // bytes as UTF-8.
  virtual QString text(int column) = 0;
  // The same text as UTF-8 (bytes as they are, possibly malformed), without
  // data for NULL; valid until the next call.
  virtual QByteArrayView utf8(int column) = 0;
  virtual qint64 integer(int column) = 0;
  // A date column's calendar date (StoreValues.h): an invalid date for NULL,
  // kNullDate for a value that is no date.
  virtual QDate date(int column) = 0;
};

// A statement of the program's connection, prepared once and run again and again
// with new values, and the rows of its run. Made by Database::statement(),
// Database::prepared() and Database::run(): on the local file on the engine's own
// handle, elsewhere through Qt's driver.
class Statement : public RowSource {
 public:
  // Binds `value` as Qt's driver does: whole numbers as integers, a null value
  // or a null text as NULL, bytes as bytes, everything else as text.
  // `placeholder` is ":Name". On the engine's own handle a name the statement
  // does not have is a mistake and throws DatabaseError.
  virtual void bind(const QString& placeholder, const QVariant& value) = 0;
  // Runs the statement with its values, from its start; its rows, if any, are
  // then read with next(). Throws DatabaseError.
  virtual void execute() = 0;
  // Ends the run and releases what it holds (the local file's read snapshot);
  // the values stay bound. Never throws.
  virtual void finish() = 0;
  // How many rows the last run of an insert, update or delete wrote.
  virtual qint64 rowsAffected() = 0;
  // The key of the row the last run inserted, where the engine hands it back so.
  virtual QVariant lastInsertId() = 0;
  // Its next runs will read many rows (a whole list): read them in pages where
  // the engine would otherwise hold the whole result, so that memory stays flat.
  virtual void readManyRows() {}
  // With readManyRows(): the next page is asked for while the rows of one are
  // read, so that the server finds it meanwhile. Only for a run during which
  // nothing else is asked of the connection until its last row has been read
  // (another request would take that page: reading on then fails).
  virtual void readAhead() {}
  // Whether it can still run on its connection's current session (a session
  // replaced since, or a connection closed, took the statement with it).
  virtual bool isCurrent() const = 0;
  // Whether it is `text`, prepared on `database`, and can still run there.
  bool runs(const QString& text, const Database& database) const;

 protected:
  Statement(const Database& database, const QString& text) : m_database(&database), m_text(text) {}

 private:
  const Database* m_database;
  QString m_text;
};

// A statement with the values for its named parameters.
struct BoundStatement {
  QString text;
  QList<QPair<QString, QVariant>> values;  // placeholder (":Name") and value, in order

  // Prepares the statement on `query` and binds the values; throws OndrevelError.
  void prepareOn(QSqlQuery& query) const;
  QVariant value(const QString& placeholder) const;  // invalid when not bound
};

}  // namespace ondrevel
