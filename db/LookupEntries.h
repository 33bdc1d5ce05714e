#pragma once
#include <QSqlError>
#include <QString>
#include <QStringList>

class QSqlQuery;

namespace ondrevel {

class Database;

// The statement of a lookup list kind (Economy, Country, Duty, Level, BuildKind,
// Province, ShortProvince, EntStyle, JiXing, GuiGe; letter case ignored, no
// trimming), or an empty text when the kind is unknown. Fixed statements: the
// kind only chooses among them and never reaches the SQL.
QString lookupListStatement(const QString& kind);
// What the user is told when a kind has no statement.
QString unknownLookupKindText(const QString& kind);

// Runs `statement` on `query` and appends each row's first column, trimmed, to
// `entries` in the database's order, empty ones skipped, duplicates kept. Rows
// read before a failure stay appended; the failure (also one met after the last
// row) is returned, an invalid error when there was none.
QSqlError readLookupEntries(QSqlQuery& query, const QString& statement, QStringList& entries);

// The entries of one list kind on `database`, read on a query of its own.
// Throws OndrevelError for an unknown kind or a database failure.
QStringList lookupEntries(Database& database, const QString& kind);

}  // namespace ondrevel
