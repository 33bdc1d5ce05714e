/*
 * Turns the search dialog's conditions into one select on Register with named placeholders, and
 * derives from it the statements that read its rows in pages. The user's texts travel as bound
 * values and stay out of the statement's text. Builder gathers lines and values side by side, and
 * finish() joins the lines and hands both over. searchPages() takes that text apart again by
 * looking for literal pieces of it, so the select line and the order line must be worded alike in
 * both functions.
 */
#include "db/SearchStatement.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <algorithm>
#include <limits>

#include "db/Database.h"
#include "db/SqlDialect.h"
#include "db/StoreValues.h"
#include "platform/Errors.h"
#include "platform/Gb.h"

namespace ondrevel {
namespace {

QString selectList() {
  QStringList columns;
  // Casts from 0 upwards, so kSearchColumnCount must equal the number of enumerators, and a
  // column's place in the select is its enum value.
  for (int i = 0; i < kSearchColumnCount; ++i) columns << searchColumnName(static_cast<SearchColumn>(i));
  return columns.join(u',');
}

// A key bound as a number. The key column is a 32-bit integer, so a bound beyond
// that range compares exactly as the nearest representable bound does.
QVariant keyBound(const QString& text) {
  // An empty text fails here too, so range() converts just the bounds that were given. A number
  // too long for 64 bits gets the same error, whereas 3000000000 passes and is clamped to
  // 2147483647.
  bool ok = false;
  const qlonglong value = text.toLongLong(&ok);
  if (!ok) throw OndrevelError(QStringLiteral("唯一编号[%1]不是整数").arg(text));
  constexpr qlonglong low = std::numeric_limits<int>::min();
  constexpr qlonglong high = std::numeric_limits<int>::max();
  return static_cast<int>(std::clamp(value, low, high));
}

// Collects a statement's lines and its values in parallel; whoever adds a condition must also bind
// the placeholders it mentions. The dialect is referred to, not owned, so it has to outlive the
// builder.
class Builder {
 public:
  explicit Builder(const SqlDialect& dialect) : m_dialect(dialect) {}

  void line(const QString& text) { m_lines << text; }
  void bind(const QString& placeholder, const QVariant& value) { m_statement.values.append({placeholder, value}); }

  // The three cases of a range: only the upper bound, only the lower, or both.
  // `compare` writes the condition on the column for the bounds' placeholders
  // (an empty one for a bound not given).
  template <typename Compare>
  void range(const QString& name, const QString& beg, const QString& end, QVariant (*convert)(const QString&),
             Compare compare) {
    // SerialNo becomes :BegSerialNo and :EndSerialNo, so a name can serve for one range in a
    // statement.
    const QString begName = QStringLiteral(":Beg") + name;
    const QString endName = QStringLiteral(":End") + name;
    if (beg.isEmpty() && end.isEmpty()) return;
    if (beg.isEmpty()) {
      line(QStringLiteral(" and ") + compare(QString(), endName));
      bind(endName, convert(end));
    } else if (end.isEmpty()) {
      line(QStringLiteral(" and ") + compare(begName, QString()));
      bind(begName, convert(beg));
    } else {
      line(QStringLiteral("and ") + compare(begName, endName));
      bind(begName, convert(beg));
      bind(endName, convert(end));
    }
  }

  // Without regard to letter case on every engine (SqlDialect::containsCondition).
  void contains(const QString& column, const QString& value) {
    if (value.isEmpty()) return;
    // The column's name doubles as its placeholder, DrugName being compared with :DrugName, so a
    // second condition on the same column would clash.
    line(QStringLiteral(" and ") + m_dialect.containsCondition(column, u':' + column));
    bind(u':' + column, containsPattern(value, m_dialect));
  }

  BoundStatement finish() {
    m_statement.text = m_lines.join(u'\n');
    return std::move(m_statement);
  }

 private:
  const SqlDialect& m_dialect;
  QStringList m_lines;
  BoundStatement m_statement;
};

QVariant asText(const QString& text) { return textParameter(text); }

QString keyRange(const QString& column, const QString& beg, const QString& end) {
  // These are placeholders, not values; range() has already returned when both are empty.
  if (beg.isEmpty()) return column + QStringLiteral(" <= ") + end;
  if (end.isEmpty()) return column + QStringLiteral(" >= ") + beg;
  return column + QStringLiteral(" between ") + beg + QStringLiteral(" and ") + end;
}

}  // namespace

QString searchColumnName(SearchColumn column) {
  switch (column) {
    case SearchColumn::SerialNo: return QStringLiteral("SerialNo");
    case SearchColumn::SerialNumber: return QStringLiteral("SerialNumber");
    case SearchColumn::EntrustType: return QStringLiteral("EntrustType");
    case SearchColumn::EntrustEntName: return QStringLiteral("EntrustEntName");
    case SearchColumn::DrugName: return QStringLiteral("DrugName");
    case SearchColumn::DrugGG: return QStringLiteral("DrugGG");
    case SearchColumn::DrugWH: return QStringLiteral("DrugWH");
    case SearchColumn::DrugJX: return QStringLiteral("DrugJX");
    case SearchColumn::AcceptEntName: return QStringLiteral("AcceptEntName");
    case SearchColumn::WriteDate: return QStringLiteral("WriteDate");
    case SearchColumn::RegDate: return QStringLiteral("RegDate");
    case SearchColumn::EnterpriseName: return QStringLiteral("EnterpriseName");
  }
  return {};
}

QString containsPattern(const QString& value, const SqlDialect& dialect) {
  QString escaped;
  escaped.reserve(value.size() + 2);
  escaped += u'%';
  for (const QChar c : value) {
    // The escape character counts as a wildcard in the dialect's base rule, so it is doubled: 5%!a
    // becomes %5!%!!a%.
    if (dialect.isLikeWildcard(c)) escaped += SqlDialect::kLikeEscape;
    escaped += c;
  }
  escaped += u'%';
  return escaped;
}

QString containsPattern(const QString& value, DbEngine engine) { return containsPattern(value, SqlDialect::of(engine)); }

BoundStatement buildSearchStatement(const SearchConditions& conditions, DbEngine engine) {
  return buildSearchStatement(conditions, SqlDialect::of(engine));
}

BoundStatement buildSearchStatement(const SearchConditions& c, const SqlDialect& dialect) {
  return buildSearchStatement(c, dialect, selectList(), SearchOrder::ByKey);
}

BoundStatement buildSearchStatement(const SearchConditions& c, const SqlDialect& dialect, const QString& columns,
                                    SearchOrder order) {
  const auto value = [](const QString& text) { return trimControlAndBlanks(text); };
  Builder b(dialect);
  const QString select = QStringLiteral("select ") + columns + QStringLiteral(" from Register where ");
  if (c.noDateCondition) {
    // Holds for every row, so that the later conditions can begin with "and" whether or not dates
    // are given.
    b.line(select + QStringLiteral("1 = 1"));
  } else {
    b.line(select);
    b.line(QStringLiteral(" RegisterDate between :BegDate and :EndDate"));
    // A date that is not valid is bound as NULL, and a between with a NULL bound is true for no
    // row.
    b.bind(QStringLiteral(":BegDate"), dialect.dateParameter(c.begDate));
    b.bind(QStringLiteral(":EndDate"), dialect.dateParameter(c.endDate));
  }
  b.range(QStringLiteral("SerialNo"), value(c.begSerialNo), value(c.endSerialNo), keyBound,
          [](const QString& beg, const QString& end) { return keyRange(QStringLiteral("SerialNo"), beg, end); });
  // Compared as texts, in the words that let the engine take the number's index.
  b.range(QStringLiteral("SerialNumber"), value(c.begSerialNumber), value(c.endSerialNumber), asText,
          [&dialect](const QString& beg, const QString& end) {
            return dialect.textKeyRange(QStringLiteral("SerialNumber"), beg, end);
          });
  b.contains(QStringLiteral("EntrustEntName"), value(c.entrustEntName));
  b.contains(QStringLiteral("AcceptEntName"), value(c.acceptEntName));
  b.contains(QStringLiteral("DrugName"), value(c.drugName));
  const QString entrustType = value(c.entrustType);
  if (!entrustType.isEmpty()) {
    b.line(QStringLiteral(" and EntrustType = :EntrustType"));
    b.bind(QStringLiteral(":EntrustType"), entrustType);
  }
  b.contains(QStringLiteral("DrugWH"), value(c.drugWH));
  b.contains(QStringLiteral("DrugJX"), value(c.drugJX));
  // Without this line the statement cannot go to searchPages(), which throws when the order is
  // missing.
  if (order == SearchOrder::ByKey) b.line(QStringLiteral(" order by SerialNo,SerialNumber"));
  return b.finish();
}

SearchPages searchPages(const BoundStatement& search, const SqlDialect& dialect, int pageRows) {
  // The search is "select <columns> from Register where <conditions>" and its
  // order on a line of its own.
  const QString from = QStringLiteral(" from Register where ");
  const QString order = QStringLiteral("\n order by SerialNo,SerialNumber");
  const qsizetype fromAt = search.text.indexOf(from);
  const qsizetype orderAt = search.text.lastIndexOf(order);
  // A missing order line gives -1, which is below any valid fromAt, so the second test covers that
  // case as well.
  if (fromAt < 0 || orderAt < fromAt) throw OndrevelError(QStringLiteral("查询语句的形式不对，无法分页读取"));
  // Skips the 7 characters of "select ": in "select A,B from Register where 1 = 1" fromAt is 10,
  // which leaves the 3 characters A,B.
  const QString columns = search.text.mid(7, fromAt - 7);
  // Starts at the word "from", past the blank before it, and stops before the order's line break,
  // so that each statement below can add its own ending.
  const QString where = search.text.mid(fromAt + 1, orderAt - fromAt - 1);
  SearchPages pages;
  pages.first = dialect.selectFirstRows(columns, where + QStringLiteral("\n order by SerialNo"), pageRows);
  // buildSearchStatement() leaves at least one condition for this "and" to join. The page starts
  // after a key, not at a row count, so rows deleted before that key do not shift it.
  pages.page = dialect.selectFirstRows(columns, where + QStringLiteral("\n and SerialNo > :PageAfter\n order by SerialNo"),
                                       pageRows);
  pages.keyAt = dialect.selectRowAfter(QStringLiteral("SerialNo"), where + QStringLiteral("\n order by SerialNo"),
                                       QStringLiteral(":PageOffset"));
  pages.count = QStringLiteral("select count(*) ") + where;
  return pages;
}

}  // namespace ondrevel
