#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <vector>

#include "db/Statement.h"

class QSqlDatabase;
struct pg_conn;
struct pg_result;

namespace ondrevel {

class Database;

// The libpq connection under Qt's PostgreSQL driver of `db`; nullptr where there is none.
pg_conn* postgresConnection(const QSqlDatabase& db);

// A statement on a PostgreSQL server through libpq on the connection Qt's driver
// holds, beside the driver. Qt's driver turns every value into a QVariant, and a
// date and time by way of the C library's time zone (which looks at
// /etc/localtime for every value); here each value is read from the text the
// server sent, once. The statement is prepared on the server once (as the driver
// prepares it: no types given, the server infers them) from its second run on, and
// run with its values as texts. Every request goes through the connection: its watchdog, once per
// request and not per row, and a new session when the server ended the old one
// (a question asked outside a transaction is asked once more there).
//
// A result is read whole, unless readManyRows() was asked for: then inside a
// transaction in pages of a server-side cursor (as psql's FETCH_COUNT reads),
// outside one row by row, so that memory stays flat however many rows there are.
class PostgresStatement : public Statement {
 public:
  // Prepares `text` on `connection` (the driver's); throws DatabaseError.
  PostgresStatement(Database& database, pg_conn* connection, const QString& text);
  ~PostgresStatement() override;
  PostgresStatement(const PostgresStatement&) = delete;
  PostgresStatement& operator=(const PostgresStatement&) = delete;

  void bind(const QString& placeholder, const QVariant& value) override;
  void execute() override;
  bool next() override;
  void finish() override;
  qint64 rowsAffected() override;
  QVariant lastInsertId() override { return {}; }
  bool isCurrent() const override;
  void readManyRows() override { m_manyRows = true; }
  void readAhead() override { m_readAhead = true; }

  bool isNull(int column) override;
  QVariant value(int column) override;
  QString text(int column) override;
  // A date and time is the server's own text ("yyyy-MM-dd HH:mm:ss", as the local
  // file keeps it).
  QByteArrayView utf8(int column) override;
  qint64 integer(int column) override;
  QDate date(int column) override;

  // How many rows a page of a cursor holds.
  static constexpr int kPageRows = 1000;

 private:
  friend class Database;
  void forget();  // the connection is closing: nothing more goes to it
  enum class Mode { Whole, Cursor, RowByRow };
  void prepareOnServer();
  void moveToCurrentSession();
  void runOnce();
  void fetchPage();
  bool takeRow();
  void dropResult();
  void endRun();
  void takeLeftResults();
  [[noreturn]] void fail(pg_result* result, const char* during);
  bool hasCell(int column) const;
  unsigned columnType(int column) const;
  const char* cell(int column) const;
  int cellLength(int column) const;

  Database& m_database;
  bool m_forgotten = false;
  pg_conn* m_connection;
  quint64 m_session;
  QString m_text;
  QByteArray m_serverText;  // with $1, $2 ... for the named placeholders
  QByteArray m_name;        // of the statement prepared on the server; empty before its second run
  int m_runs = 0;           // runs sent on this session
  QList<QString> m_names;   // ":Name" of each parameter, in number order
  std::vector<QByteArray> m_values;
  std::vector<bool> m_nulls;
  bool m_manyRows = false;
  bool m_readAhead = false;
  bool m_ahead = false;     // the cursor's next page has been asked for
  Mode m_mode = Mode::Whole;
  QByteArray m_cursor;      // the open cursor's name
  pg_result* m_result = nullptr;
  int m_row = -1;           // the current row in m_result
  int m_rows = 0;           // rows in m_result
  bool m_ended = true;      // no more rows will come in this run
  bool m_waiting = false;   // a row-by-row run has results still to come
  qint64 m_affected = 0;
  QByteArray m_bytes;       // what utf8() gave, where it made the bytes
};

}  // namespace ondrevel
