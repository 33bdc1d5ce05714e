#include "cli/ListRows.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>

#include "cli/TerminalText.h"
#include "db/Database.h"
#include "db/LibSqlite.h"
#include "db/SearchStatement.h"
#include "db/StoreValues.h"
#include "record/DateRoutines.h"

namespace ondrevel::cli {
namespace {

bool isDateColumn(int column) {
  return column == int(SearchColumn::WriteDate) || column == int(SearchColumn::RegDate);
}

// ---- through Qt's driver --------------------------------------------------------

class DriverRows : public ListRows {
 public:
  DriverRows(Database& database, const BoundStatement& statement)
      : m_database(database), m_query(database.connection()) {
    m_query.setForwardOnly(true);
    statement.prepareOn(m_query);
    m_database.exec(m_query);
  }
  ~DriverRows() override { m_query.finish(); }
  // Database::next reports a read that fails before the last row (a damaged page,
  // a lost server) instead of taking it for the end.
  bool next() override { return m_database.next(m_query); }
  int integer(int column) override { return m_query.value(column).toInt(); }

 protected:
  bool isNull(int column) override { return m_query.value(column).isNull(); }
  QDate date(int column) override { return dateFromColumn(m_query.value(column)); }
  QString string(int column) override { return m_query.value(column).toString(); }
  QByteArrayView utf8(int column) override {
    m_bytes = string(column).toUtf8();
    return m_bytes;
  }

 private:
  Database& m_database;
  QSqlQuery m_query;
  QByteArray m_bytes;
};

// ---- the local engine's own handle -------------------------------------------------

using Engine = libsqlite::Functions;

sqlite3* sqliteHandle(Database& database) {
  return libsqlite::functions().complete ? database.sqliteHandle() : nullptr;
}

class EngineRows : public ListRows {
 public:
  EngineRows(sqlite3* handle, const BoundStatement& statement) : m_handle(handle) {
    const QByteArray text = statement.text.toUtf8();
    if (e().prepare(handle, text.constData(), int(text.size()), &m_statement, nullptr) != SQLITE_OK)
      fail("Unable to execute statement");
    for (const auto& [name, value] : statement.values) bind(name, value);
  }
  ~EngineRows() override { e().finalize(m_statement); }

  bool next() override {
    const int rc = e().step(m_statement);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail("Unable to fetch row");
  }
  int integer(int column) override { return int(e().columnInt64(m_statement, column)); }

 protected:
  bool isNull(int column) override { return e().columnType(m_statement, column) == SQLITE_NULL; }
  QDate date(int column) override { return dateFromColumn(QVariant(string(column))); }
  QString string(int column) override {
    // A real number as Qt's driver gives it (the shortest form that reads back), not
    // the engine's 15 digits.
    if (e().columnType(m_statement, column) == SQLITE_FLOAT)
      return QVariant(e().columnDouble(m_statement, column)).toString();
    return QString::fromUtf8(utf8(column));
  }
  QByteArrayView utf8(int column) override {
    if (e().columnType(m_statement, column) == SQLITE_FLOAT) {
      m_bytes = string(column).toUtf8();
      return m_bytes;
    }
    const auto* text = reinterpret_cast<const char*>(e().columnText(m_statement, column));
    return QByteArrayView(text, e().columnBytes(m_statement, column));
  }

 private:
  static const Engine& e() { return libsqlite::functions(); }

  // "yyyy-MM-dd" at the start of the stored text, a real date of years 1 to 9999,
  // then nothing, a blank or a "T": the date as the grid writes it is those ten
  // bytes. Anything else takes the general road.
  static bool isPlainIsoDate(QByteArrayView text) {
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') return false;
    if (text.size() > 10 && text[10] != ' ' && text[10] != 'T') return false;
    int parts[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8};
    const int lengths[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p)
      for (int i = starts[p]; i < starts[p] + lengths[p]; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        parts[p] = parts[p] * 10 + (text[i] - '0');
      }
    return parts[0] >= 1 && QDate::isValid(parts[0], parts[1], parts[2]);
  }

 public:
  void appendTsvField(QByteArray& out, int column) override {
    const int type = e().columnType(m_statement, column);
    if (type == SQLITE_NULL) return;
    if (type == SQLITE_TEXT) {
      const QByteArrayView text(reinterpret_cast<const char*>(e().columnText(m_statement, column)),
                                e().columnBytes(m_statement, column));
      if (!isDateColumn(column)) {
        const qsizetype start = out.size();
        if (appendTsvFieldUtf8(out, text)) return;
        out.truncate(start);
      } else if (isPlainIsoDate(text)) {
        out.append(text.first(10));
        return;
      }
    }
    ListRows::appendTsvField(out, column);
  }

 private:

  void bind(const QString& name, const QVariant& value) {
    const int index = e().parameterIndex(m_statement, name.toUtf8().constData());
    if (index == 0) return;
    const int type = value.metaType().id();
    if (value.isNull()) {
      e().bindNull(m_statement, index);
    } else if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt ||
               type == QMetaType::Bool) {
      e().bindInt64(m_statement, index, value.toLongLong());
    } else if (type == QMetaType::Double) {
      e().bindDouble(m_statement, index, value.toDouble());
    } else {
      const QByteArray text = value.toString().toUtf8();
      e().bindText(m_statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
  }

  [[noreturn]] void fail(const char* during) {
    const QSqlError error(QCoreApplication::translate("QSQLiteResult", during), QString::fromUtf8(e().errmsg(m_handle)),
                          QSqlError::StatementError);
    throw DatabaseError(databaseErrorText(error), DatabaseError::Kind::Other);
  }

  sqlite3* m_handle;
  sqlite3_stmt* m_statement = nullptr;
  QByteArray m_bytes;
};

}  // namespace

const QStringList& gridColumnTitles() {
  static const QStringList titles = {
      QStringLiteral("唯一编号"),     QStringLiteral("受理编号"), QStringLiteral("委托生产类型"),
      QStringLiteral("委托方企业名称"), QStringLiteral("药品名称"), QStringLiteral("药品规格"),
      QStringLiteral("药品批准文号"),   QStringLiteral("剂型"),     QStringLiteral("受托方企业名称"),
      QStringLiteral("填报日期"),     QStringLiteral("保存日期")};
  return titles;
}

std::unique_ptr<ListRows> ListRows::run(Database& database, const BoundStatement& statement) {
  if (sqlite3* handle = sqliteHandle(database)) return std::make_unique<EngineRows>(handle, statement);
  return std::make_unique<DriverRows>(database, statement);
}

QString ListRows::text(int column) {
  if (isNull(column)) return {};
  return isDateColumn(column) ? isoDateText(date(column)) : string(column);
}

void ListRows::appendTsvField(QByteArray& out, int column) {
  if (isNull(column)) return;
  if (isDateColumn(column)) {
    out += isoDateText(date(column)).toUtf8();
    return;
  }
  const QByteArrayView bytes = utf8(column);
  const qsizetype start = out.size();
  if (appendTsvFieldUtf8(out, bytes)) return;
  // Bytes that are no UTF-8 (a blob, a file another program wrote) go out with the
  // replacement character, as Qt's driver reads them.
  out.truncate(start);
  appendTsvFieldUtf8(out, QString::fromUtf8(bytes).toUtf8());
}

}  // namespace ondrevel::cli
