#pragma once
#include <QByteArray>
#include <QSqlQuery>

#include "db/Statement.h"

namespace ondrevel {

class Database;

// A statement through Qt's driver, on a server (or a local file whose engine
// library is not the driver's): forward-only, every request through the
// connection (its watchdog, its reconnect of a session the server ended).
class DriverStatement : public Statement {
 public:
  // Prepares `text`; throws DatabaseError.
  DriverStatement(Database& database, const QString& text);

  void bind(const QString& placeholder, const QVariant& value) override;
  void execute() override;
  bool next() override;
  void finish() override;
  qint64 rowsAffected() override;
  QVariant lastInsertId() override;
  bool isCurrent() const override;

  bool isNull(int column) override;
  QVariant value(int column) override;
  QString text(int column) override;
  QByteArrayView utf8(int column) override;
  qint64 integer(int column) override;
  QDate date(int column) override;

 private:
  Database& m_database;
  QSqlQuery m_query;
  QByteArray m_bytes;  // what utf8() gives
};

}  // namespace ondrevel
