// A PostgreSQL server, through Qt's driver and the libpq it loads.
#include <poll.h>

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QVariant>

#include "db/Database.h"
#include "db/Dialects.h"
#include "db/LibPq.h"
#include "db/PostgresStatement.h"
#include "db/SqlDialect.h"

namespace ondrevel {

PGconn* postgresConnection(const QSqlDatabase& db) {
  if (!db.driver()) return nullptr;
  const QVariant handle = db.driver()->handle();
  // Qt registers libpq's handle under its struct's name.
  if (!handle.isValid() || (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
    return nullptr;
  return *static_cast<PGconn* const*>(handle.constData());
}

namespace {


// libpq prints the server's notices and warnings on stderr by default; they are
// no failure of the request, and the program reports its own lines only. What
// the server says to an idle session comes here too: a FATAL one is its last
// word before it ends the session (a restart, an administrator, a timeout).
extern "C" void receiveNotice(void* endedByServer, const PGresult* notice) {
  const char* severity = libpq::resultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
  if (!severity) severity = libpq::resultErrorField(notice, PG_DIAG_SEVERITY);  // servers before 9.6
  if (severity && (qstrcmp(severity, "FATAL") == 0 || qstrcmp(severity, "PANIC") == 0))
    *static_cast<bool*>(endedByServer) = true;
}

// Qt's driver takes the end of a result it has read its rows from only with the
// next request, so the session may still be busy with it; taken here (as that
// request would), what follows is read as said to an idle session. Only what has
// arrived is taken: this never waits.
void takeLeftResults(PGconn* connection, bool* endedByServer) {
  while (libpq::transactionStatus(connection) == PQTRANS_ACTIVE && !libpq::isBusy(connection)) {
    PGresult* result = libpq::getResult(connection);
    if (!result) break;
    if (libpq::resultStatus(result) == PGRES_FATAL_ERROR) {
      const char* severity = libpq::resultErrorField(result, PG_DIAG_SEVERITY_NONLOCALIZED);
      if (severity && (qstrcmp(severity, "FATAL") == 0 || qstrcmp(severity, "PANIC") == 0)) *endedByServer = true;
    }
    libpq::clear(result);
  }
}

class PostgresDialect : public SqlDialect {
 public:
  DbEngine engine() const override { return DbEngine::PostgreSql; }
  QString name() const override { return QStringLiteral("PostgreSQL"); }

  QString driverName() const override { return QStringLiteral("QPSQL"); }
  bool isServer() const override { return true; }

  void configure(QSqlDatabase& db, const ConnectionSettings& s, Access) const override {
    const QString password = qEnvironmentVariable("ONDREVEL_DB_PASSWORD");
    const int timeout = s.timeoutSeconds;
    db.setHostName(s.host);
    if (s.port > 0) db.setPort(s.port);
    db.setDatabaseName(s.database);
    db.setUserName(s.user);
    // Empty: libpq looks in the user's own ~/.pgpass.
    if (!password.isEmpty()) db.setPassword(password);
    // Keep-alives and the user timeout find a server whose host or network is
    // gone; the watchdog finds one that is there but does not answer.
    db.setConnectOptions(QStringLiteral("connect_timeout=%1;application_name=ondrevel;keepalives=1;"
                                        "keepalives_idle=%1;keepalives_interval=%2;keepalives_count=3;"
                                        "tcp_user_timeout=%3")
                             .arg(timeout)
                             .arg(std::max(1, timeout / 3))
                             .arg(timeout * 1000));
  }

  void setUpSession(Database& database, const ConnectionSettings& settings, Access) const override {
    database.exec(QStringLiteral("set statement_timeout = %1").arg(qint64(settings.timeoutSeconds) * 1000));
  }

  bool watchesRequests() const override { return true; }
  int requestSocket(const QSqlDatabase& db) const override {
    PGconn* connection = postgresConnection(db);
    return connection ? libpq::socket(connection) : -1;
  }
  void listenForServerEnd(QSqlDatabase& db, bool* endedByServer) const override {
    if (PGconn* connection = postgresConnection(db)) libpq::setNoticeReceiver(connection, receiveNotice, endedByServer);
  }
  bool sessionGone(const QSqlDatabase& db) const override {
    PGconn* connection = postgresConnection(db);
    return !connection || libpq::status(connection) == CONNECTION_BAD;
  }
  // An idle session that is sound has nothing to read. One the server ended (a
  // restart, an administrator, an idle timeout) has the server's last words and
  // the end of the stream waiting: reading them marks the connection bad. A last
  // word that came without the end yet counts as the end.
  std::optional<bool> endedWhileIdle(QSqlDatabase& db, bool* endedByServer) const override {
    PGconn* connection = postgresConnection(db);
    takeLeftResults(connection, endedByServer);
    pollfd waiting{libpq::socket(connection), POLLIN, 0};
    if (waiting.fd >= 0 && ::poll(&waiting, 1, 0) > 0 && libpq::consumeInput(connection)) {
      takeLeftResults(connection, endedByServer);
      libpq::isBusy(connection);  // parses what came, which hands a notice to receiveNotice
    }
    return *endedByServer || libpq::status(connection) == CONNECTION_BAD;
  }

  // SQLSTATE classes 22 (data exception) and 23 (integrity constraint violation);
  // 08 (connection exception) and an administrator's shutdown end the connection.
  DatabaseError::Kind kindOf(const QSqlError& error) const override {
    const QString code = error.nativeErrorCode();
    if (code.startsWith(QStringLiteral("22")) || code.startsWith(QStringLiteral("23")))
      return DatabaseError::Kind::ValueRefused;
    if (code.startsWith(QStringLiteral("08")) || code.startsWith(QStringLiteral("57P")))
      return DatabaseError::Kind::ConnectionLost;
    return DatabaseError::Kind::Other;
  }

  QString transactionIdExpression() const override { return QStringLiteral("txid_current()"); }
  QString transactionStatusStatement() const override { return QStringLiteral("select txid_status(:id)"); }
  TransactionOutcome outcomeOf(const QVariant& status) const override {
    const QString text = status.toString();
    if (text == QLatin1String("committed")) return TransactionOutcome::Committed;
    if (text == QLatin1String("aborted")) return TransactionOutcome::RolledBack;
    return TransactionOutcome::Unknown;  // still in progress
  }

  // The table the program's own statements name (found on the search path, as
  // they find it), asked of the catalogue directly: a new session's first look at
  // information_schema's views costs it more than the look-up of the application.
  // As there, a table the user has no right to is none.
  QString tableCountStatement() const override {
    return QStringLiteral(
        "select count(*) from pg_catalog.pg_class where oid = to_regclass(lower(:name)) and relkind in ('r', 'p', 'v', 'f') "
        "and (pg_has_role(relowner, 'USAGE') or has_table_privilege(oid, 'SELECT, INSERT, UPDATE, DELETE, TRUNCATE, "
        "REFERENCES, TRIGGER') or has_any_column_privilege(oid, 'SELECT, INSERT, UPDATE, REFERENCES'))");
  }
  QString columnCountStatement() const override {
    return QStringLiteral(
        "select count(*), count(*) filter (where attname = :column) from pg_attribute "
        "where attrelid = to_regclass(:table) and attnum > 0 and not attisdropped");
  }
  QString indexCountStatement() const override {
    return QStringLiteral("select count(*) from pg_indexes where lower(tablename) = :table and lower(indexname) = :index");
  }
  void explainMissingProgramTables(Database&) const override {
    throw OndrevelError(QStringLiteral("服务器上的这个数据库中没有本程序的 Register 表"));
  }

  QString textType(int width) const override { return QStringLiteral("VARCHAR(%1)").arg(width); }
  QString longTextType() const override { return QStringLiteral("TEXT"); }
  QString lineTextType(int) const override { return QStringLiteral("TEXT"); }
  QString dateType() const override { return QStringLiteral("DATE"); }
  QString timestampType() const override { return QStringLiteral("TIMESTAMP(0) DEFAULT LOCALTIMESTAMP(0)"); }
  QString autoKeyColumn(const QString& column) const override {
    return column + QStringLiteral(" INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
  }
  QString rowVersionColumn() const override { return QStringLiteral("RowVersion BIGINT NOT NULL DEFAULT 1"); }
  QStringList textKeyIndex(const QString& index, const QString& table, const QString& column,
                           const QString&) const override {
    return {QStringLiteral("CREATE INDEX %1 ON %2 ((left(%3, %4)) COLLATE \"C\")")
                .arg(index, table, column)
                .arg(kPrefixKeyLength)};
  }
  // The start decides wherever the values differ in it, and a comparison of the
  // starts in code-point order never contradicts one of the whole values: the
  // index finds every candidate, the whole values decide.
  QString textKeyComparison(const QString& column, const QString& comparison,
                            const QString& placeholder) const override {
    return QStringLiteral("left(%1, %4) COLLATE \"C\" %2 left(%3, %4) and %1 COLLATE \"C\" %2 %3")
        .arg(column, comparison, placeholder)
        .arg(kPrefixKeyLength);
  }

  QString insertOnce(const QString& table, const QStringList& columns, const QStringList& values, const QString& key,
                     const QString&) const override {
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT (%4) DO NOTHING")
        .arg(table, columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")), key);
  }
  QString insertReturningKey(const QString& table, const QStringList& columns, const QStringList& values,
                             const QString& key) const override {
    return QStringLiteral("insert into %1 (%2) values (%3) returning %4")
        .arg(table, columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")), key);
  }
  bool insertGivesKeyAsRow() const override { return true; }
  QString insertReturningRow(const QString& table, const QStringList& columns, const QStringList& values,
                             const QStringList& returned) const override {
    return insertReturningKey(table, columns, values, returned.join(QStringLiteral(", ")));
  }
  QString selectFirstRow(const QString& columns, const QString& rest) const override {
    return QStringLiteral("select ") + columns + u' ' + rest + QStringLiteral(" limit 1");
  }
  // SQLite and SQL Server compare LIKE without regard to letter case; so does
  // PostgreSQL with ILIKE, which keeps the result the same on every engine.
  QString containsCondition(const QString& column, const QString& placeholder) const override {
    return column + QStringLiteral(" ilike ") + placeholder + QStringLiteral(" escape '") + kLikeEscape + u'\'';
  }
  QVariant dateParameter(QDate date) const override {
    if (!date.isValid()) return QVariant(QMetaType::fromType<QString>());
    return date;
  }
  bool preparedStatementsGoStale() const override { return true; }
  // Read at the server's pace from the texts it sends, beside Qt's driver.
  std::unique_ptr<Statement> ownStatement(Database& database, const QString& text) const override {
    PGconn* connection = postgresConnection(database.connection());
    if (!connection || !libpq::servesStatements()) return nullptr;
    return std::make_unique<PostgresStatement>(database, connection, text);
  }

  QStringList registerTriggers() const override {
    return {
        // RegDate and RowVersion on every update.
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION register_stamp() RETURNS trigger AS $$ "
            "BEGIN NEW.RowVersion := OLD.RowVersion + 1; NEW.RegDate := LOCALTIMESTAMP(0); RETURN NEW; END "
            "$$ LANGUAGE plpgsql"),
        QStringLiteral("CREATE TRIGGER Register_Stamp BEFORE UPDATE ON Register "
                       "FOR EACH ROW EXECUTE FUNCTION register_stamp()"),
        // The identity takes no notice of keys given explicitly (old data moved
        // in, a restored dump): the next generated key would then collide with
        // one of them, and every Save of a new application would fail. Each row
        // whose key lies beyond the generator moves the generator there. A
        // generated key equals the generator's last value, so the common insert
        // only compares.
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION register_key_ahead() RETURNS trigger AS $$ "
            "DECLARE generator regclass := pg_get_serial_sequence('Register', 'serialno')::regclass; "
            "BEGIN IF NEW.SerialNo > coalesce(pg_sequence_last_value(generator), 0) THEN "
            "PERFORM setval(generator, NEW.SerialNo); END IF; RETURN NEW; END $$ LANGUAGE plpgsql"),
        QStringLiteral("CREATE TRIGGER Register_KeyAhead BEFORE INSERT OR UPDATE OF SerialNo ON Register "
                       "FOR EACH ROW EXECUTE FUNCTION register_key_ahead()")};
  }
  QStringList rowVersionUpgrade(const QStringList& singleLineColumns) const override {
    QStringList changes{QStringLiteral("ADD COLUMN ") + rowVersionColumn()};
    for (const QString& column : singleLineColumns)
      changes << QStringLiteral("ALTER COLUMN %1 TYPE %2").arg(column, lineTextType(0));
    // The old index on the whole acceptance number is replaced by one on its start
    // in the same transaction: a text without a length limit would break it.
    return QStringList{QStringLiteral("DROP INDEX IF EXISTS Register_SerialNumber"),
                       QStringLiteral("ALTER TABLE Register ") + changes.join(QStringLiteral(", "))} +
           textKeyIndex(QStringLiteral("Register_SerialNumber"), QStringLiteral("Register"),
                        QStringLiteral("SerialNumber"), QString()) +
           QStringList{QStringLiteral("DROP TRIGGER IF EXISTS Register_RegDate ON Register"),
                       QStringLiteral("DROP FUNCTION IF EXISTS register_regdate()")} +
           registerTriggers() +
           // Keys already given explicitly before the guard existed.
           QStringList{QStringLiteral(
               "SELECT setval(pg_get_serial_sequence('Register', 'serialno'), max(SerialNo)) FROM Register "
               "HAVING max(SerialNo) > coalesce(pg_sequence_last_value(pg_get_serial_sequence('Register', "
               "'serialno')::regclass), 0)")};
  }

  // NULLs never collide in a unique index: one index on (key, marked) both finds
  // a key's rows and lets one of them hold it.
  QStringList uniqueMarkIndexes(const QString& index, const QString& table, const QString& key,
                                const QString& marked, bool) const override {
    return {QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (%3, %4)").arg(index, table, key, marked)};
  }
  QStringList dropKeyIndexAfterMarks(const QString& table, const QString& key) const override {
    return {dropIndexIfExists(table + u'_' + key, table)};
  }
  // The new row comes back only when it was written. A transaction claiming the
  // same key at that moment makes this one wait for it and then see whether it
  // was committed.
  QString claimStatement(const QString& table, const QStringList& columns, const QStringList& values,
                         const QString&, const QString&, const QString& returned) const override {
    return QStringLiteral("insert into %1 (%2) values (%3) on conflict do nothing returning %4")
        .arg(table, columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")), returned);
  }

  QString prefixKey(const QString& column) const override {
    return QStringLiteral("lower(left(%1, %2)) COLLATE \"C\"").arg(column).arg(kPrefixKeyLength);
  }
  QString prefixKeyOf(const QString& placeholder) const override {
    return QStringLiteral("lower(left(%1, %2))").arg(placeholder).arg(kPrefixKeyLength);
  }
  QStringList prefixKeyIndex(const QString& index, const QString& table, const QString& column,
                             const QString&) const override {
    return {QStringLiteral("CREATE INDEX %1 ON %2 ((lower(left(%3, %4))) COLLATE \"C\")")
                .arg(index, table, column)
                .arg(kPrefixKeyLength)};
  }
  // The names between the typed start and the same start followed by the last
  // character there is, in the "C" order of the folded key. The typed start is
  // no longer than the key: its bounds are folded, not cut.
  QString nextByPrefixStatement(const QString& table, const QString& column, bool first) const override {
    const QString key = prefixKey(column);
    const QString low = first ? key + QStringLiteral(" >= lower(:Low)") : key + QStringLiteral(" > :After");
    return QStringLiteral("select %1, %2 from %3 where %4 and %1 < lower(:High) order by %1 limit 1")
        .arg(key, column, table, low);
  }


  QString monthOf(const QString& column) const override {
    return QStringLiteral("to_char(%1, 'YYYY-MM')").arg(column);
  }
  QString trimmedOrNull(const QString& column) const override {
    return QStringLiteral("nullif(btrim(%1, ' ' || chr(9) || chr(10) || chr(11) || chr(12) || chr(13)), '')")
        .arg(column);
  }
};

}  // namespace

const SqlDialect& postgresDialect() {
  static const PostgresDialect dialect;
  return dialect;
}

}  // namespace ondrevel
