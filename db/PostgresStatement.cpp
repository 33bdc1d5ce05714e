#include "db/PostgresStatement.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDateTime>
#include <QSqlError>
#include <QTime>
#include <cstdlib>

#include "db/Database.h"
#include "db/LibPq.h"
#include "db/StoreValues.h"
#include "platform/Errors.h"

namespace ondrevel {
namespace {

// The type numbers of pg_type the program's columns and expressions have.
enum TypeOid : unsigned {
  kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26,
  kFloat4 = 700, kFloat8 = 701, kDate = 1082, kTime = 1083, kTimestamp = 1114, kTimestampTz = 1184,
  kNumeric = 1700,
};

QByteArray uniqueName(const char* prefix) {
  static QAtomicInt counter;
  return QByteArray(prefix) + QByteArray::number(counter.fetchAndAddRelaxed(1));
}

bool isNameStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isNamePart(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// The statement with the server's numbered parameters ($1, $2 ...) for its named
// ones (":Name"; a name used twice is one parameter), and the names in number
// order. Quoted texts and names, dollar-quoted bodies, comments and "::" casts
// are left as they are.
QString numberedParameters(const QString& text, QList<QString>* names) {
  QString out;
  out.reserve(text.size() + 16);
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n;) {
    const QChar c = text[i];
    if (c == u'\'' || c == u'"') {
      qsizetype end = i + 1;
      while (end < n && text[end] != c) ++end;
      out += QStringView(text).sliced(i, std::min(n, end + 1) - i);
      i = end + 1;
    } else if (c == u'-' && i + 1 < n && text[i + 1] == u'-') {
      qsizetype end = text.indexOf(u'\n', i);
      if (end < 0) end = n;
      out += QStringView(text).sliced(i, end - i);
      i = end;
    } else if (c == u'/' && i + 1 < n && text[i + 1] == u'*') {
      qsizetype end = text.indexOf(QLatin1String("*/"), i + 2);
      end = end < 0 ? n : end + 2;
      out += QStringView(text).sliced(i, end - i);
      i = end;
    } else if (c == u'$' && i + 1 < n && (text[i + 1] == u'$' || isNameStart(text[i + 1]))) {
      qsizetype tagEnd = i + 1;
      while (tagEnd < n && isNamePart(text[tagEnd])) ++tagEnd;
      if (tagEnd < n && text[tagEnd] == u'$') {
        const QString tag = text.sliced(i, tagEnd - i + 1);
        qsizetype end = text.indexOf(tag, tagEnd + 1);
        end = end < 0 ? n : end + tag.size();
        out += QStringView(text).sliced(i, end - i);
        i = end;
      } else {
        out += c;
        ++i;
      }
    } else if (c == u':' && i + 1 < n && text[i + 1] == u':') {
      out += QLatin1String("::");
      i += 2;
    } else if (c == u':' && i + 1 < n && isNameStart(text[i + 1])) {
      qsizetype end = i + 1;
      while (end < n && isNamePart(text[end])) ++end;
      const QString name = text.sliced(i, end - i);
      qsizetype number = names->indexOf(name);
      if (number < 0) {
        number = names->size();
        names->append(name);
      }
      out += u'$' + QString::number(number + 1);
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

bool isQuestion(const QString& statement) {
  return statement.trimmed().startsWith(QLatin1String("select"), Qt::CaseInsensitive) &&
         !statement.contains(QLatin1String(" for update"), Qt::CaseInsensitive);
}

// A bound value as the text the server reads for a parameter whose type it
// inferred, as Qt's driver writes it into the statement; null for NULL.
bool parameterText(const QVariant& value, QByteArray* text) {
  const int type = value.metaType().id();
  if (value.isNull() || (type == QMetaType::QString && static_cast<const QString*>(value.constData())->isNull()))
    return false;
  switch (type) {
    case QMetaType::Bool: *text = value.toBool() ? "true" : "false"; return true;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short: *text = value.toString().toLatin1(); return true;
    case QMetaType::Double:
    case QMetaType::Float: *text = QByteArray::number(value.toDouble(), 'g', 17); return true;
    case QMetaType::QDate: {
      const QDate date = value.toDate();
      if (!date.isValid()) return false;
      *text = date.toString(Qt::ISODate).toLatin1();
      return true;
    }
    case QMetaType::QDateTime: {
      const QDateTime time = value.toDateTime();
      if (!time.isValid()) return false;
      *text = time.toString(Qt::ISODateWithMs).toLatin1();
      return true;
    }
    case QMetaType::QByteArray: *text = "\\x" + value.toByteArray().toHex(); return true;
    default: *text = value.toString().toUtf8(); return true;
  }
}

// "yyyy-MM-dd HH:mm:ss[.ffffff]" as the server writes a date and time (ISO
// DateStyle), read by hand: no time zone is asked for a time without one.
QTime timeOfDay(QByteArrayView text) {
  if (text.size() < 19) return {};
  const auto digits = [&](int at, int count) {
    int value = 0;
    for (int i = at; i < at + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  // Fractions of a second rounded to the millisecond, as Qt reads them.
  int ms = 0;
  if (text.size() > 20 && text[19] == '.') {
    int micro = 0;
    int scale = 100000;
    for (qsizetype i = 20; i < text.size() && i < 26 && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10)
      micro += (text[i] - '0') * scale;
    ms = std::min(999, (micro + 500) / 1000);
  }
  return QTime(digits(11, 2), digits(14, 2), digits(17, 2), ms);
}

}  // namespace

PostgresStatement::PostgresStatement(Database& database, pg_conn* connection, const QString& text)
    : Statement(database, text),
      m_database(database),
      m_connection(connection),
      m_session(database.sessionNumber()),
      m_text(text) {
  m_serverText = numberedParameters(text, &m_names).toUtf8();
  m_values.resize(m_names.size());
  m_nulls.assign(m_names.size(), true);
  // Prepared on the server at its second run: a statement run once (most are)
  // costs one request instead of three (prepare, run, let go).
  database.adopt(this);
}

void PostgresStatement::forget() {
  dropResult();
  m_forgotten = true;
  m_connection = nullptr;
}

PostgresStatement::~PostgresStatement() {
  if (m_forgotten) {
    dropResult();
    return;
  }
  m_database.release(this);
  if (!isCurrent()) {
    dropResult();
    return;
  }
  endRun();
  // Let go on the server too, unless the transaction is failed (then it waits
  // for the session's end).
  if (!m_name.isEmpty() && (libpq::transactionStatus(m_connection) == PQTRANS_IDLE ||
                            libpq::transactionStatus(m_connection) == PQTRANS_INTRANS)) {
    Database::Request request(m_database);
    libpq::clear(libpq::exec(m_connection, ("DEALLOCATE " + m_name).constData()));
  }
}

bool PostgresStatement::isCurrent() const {
  return !m_forgotten && m_session == m_database.sessionNumber() && m_database.connection().isOpen();
}

void PostgresStatement::prepareOnServer() {
  const QByteArray name = uniqueName("ondrevel_");
  PGresult* result = nullptr;
  {
    Database::Request request(m_database);
    takeLeftResults();
    result = libpq::prepare(m_connection, name.constData(), m_serverText.constData(), int(m_names.size()));
  }
  if (libpq::resultStatus(result) != PGRES_COMMAND_OK) fail(result, "Unable to prepare statement");
  libpq::clear(result);
  m_name = name;
}

// What Qt's driver left unread on the connection (the end of a result it read
// row by row): taken, so that the connection is free for the next request.
void PostgresStatement::takeLeftResults() {
  while (libpq::transactionStatus(m_connection) == PQTRANS_ACTIVE) {
    PGresult* result = libpq::getResult(m_connection);
    if (!result) break;
    libpq::clear(result);
  }
}

void PostgresStatement::bind(const QString& placeholder, const QVariant& value) {
  // A name the statement does not have binds nothing, as with Qt's driver.
  const qsizetype number = m_names.indexOf(placeholder);
  if (number < 0) return;
  m_nulls[number] = !parameterText(value, &m_values[number]);
}

void PostgresStatement::fail(PGresult* result, const char* during) {
  const char* code = result ? libpq::resultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const QString text =
      QString::fromUtf8(result ? libpq::resultErrorMessage(result) : libpq::errorMessage(m_connection)).trimmed();
  const QSqlError error(QCoreApplication::translate("QPSQLResult", during),
                        text.isEmpty() ? QString::fromUtf8(libpq::errorMessage(m_connection)).trimmed() : text,
                        QSqlError::StatementError, code ? QString::fromLatin1(code) : QString());
  libpq::clear(result);
  dropResult();
  m_ended = true;
  m_waiting = false;
  m_cursor.clear();
  throw m_database.failure(error);
}

void PostgresStatement::execute() {
  if (m_forgotten) throw OndrevelError(QStringLiteral("数据库连接已关闭"));
  endRun();
  const bool question = isQuestion(m_text);
  // A question asked outside a transaction of a session the server has ended
  // since (and only now found so) is asked once more on a new session: asking
  // changes nothing.
  const bool mayAskAgain = question && !m_database.inTransaction();
  // Prepared on a session that has been replaced since: prepared again on the new one.
  if (!isCurrent()) moveToCurrentSession();
  try {
    runOnce();
  } catch (const DatabaseError& error) {
    if (!mayAskAgain || !m_database.mayAskAgainOnNewSession(error)) throw;
    m_database.reconnect();
    moveToCurrentSession();
    runOnce();
  }
}

void PostgresStatement::moveToCurrentSession() {
  m_name.clear();
  m_connection = postgresConnection(m_database.connection());
  m_session = m_database.sessionNumber();
  m_runs = 0;
  if (!m_connection) throw DatabaseError(QStringLiteral("数据库连接已关闭"), DatabaseError::Kind::ConnectionLost);
}

void PostgresStatement::runOnce() {
  std::vector<const char*> values(m_values.size());
  for (size_t i = 0; i < m_values.size(); ++i) values[i] = m_nulls[i] ? nullptr : m_values[i].constData();
  const int count = int(values.size());
  m_affected = 0;
  m_ended = false;
  if (m_manyRows && isQuestion(m_text) && libpq::transactionStatus(m_connection) == PQTRANS_INTRANS) {
    // Pages of a cursor of the open transaction: memory stays flat, and the
    // rows come as fast as the server sends them.
    m_mode = Mode::Cursor;
    const QByteArray cursor = uniqueName("ondrevel_rows_");
    PGresult* result = nullptr;
    {
      Database::Request request(m_database);
      takeLeftResults();
      result = libpq::execParams(m_connection, ("DECLARE " + cursor + " NO SCROLL CURSOR FOR " + m_serverText).constData(),
                                 count, values.data());
    }
    if (libpq::resultStatus(result) != PGRES_COMMAND_OK) fail(result, "Unable to create query");
    libpq::clear(result);
    m_cursor = cursor;
    fetchPage();
    return;
  }
  if (m_manyRows && isQuestion(m_text)) {
    // Row by row: the server sends them as it finds them.
    m_mode = Mode::RowByRow;
    if (m_name.isEmpty() && m_runs > 0) prepareOnServer();
    Database::Request request(m_database);
    takeLeftResults();
    if (!m_name.isEmpty()) {
      if (!libpq::sendQueryPrepared(m_connection, m_name.constData(), count, values.data()))
        fail(nullptr, "Unable to create query");
    } else if (!libpq::sendQueryParams(m_connection, m_serverText.constData(), count, values.data())) {
      fail(nullptr, "Unable to create query");
    }
    ++m_runs;
    libpq::setSingleRowMode(m_connection);
    m_waiting = true;
    return;
  }
  m_mode = Mode::Whole;
  if (m_name.isEmpty() && m_runs > 0) prepareOnServer();
  PGresult* result = nullptr;
  {
    Database::Request request(m_database);
    takeLeftResults();
    result = m_name.isEmpty() ? libpq::execParams(m_connection, m_serverText.constData(), count, values.data())
                              : libpq::execPrepared(m_connection, m_name.constData(), count, values.data());
    ++m_runs;
  }
  const ExecStatusType status = libpq::resultStatus(result);
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) fail(result, "Unable to create query");
  m_result = result;
  m_rows = libpq::ntuples(result);
  m_row = -1;
  m_affected = std::atoll(libpq::cmdTuples(result));
  m_ended = true;  // every row is here
}

void PostgresStatement::fetchPage() {
  dropResult();
  const QByteArray fetch = "FETCH " + QByteArray::number(kPageRows) + " FROM " + m_cursor;
  PGresult* result = nullptr;
  if (m_ahead) {
    m_ahead = false;
    {
      Database::Request request(m_database);
      result = libpq::getResult(m_connection);
      takeLeftResults();
    }
    // Taken by another request meanwhile: the rows of that page are gone.
    if (!result) fail(nullptr, "Unable to fetch row");
  } else {
    Database::Request request(m_database);
    result = libpq::exec(m_connection, fetch.constData());
  }
  if (libpq::resultStatus(result) != PGRES_TUPLES_OK) fail(result, "Unable to fetch row");
  m_result = result;
  m_rows = libpq::ntuples(result);
  m_row = -1;
  if (m_rows < kPageRows) m_ended = true;
  // Not sent: the next page is asked for when it is needed, as without.
  else if (m_readAhead) m_ahead = libpq::sendQueryParams(m_connection, fetch.constData(), 0, nullptr) == 1;
}

bool PostgresStatement::takeRow() {
  dropResult();
  if (!m_waiting) return false;
  PGresult* result = nullptr;
  if (libpq::isBusy(m_connection)) {
    Database::Request request(m_database);
    result = libpq::getResult(m_connection);
  } else {
    result = libpq::getResult(m_connection);
  }
  const ExecStatusType status = libpq::resultStatus(result);
  if (status == PGRES_SINGLE_TUPLE) {
    m_result = result;
    m_rows = 1;
    m_row = 0;
    return true;
  }
  m_waiting = false;
  if (status == PGRES_TUPLES_OK) {
    libpq::clear(result);
    Database::Request request(m_database);
    takeLeftResults();
    return false;
  }
  {
    Database::Request request(m_database);
    takeLeftResults();
  }
  fail(result, "Unable to fetch row");
}

bool PostgresStatement::next() {
  if (m_mode == Mode::RowByRow) return takeRow();
  if (m_result && m_row + 1 < m_rows) {
    ++m_row;
    return true;
  }
  if (m_mode == Mode::Cursor && !m_ended) {
    fetchPage();
    if (m_rows > 0) {
      m_row = 0;
      return true;
    }
  }
  endRun();
  return false;
}

void PostgresStatement::dropResult() {
  if (m_result) libpq::clear(m_result);
  m_result = nullptr;
  m_rows = 0;
  m_row = -1;
}

void PostgresStatement::endRun() {
  dropResult();
  if (!isCurrent()) {
    m_waiting = false;
    m_ahead = false;
    m_cursor.clear();
    return;
  }
  if (m_ahead) {
    // The page asked for ahead, which the connection must take before anything else.
    Database::Request request(m_database);
    takeLeftResults();
    m_ahead = false;
  }
  if (m_waiting) {
    // The rest of a result read row by row, which the connection must take
    // before anything else.
    Database::Request request(m_database);
    takeLeftResults();
    m_waiting = false;
  }
  if (!m_cursor.isEmpty()) {
    if (libpq::transactionStatus(m_connection) == PQTRANS_INTRANS) {
      Database::Request request(m_database);
      libpq::clear(libpq::exec(m_connection, ("CLOSE " + m_cursor).constData()));
    }
    m_cursor.clear();
  }
  m_ended = true;
}

void PostgresStatement::finish() { endRun(); }

qint64 PostgresStatement::rowsAffected() { return m_affected; }

bool PostgresStatement::hasCell(int column) const {
  return m_result && m_row >= 0 && m_row < m_rows && column >= 0 && column < libpq::nfields(m_result);
}

unsigned PostgresStatement::columnType(int column) const { return libpq::ftype(m_result, column); }

const char* PostgresStatement::cell(int column) const { return libpq::getvalue(m_result, m_row, column); }

int PostgresStatement::cellLength(int column) const { return libpq::getlength(m_result, m_row, column); }

bool PostgresStatement::isNull(int column) {
  return !hasCell(column) || libpq::getisnull(m_result, m_row, column);
}

QVariant PostgresStatement::value(int column) {
  if (!hasCell(column)) return {};
  const unsigned type = columnType(column);
  const bool null = libpq::getisnull(m_result, m_row, column);
  const QByteArrayView text(cell(column), cellLength(column));
  switch (type) {
    case kBool: return null ? QVariant(QMetaType::fromType<bool>()) : QVariant(text == "t");
    case kInt2:
    case kInt4: return null ? QVariant(QMetaType::fromType<int>()) : QVariant(text.toInt());
    case kOid: return null ? QVariant(QMetaType::fromType<uint>()) : QVariant(text.toUInt());
    // Qt's driver gives a positive one unsigned.
    case kInt8:
      if (null) return QVariant(QMetaType::fromType<qlonglong>());
      return text.startsWith('-') ? QVariant(text.toLongLong()) : QVariant(text.toULongLong());
    case kFloat4:
    case kFloat8: return null ? QVariant(QMetaType::fromType<double>()) : QVariant(text.toDouble());
    case kNumeric: return null ? QVariant(QMetaType::fromType<QString>()) : QVariant(QString::fromLatin1(text));
    case kDate: {
      if (null) return QVariant(QMetaType::fromType<QDate>());
      return QDate::fromString(QString::fromLatin1(text), Qt::ISODate);
    }
    case kTime: return null ? QVariant(QMetaType::fromType<QTime>()) : QVariant(QTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs));
    case kTimestamp: {
      if (null) return QVariant(QMetaType::fromType<QDateTime>());
      const QDate day = QDate::fromString(QString::fromLatin1(text.first(std::min<qsizetype>(10, text.size()))), Qt::ISODate);
      const QTime time = timeOfDay(text);
      if (day.isValid() && time.isValid()) return QDateTime(day, time);
      return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    }
    case kTimestampTz:
      return null ? QVariant(QMetaType::fromType<QDateTime>())
                  : QVariant(QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate));
    case kBytea: {
      if (null) return QVariant(QMetaType::fromType<QByteArray>());
      size_t length = 0;
      unsigned char* bytes = libpq::unescapeBytea(reinterpret_cast<const unsigned char*>(cell(column)), &length);
      if (!bytes) return QVariant(QMetaType::fromType<QByteArray>());
      QByteArray data(reinterpret_cast<const char*>(bytes), qsizetype(length));
      libpq::freemem(bytes);
      return data;
    }
    default: return null ? QVariant(QMetaType::fromType<QString>()) : QVariant(QString::fromUtf8(text));
  }
}

QString PostgresStatement::text(int column) {
  if (!hasCell(column) || libpq::getisnull(m_result, m_row, column)) return {};
  switch (columnType(column)) {
    // The server's text is the one Qt's driver would write of the value.
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
    case kDate: return QString::fromLatin1(cell(column), cellLength(column));
    case kBool:
    case kFloat4:
    case kFloat8:
    case kTime:
    case kTimestamp:
    case kTimestampTz:
    case kBytea: return value(column).toString();
    default: return QString::fromUtf8(cell(column), cellLength(column));
  }
}

QByteArrayView PostgresStatement::utf8(int column) {
  if (!hasCell(column) || libpq::getisnull(m_result, m_row, column)) return {};
  switch (columnType(column)) {
    case kBool:
    case kFloat4:
    case kFloat8:
    case kTime:
    case kTimestampTz: m_bytes = text(column).toUtf8(); return m_bytes;
    case kBytea: m_bytes = value(column).toByteArray(); return m_bytes;
    default: return QByteArrayView(cell(column), cellLength(column));
  }
}

qint64 PostgresStatement::integer(int column) {
  if (!hasCell(column) || libpq::getisnull(m_result, m_row, column)) return 0;
  switch (columnType(column)) {
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid: return std::strtoll(cell(column), nullptr, 10);
    default: return value(column).toLongLong();
  }
}

QDate PostgresStatement::date(int column) {
  if (!hasCell(column) || libpq::getisnull(m_result, m_row, column)) return {};
  switch (columnType(column)) {
    case kDate:
    case kTimestamp: return dateFromColumnUtf8(QByteArrayView(cell(column), cellLength(column)));
    default: return dateFromColumn(value(column));
  }
}

}  // namespace ondrevel
