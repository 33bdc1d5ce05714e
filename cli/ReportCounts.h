#pragma once
// The report's counts: how many of the selected applications fall in each month
// of their acceptance date, province, dosage form, application item or entrusted
// enterprise, counted by the database itself (GROUP BY), so that a million
// applications take the database's time and no more.
#include <QList>
#include <QString>
#include <QStringList>

#include "db/SearchStatement.h"

namespace ondrevel {
class Database;
}

namespace ondrevel::cli {

enum class Grouping { Month, Province, DosageForm, Item, EntrustedEnterprise };

struct GroupingInfo {
  Grouping grouping;
  QString option;   // as --by names it: "month", "province" ...
  QString heading;  // the table's first column: "受理月份", "委托方省份" ...
  QString sheet;    // its sheet in the workbook
  QString missing;  // the row of the applications without a value
};
const QList<GroupingInfo>& groupings();
const GroupingInfo& infoOf(Grouping grouping);

// The groupings that --by values name ("month,item" or one each); UsageError for
// a name that is none. Without any, every grouping.
QList<Grouping> groupingsNamed(const QStringList& values);

struct GroupCount {
  QString value;  // the month "yyyy-MM", the province ...; empty for the missing row
  qint64 count = 0;
};

// The counting statement of one grouping under the search conditions.
BoundStatement countStatement(Grouping grouping, const SearchConditions& conditions, const SqlDialect& dialect);

// The counts, in the report's order: months in time, the application items in
// their list's order, the rest by count (most first) and name; the missing row last.
// Throws DatabaseError.
QList<GroupCount> countBy(Database& database, Grouping grouping, const SearchConditions& conditions);

}  // namespace ondrevel::cli
