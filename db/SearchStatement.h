#pragma once
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include "db/ConnectionSettings.h"
#include "db/Statement.h"

class QSqlQuery;

namespace ondrevel {

class SqlDialect;

// The conditions of the search dialog, as its controls hold them (texts untrimmed:
// the builder takes each value with its blanks removed, and leaves out a condition
// whose value is empty).
struct SearchConditions {
  bool noDateCondition = true;  // "时间无效" ticked
  QDate begDate;                // 受理日期 from ...
  QDate endDate;                // ... to, both inclusive
  QString begSerialNo;          // 唯一编号 bounds, whole numbers
  QString endSerialNo;
  QString begSerialNumber;      // 受理编号 bounds, compared as texts
  QString endSerialNumber;
  QString entrustEntName;       // the five texts are found anywhere in their columns
  QString acceptEntName;
  QString drugName;
  QString entrustType;          // exact; empty means any application kind
  QString drugWH;
  QString drugJX;
};

// The columns the search lists, in the grid's order, then the cover's enterprise
// name that the delete question quotes.
enum class SearchColumn {
  SerialNo, SerialNumber, EntrustType, EntrustEntName, DrugName, DrugGG, DrugWH, DrugJX,
  AcceptEntName, WriteDate, RegDate, EnterpriseName,
};
inline constexpr int kSearchColumnCount = 12;
inline constexpr int kSearchGridColumnCount = 11;  // all but EnterpriseName
QString searchColumnName(SearchColumn column);

// The search statement, built line by line: the date range (unless switched off),
// the key range, the acceptance-number range, the four "contains" texts and the
// application kind, ordered by key. The texts are matched literally: a "%" or "_"
// in a value (pasted into a field) is no wildcard; only the dialog's own leading
// and trailing "%" are. Throws OndrevelError when a key bound is no whole number.
BoundStatement buildSearchStatement(const SearchConditions& conditions, const SqlDialect& dialect);
BoundStatement buildSearchStatement(const SearchConditions& conditions, DbEngine engine);
// The same conditions selecting `selectList` (columns or expressions of Register),
// ordered by key or, for a statement that only counts, in no order.
enum class SearchOrder { ByKey, None };
BoundStatement buildSearchStatement(const SearchConditions& conditions, const SqlDialect& dialect,
                                    const QString& selectList, SearchOrder order);

// The statements by which a search's rows are read a page at a time where a
// result must not be left half read (a server's session would stay busy with
// it): pages by the key, which orders the search (its key is unique), made from
// the search with its values.
struct SearchPages {
  QString first;  // the first rows (at most the page's count)
  QString page;   // the next rows (at most the page's count) after the key bound to :PageAfter
  QString keyAt;  // the key of the row after the first rows to the number bound to :PageOffset
  QString count;  // how many rows the search has
};
SearchPages searchPages(const BoundStatement& search, const SqlDialect& dialect, int pageRows);

// "%" + value + "%" with the value's own wildcard characters escaped for the
// statement's escape character "!".
QString containsPattern(const QString& value, const SqlDialect& dialect);
QString containsPattern(const QString& value, DbEngine engine);

}  // namespace ondrevel
