/*
 * Reads the entries of a lookup list by its kind. The kind selects a fixed statement from a table,
 * the statement runs on a forward-only query, and the first column of its rows becomes a list of
 * trimmed texts. lookupEntries() joins these steps for a database and turns failures into
 * exceptions, while the functions it calls report theirs through return values.
 */
#include "db/LookupEntries.h"

#include <QSqlQuery>
#include <QVariant>

#include "db/Database.h"
#include "platform/Errors.h"
#include "platform/Gb.h"

namespace ondrevel {
namespace {

struct ListKind {
  const char* name;
  const char* statement;
};

// Each statement selects the one column that readLookupEntries() reads.
const ListKind kListKinds[] = {
    {"Economy", "select EName from EngDirectory where EngStyle = 'Economy' order by OrderId"},
    {"Country", "select EName from EngDirectory where EngStyle = 'Country' order by OrderId"},
    {"Duty", "select EName from EngDirectory where EngStyle = 'Duty' order by OrderId"},
    {"Level", "select EName from EngDirectory where EngStyle = 'Level' order by OrderId"},
    {"BuildKind", "select EName from EngDirectory where EngStyle = 'BuildKind' order by OrderId"},
    {"Province", "select ProvinceName from Province order by ProvinceId"},
    {"ShortProvince", "select ProvinceShortName from Province order by ProvinceId"},
    {"EntStyle", "select CName from EngDirectory where EngStyle = 'EntStyle' order by OrderId"},
    {"JiXing", "select CScopeName from InspScopeBm where ScopeStyle = 'D' order by OrderId"},
    {"GuiGe", "select CScopeName from InspScopeBm where ScopeStyle = 'F' order by OrderId"},
};

}  // namespace

// Both sides are put in upper case, so "jixing" finds "JiXing", while "Duty " with a trailing
// blank finds nothing.
QString lookupListStatement(const QString& kind) {
  const QString wanted = kind.toUpper();
  for (const ListKind& k : kListKinds)
    if (QString::fromLatin1(k.name).toUpper() == wanted) return QString::fromLatin1(k.statement);
  return QString();
}

QString unknownLookupKindText(const QString& kind) {
  return QStringLiteral("列表类别[%1]不存在，查询语句为空").arg(kind);
}

QSqlError readLookupEntries(QSqlQuery& query, const QString& statement, QStringList& entries) {
  // Has to be set before exec(); the rows are read once in order, so they need not be cached.
  query.setForwardOnly(true);
  if (!query.exec(statement)) return query.lastError();
  while (query.next()) {
    const QString entry = trimControlAndBlanks(query.value(0).toString());
    // An SQL NULL becomes an empty text and is skipped here as well.
    if (!entry.isEmpty()) entries << entry;
  }
  // A failure while reading ends the rows early.
  return query.lastError();
}

QStringList lookupEntries(Database& database, const QString& kind) {
  const QString statement = lookupListStatement(kind);
  // Checked before the database is touched, so an unknown kind fails the same way without a
  // connection.
  if (statement.isEmpty()) throw OndrevelError(unknownLookupKindText(kind));
  database.reconnectIfBroken();
  QSqlQuery query(database.connection());
  QStringList entries;
  const QSqlError error = readLookupEntries(query, statement, entries);
  // `error` is a copy, so it outlasts the finished query. If it is valid, the entries read so far
  // are dropped by the throw.
  query.finish();
  if (error.isValid()) throw database.failureOf(error);
  return entries;
}

}  // namespace ondrevel
