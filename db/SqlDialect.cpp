/*
 * Chooses the dialect object for an engine and supplies the behaviour a dialect inherits unless it
 * overrides it. The connection's defaults describe an engine with nothing to watch: no handle, no
 * socket, no verdict on an idle session. Some statements are composed through other virtual
 * methods, textKeyRange() through textKeyComparison() and schemaVersionTable() through
 * createTableIfMissing() and insertOnce(), so overriding one of those changes the composed
 * statement too.
 */
#include "db/SqlDialect.h"

#include "db/Statement.h"

#include "db/Dialects.h"

namespace ondrevel {

const SqlDialect& SqlDialect::of(DbEngine engine) {
  switch (engine) {
    case DbEngine::Sqlite: return sqliteDialect();
    case DbEngine::PostgreSql: return postgresDialect();
    case DbEngine::SqlServer: return sqlServerDialect();
  }
  return sqliteDialect();
}

// What most engines do alike; a dialect says otherwise where its engine does.

void SqlDialect::refuseBeforeOpening(const ConnectionSettings&) const {}

bool SqlDialect::takesNativeStatements(const QSqlDatabase&) const { return false; }

sqlite3* SqlDialect::nativeHandle(const QSqlDatabase&) const { return nullptr; }

bool SqlDialect::watchesRequests() const { return false; }

int SqlDialect::requestSocket(const QSqlDatabase&) const { return -1; }

void SqlDialect::listenForServerEnd(QSqlDatabase&, bool*) const {}

bool SqlDialect::sessionGone(const QSqlDatabase&) const { return false; }

std::optional<bool> SqlDialect::endedWhileIdle(QSqlDatabase&, bool*) const { return std::nullopt; }

bool SqlDialect::hidesLostLinks() const { return false; }

std::optional<DatabaseError> SqlDialect::localFailure(const QSqlError&) const { return std::nullopt; }

QString SqlDialect::transactionIdExpression() const { return {}; }

QString SqlDialect::transactionStatusStatement() const { return {}; }

// Unknown claims neither a commit nor a rollback, in keeping with the empty expression and
// statement above, which leave nothing to ask.
TransactionOutcome SqlDialect::outcomeOf(const QVariant&) const { return TransactionOutcome::Unknown; }

QString SqlDialect::checkedColumn(const QString&, const QString& column, const QString& check) const {
  // Both arguments are filled in at one pass, so a percent sign and digit inside the check stay as
  // they are.
  return QStringLiteral("%1 SMALLINT CHECK (%2)").arg(column, check);
}

QString SqlDialect::createTableIfMissing(const QString& table, const QString& columns) const {
  return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 %2").arg(table, columns);
}

QString SqlDialect::addColumn(const QString& table, const QString& definition) const {
  return QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(table, definition);
}

QString SqlDialect::dropIndexIfExists(const QString& index, const QString&) const {
  return QStringLiteral("DROP INDEX IF EXISTS %1").arg(index);
}

// At least one placeholder must be given; the search's Builder::range() returns early when both
// are empty. With both given, the two comparisons are joined by "and".
QString SqlDialect::textKeyRange(const QString& column, const QString& beg, const QString& end) const {
  if (beg.isEmpty()) return textKeyComparison(column, QStringLiteral("<="), end);
  if (end.isEmpty()) return textKeyComparison(column, QStringLiteral(">="), beg);
  return textKeyComparison(column, QStringLiteral(">="), beg) + QStringLiteral(" and ") +
         textKeyComparison(column, QStringLiteral("<="), end);
}

// SQLite and SQL Server compare LIKE without regard to letter case.
QString SqlDialect::containsCondition(const QString& column, const QString& placeholder) const {
  // Must name the same escape character that containsPattern() writes into the value, as in:
  // DrugName like :DrugName escape '!'.
  return column + QStringLiteral(" like ") + placeholder + QStringLiteral(" escape '") + kLikeEscape + u'\'';
}

bool SqlDialect::isLikeWildcard(QChar c) const { return c == kLikeEscape || c == u'%' || c == u'_'; }

bool SqlDialect::preparedStatementsGoStale() const { return false; }

bool SqlDialect::readsResultsAsAsked() const { return false; }

// SQLite's and PostgreSQL's words; SQL Server has its own.
QString SqlDialect::selectFirstRows(const QString& columns, const QString& rest, int count) const {
  // arg() works on the limit clause alone, so a percent sign in the rest is not touched.
  return QStringLiteral("select ") + columns + u' ' + rest + QStringLiteral(" limit %1").arg(count);
}

QString SqlDialect::selectRowAfter(const QString& columns, const QString& rest, const QString& placeholder) const {
  return QStringLiteral("select ") + columns + u' ' + rest + QStringLiteral(" limit 1 offset ") + placeholder;
}

QString SqlDialect::insertReturningRow(const QString&, const QStringList&, const QStringList&,
                                      const QStringList&) const {
  return {};
}

std::unique_ptr<Statement> SqlDialect::ownStatement(Database&, const QString&) const { return nullptr; }

QStringList SqlDialect::claimKeyPlaceholders(const QString& keyPlaceholder) const { return {keyPlaceholder}; }

QList<QPair<QString, QVariant>> SqlDialect::nextByPrefixValues(const QString& prefix, const QString& after,
                                                              bool first) const {
  // The highest code point, stored as two UTF-16 units. For the typed start ab the bounds are ab
  // and ab followed by this character, which enclose a name such as abc when compared by code
  // point.
  static const QString lastCharacter = QString::fromUcs4(U"\U0010FFFF", 1);
  return {first ? qMakePair(QStringLiteral(":Low"), QVariant(prefix)) : qMakePair(QStringLiteral(":After"), QVariant(after)),
          qMakePair(QStringLiteral(":High"), QVariant(prefix + lastCharacter))};
}

bool SqlDialect::keepsSchemaVersionInTable() const { return true; }

// The check and the primary key together allow one row at most. It starts at version 0, and
// running the statements again keeps a version already recorded, as insertOnce() skips an existing
// key.
QStringList SqlDialect::schemaVersionTable() const {
  return {createTableIfMissing(QStringLiteral("SchemaVersion"),
                               QStringLiteral("(OnlyRow INTEGER NOT NULL PRIMARY KEY CHECK (OnlyRow = 1), "
                                              "Version INTEGER NOT NULL)")),
          insertOnce(QStringLiteral("SchemaVersion"), {QStringLiteral("OnlyRow"), QStringLiteral("Version")},
                     {QStringLiteral("1"), QStringLiteral("0")}, QStringLiteral("OnlyRow"), QStringLiteral("1"))};
}

QString SqlDialect::readSchemaVersion() const {
  return QStringLiteral("select Version from SchemaVersion where OnlyRow = 1");
}

QString SqlDialect::recordSchemaVersion(int version) const {
  // Both occurrences of %1 are replaced. Recording 3 over a stored 5 changes nothing, and the row
  // must already have been made by schemaVersionTable().
  return QStringLiteral("update SchemaVersion set Version = %1 where OnlyRow = 1 and Version < %1").arg(version);
}

}  // namespace ondrevel
