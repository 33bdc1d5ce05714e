// SQL Server through Qt's ODBC driver and FreeTDS.
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTime>

#include "db/Database.h"
#include "db/Dialects.h"
#include "db/SqlDialect.h"

namespace ondrevel {
namespace {

// Values of the connection string go in braces, so that ";" inside them cannot
// add options to it.
QString braced(const QString& value) {
  QString escaped = value;
  escaped.replace(u'}', QStringLiteral("}}"));
  return u'{' + escaped + u'}';
}

const QString kBinaryCollation = QStringLiteral("Latin1_General_100_BIN2");

// What the acceptance number's index holds of a text: its start, in the binary
// order of its characters.
QString textKey(const QString& expression) {
  return QStringLiteral("CAST(LEFT(%1, %2) AS NVARCHAR(%2)) COLLATE %3")
      .arg(expression)
      .arg(SqlDialect::kPrefixKeyLength)
      .arg(kBinaryCollation);
}

class SqlServerDialect : public SqlDialect {
 public:
  DbEngine engine() const override { return DbEngine::SqlServer; }
  QString name() const override { return QStringLiteral("SQL Server"); }

  QString driverName() const override { return QStringLiteral("QODBC"); }
  bool isServer() const override { return true; }

  void configure(QSqlDatabase& db, const ConnectionSettings& s, Access) const override {
    QString dsn = QStringLiteral("DRIVER={FreeTDS};SERVER=%1;DATABASE=%2;TDS_Version=7.4;")
                      .arg(braced(s.host), braced(s.database));
    if (s.port > 0) dsn += QStringLiteral("PORT=%1;").arg(s.port);
    db.setDatabaseName(dsn);
    db.setUserName(s.user);
    db.setPassword(qEnvironmentVariable("ONDREVEL_DB_PASSWORD"));
    // The connection timeout bounds every request on the connection.
    db.setConnectOptions(
        QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1").arg(s.timeoutSeconds));
  }

  void setUpSession(Database& database, const ConnectionSettings& settings, Access) const override {
    database.exec(QStringLiteral("set lock_timeout %1").arg(qint64(settings.timeoutSeconds) * 1000));
  }

  // The driver does not say when the link broke: the server is asked before the
  // next action.
  bool hidesLostLinks() const override { return true; }

  // As SQLSTATE or as SQL Server's own number: truncation, duplicate key,
  // constraint, NULL into NOT NULL, date and number conversions.
  DatabaseError::Kind kindOf(const QSqlError& error) const override {
    const QString code = error.nativeErrorCode();
    if (code.size() == 5 && (code.startsWith(QStringLiteral("22")) || code.startsWith(QStringLiteral("23"))))
      return DatabaseError::Kind::ValueRefused;
    // 08xxx: the connection failed or the link to the server broke.
    if (code.size() == 5 && code.startsWith(QStringLiteral("08"))) return DatabaseError::Kind::ConnectionLost;
    static const int kValueErrors[] = {8152, 2628, 2627, 2601, 547, 515, 241, 242, 8115, 220, 232};
    bool number = false;
    const int native = code.toInt(&number);
    if (number)
      for (const int value : kValueErrors)
        if (native == value) return DatabaseError::Kind::ValueRefused;
    return DatabaseError::Kind::Other;
  }

  QString tableCountStatement() const override {
    return QStringLiteral("select count(*) from information_schema.tables where lower(table_name) = lower(:name)");
  }
  QString columnCountStatement() const override {
    return QStringLiteral(
        "select count(*), coalesce(sum(case when lower(name) = :column then 1 else 0 end), 0) from sys.columns "
        "where object_id = OBJECT_ID(:table)");
  }
  QString indexCountStatement() const override {
    return QStringLiteral(
        "select count(*) from sys.indexes where object_id = OBJECT_ID(:table) and lower(name) = :index");
  }
  void explainMissingProgramTables(Database&) const override {
    throw OndrevelError(QStringLiteral("服务器上的这个数据库中没有本程序的 Register 表"));
  }

  QString textType(int width) const override { return QStringLiteral("NVARCHAR(%1)").arg(width); }
  QString longTextType() const override { return QStringLiteral("NVARCHAR(MAX)"); }
  QString lineTextType(int) const override { return QStringLiteral("NVARCHAR(MAX)"); }
  QString dateType() const override { return QStringLiteral("DATETIME"); }
  QString timestampType() const override { return QStringLiteral("DATETIME DEFAULT GETDATE()"); }
  QString autoKeyColumn(const QString& column) const override {
    return column + QStringLiteral(" INT IDENTITY(1,1) PRIMARY KEY");
  }
  QString rowVersionColumn() const override {
    return QStringLiteral("RowVersion BIGINT NOT NULL CONSTRAINT DF_Register_RowVersion DEFAULT 1");
  }
  // Nullable said outright (the default depends on the session's settings), and
  // its check named.
  QString checkedColumn(const QString& table, const QString& column, const QString& check) const override {
    return QStringLiteral("%2 SMALLINT NULL CONSTRAINT CK_%1_%2 CHECK (%3)").arg(table, column, check);
  }
  // An index needs a column: the number's start is one, computed, in the binary
  // order of the characters (the database's collation ignores letter case and
  // weighs accents apart, so that its order of the starts could contradict the
  // order of the whole values).
  QStringList textKeyIndex(const QString& index, const QString& table, const QString& column,
                           const QString& keyColumn) const override {
    return {QStringLiteral("ALTER TABLE %1 ADD %2 AS %3").arg(table, keyColumn, textKey(column)),
            QStringLiteral("CREATE INDEX %1 ON %2 (%3)").arg(index, table, keyColumn)};
  }
  // The statement writes the key's expression, which the server matches to the
  // computed column's index; the whole values decide.
  QString textKeyComparison(const QString& column, const QString& comparison,
                            const QString& placeholder) const override {
    return QStringLiteral("%1 %2 %3 and %4 COLLATE %5 %2 %6")
        .arg(textKey(column), comparison, textKey(placeholder), column, kBinaryCollation, placeholder);
  }

  QString createTableIfMissing(const QString& table, const QString& columns) const override {
    return QStringLiteral("IF OBJECT_ID(N'%1', N'U') IS NULL CREATE TABLE %1 %2").arg(table, columns);
  }
  QString addColumn(const QString& table, const QString& definition) const override {
    return QStringLiteral("ALTER TABLE %1 ADD %2").arg(table, definition);
  }
  QString dropIndexIfExists(const QString& index, const QString& table) const override {
    return QStringLiteral("DROP INDEX IF EXISTS %1 ON %2").arg(index, table);
  }
  // No "on conflict": the test holds a key-range lock on the key to the end of
  // the transaction.
  QString insertOnce(const QString& table, const QStringList& columns, const QStringList& values, const QString& key,
                     const QString& keyValue) const override {
    return QStringLiteral("INSERT INTO %1 (%2) SELECT %3 WHERE NOT EXISTS (SELECT 1 FROM %1 WITH (UPDLOCK, HOLDLOCK) "
                          "WHERE %4 = %5)")
        .arg(table, columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")), key, keyValue);
  }
  QString insertReturningKey(const QString& table, const QStringList& columns, const QStringList& values,
                             const QString& key) const override {
    return QStringLiteral("insert into %1 (%2) output inserted.%4 values (%3)")
        .arg(table, columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")), key);
  }
  bool insertGivesKeyAsRow() const override { return true; }
  QString selectFirstRows(const QString& columns, const QString& rest, int count) const override {
    return QStringLiteral("select top %1 ").arg(count) + columns + u' ' + rest;
  }
  QString selectRowAfter(const QString& columns, const QString& rest, const QString& placeholder) const override {
    return QStringLiteral("select ") + columns + u' ' + rest + QStringLiteral(" offset ") + placeholder +
           QStringLiteral(" rows fetch next 1 rows only");
  }
  QString selectFirstRow(const QString& columns, const QString& rest) const override {
    return QStringLiteral("select top 1 ") + columns + u' ' + rest;
  }
  // SQL Server also reads "[" as the start of a character class.
  bool isLikeWildcard(QChar c) const override { return SqlDialect::isLikeWildcard(c) || c == u'['; }
  QVariant dateParameter(QDate date) const override {
    if (!date.isValid()) return QVariant(QMetaType::fromType<QString>());
    return QDateTime(date, QTime(0, 0));
  }
  bool preparedStatementsGoStale() const override { return true; }

  QStringList registerTriggers() const override {
    return {QStringLiteral(
        "CREATE TRIGGER Register_Stamp ON Register AFTER UPDATE AS BEGIN SET NOCOUNT ON; "
        "UPDATE r SET RegDate = GETDATE(), RowVersion = d.RowVersion + 1 "
        "FROM Register r JOIN deleted d ON r.SerialNo = d.SerialNo; END")};
  }
  QStringList rowVersionUpgrade(const QStringList& singleLineColumns) const override {
    // The old index on the whole acceptance number cannot stay on a text without a
    // length limit: it is replaced by one on its start in the same transaction.
    QStringList statements{addColumn(QStringLiteral("Register"), rowVersionColumn()),
                           dropIndexIfExists(QStringLiteral("Register_SerialNumber"), QStringLiteral("Register"))};
    for (const QString& column : singleLineColumns)
      statements << QStringLiteral("ALTER TABLE Register ALTER COLUMN %1 %2").arg(column, lineTextType(0));
    statements << textKeyIndex(QStringLiteral("Register_SerialNumber"), QStringLiteral("Register"),
                               QStringLiteral("SerialNumber"), QStringLiteral("SerialNumberKey"));
    statements << QStringLiteral("DROP TRIGGER IF EXISTS Register_RegDate");
    return statements + registerTriggers();
  }

  // NULLs count as equal in a unique index here: the holders get a filtered
  // index of their own, and the key its plain one.
  QStringList uniqueMarkIndexes(const QString& index, const QString& table, const QString& key,
                                const QString& marked, bool withKeyIndex) const override {
    QStringList statements;
    if (withKeyIndex) statements << QStringLiteral("CREATE INDEX %1_%2 ON %1 (%2)").arg(table, key);
    statements << QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (%3) WHERE %4 = 1").arg(index, table, key, marked);
    return statements;
  }
  QStringList dropKeyIndexAfterMarks(const QString&, const QString&) const override { return {}; }
  // No "on conflict": the test holds a key-range lock on the key to the end of
  // the transaction, and the unique index stays the guard behind it.
  QString claimStatement(const QString& table, const QStringList& columns, const QStringList& values,
                         const QString& key, const QString& marked, const QString& returned) const override {
    return QStringLiteral("insert into %1 (%2) output inserted.%3 select %4 where not exists "
                          "(select 1 from %1 with (updlock, holdlock) where %5 = :Held and %6 = 1)")
        .arg(table, columns.join(QStringLiteral(", ")), returned, values.join(QStringLiteral(", ")), key, marked);
  }
  QStringList claimKeyPlaceholders(const QString& keyPlaceholder) const override {
    return {keyPlaceholder, QStringLiteral(":Held")};
  }

  QString prefixKey(const QString& column) const override {
    return QStringLiteral("CAST(LEFT(%1, %2) AS NVARCHAR(%2))").arg(column).arg(kPrefixKeyLength);
  }
  QString prefixKeyOf(const QString& placeholder) const override { return prefixKey(placeholder); }
  // An index needs a column: the name's start is one, computed.
  QStringList prefixKeyIndex(const QString& index, const QString& table, const QString& column,
                             const QString& keyColumn) const override {
    return {QStringLiteral("ALTER TABLE %1 ADD %2 AS %3").arg(table, keyColumn, prefixKey(column)),
            QStringLiteral("CREATE INDEX %1 ON %2 (%3)").arg(index, table, keyColumn)};
  }
  // Its collations do not order the last character there is: a LIKE of the
  // start, which it seeks in the index too. The statements write the key's
  // expression, which it matches to the computed column's index (and which
  // works without the column where it could not be added).
  QString nextByPrefixStatement(const QString& table, const QString& column, bool first) const override {
    const QString key = prefixKey(column);
    return QStringLiteral("select top 1 %1, %2 from %3 where %1 like :Pattern escape '!'%4 order by %1")
        .arg(key, column, table, first ? QString() : QStringLiteral(" and %1 > :After").arg(key));
  }
  QList<QPair<QString, QVariant>> nextByPrefixValues(const QString& prefix, const QString& after,
                                                    bool first) const override {
    QString pattern;
    for (const QChar c : prefix) {
      if (isLikeWildcard(c)) pattern += kLikeEscape;
      pattern += c;
    }
    QList<QPair<QString, QVariant>> values{qMakePair(QStringLiteral(":Pattern"), QVariant(pattern + u'%'))};
    if (!first) values << qMakePair(QStringLiteral(":After"), QVariant(after));
    return values;
  }


  // Style 126 writes a DATETIME as ISO 8601, whose first seven characters are "yyyy-MM".
  QString monthOf(const QString& column) const override {
    return QStringLiteral("CONVERT(CHAR(7), %1, 126)").arg(column);
  }
  // LTRIM and RTRIM take blanks only (TRIM with other characters is SQL Server 2017's).
  QString trimmedOrNull(const QString& column) const override {
    return QStringLiteral("NULLIF(LTRIM(RTRIM(%1)), N'')").arg(column);
  }
};

}  // namespace

const SqlDialect& sqlServerDialect() {
  static const SqlServerDialect dialect;
  return dialect;
}

}  // namespace ondrevel
