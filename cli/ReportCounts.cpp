/*
 * Counts the selected applications per value of one grouping and puts the groups in the order the
 * report shows them. groupingsNamed turns the --by values into groupings, countStatement wraps the
 * ordinary search statement in a group-by, and countBy runs it, merges the missing values and
 * sorts. Because the search statement itself is wrapped, a count covers the same applications that
 * the same conditions list. The groupings() table supplies option names, headings and labels.
 */
#include "cli/ReportCounts.h"

#include <algorithm>

#include "cli/CommandLine.h"
#include "db/Database.h"
#include "db/SqlDialect.h"
#include "record/FieldCatalogue.h"

namespace ondrevel::cli {
namespace {

// The value an application is counted under, NULL for the missing row.
QString groupExpression(Grouping grouping, const SqlDialect& dialect) {
  switch (grouping) {
    case Grouping::Month: return dialect.monthOf(QStringLiteral("RegisterDate"));
    case Grouping::Province: return dialect.trimmedOrNull(QStringLiteral("EntrustProvince"));
    case Grouping::DosageForm: return dialect.trimmedOrNull(QStringLiteral("DrugJX"));
    case Grouping::EntrustedEnterprise: return dialect.trimmedOrNull(QStringLiteral("AcceptEntName"));
    case Grouping::Item: {
      // As the window's list shows it: one of its two items, or none selected.
      const QString value = dialect.trimmedOrNull(QStringLiteral("EntrustType"));
      // Any other stored text falls through the case to NULL and is counted as missing. The two
      // placeholders are bound in countStatement, and both places must change together.
      return QStringLiteral("case when %1 in (:ItemContract, :ItemExtension) then %1 end").arg(value);
    }
  }
  return {};
}

}  // namespace

// infoOf uses the enum's number as an index into this list, so the entries must stand in the order
// of the Grouping enumerators.
const QList<GroupingInfo>& groupings() {
  static const QList<GroupingInfo> list = {
      {Grouping::Month, QStringLiteral("month"), QStringLiteral("受理月份"), QStringLiteral("按受理月份"),
       QStringLiteral("无受理日期")},
      {Grouping::Province, QStringLiteral("province"), QStringLiteral("委托方省份"), QStringLiteral("按委托方省份"),
       QStringLiteral("未填省份")},
      {Grouping::DosageForm, QStringLiteral("dosage-form"), QStringLiteral("剂型"), QStringLiteral("按剂型"),
       QStringLiteral("未填剂型")},
      {Grouping::Item, QStringLiteral("item"), QStringLiteral("申请项目"), QStringLiteral("按申请项目"),
       QStringLiteral("未选申请项目")},
      {Grouping::EntrustedEnterprise, QStringLiteral("entrusted-enterprise"), QStringLiteral("受托方企业名称"),
       QStringLiteral("按受托方企业"), QStringLiteral("未填受托方")},
  };
  return list;
}

const GroupingInfo& infoOf(Grouping grouping) { return groupings()[int(grouping)]; }

QList<Grouping> groupingsNamed(const QStringList& values) {
  QList<Grouping> chosen;
  for (const QString& value : values) {
    for (const QString& part : value.split(u',', Qt::SkipEmptyParts)) {
      const QString name = part.trimmed();
      const auto known = std::find_if(groupings().cbegin(), groupings().cend(),
                                      [&name](const GroupingInfo& info) { return info.option == name; });
      if (known == groupings().cend()) {
        QStringList options;
        for (const GroupingInfo& info : groupings()) options << info.option;
        throw UsageError{QStringLiteral("--by 的“%1”不是统计方式；可用：%2").arg(name, options.join(QStringLiteral("、")))};
      }
      // Keeps the order of first mention and drops repeats: "month,item" followed by "month" gives
      // month, item.
      if (!chosen.contains(known->grouping)) chosen << known->grouping;
    }
  }
  // Reached without --by, and also for a value of commas alone, whose empty parts are skipped.
  if (chosen.isEmpty())
    for (const GroupingInfo& info : groupings()) chosen << info.grouping;
  return chosen;
}

BoundStatement countStatement(Grouping grouping, const SearchConditions& conditions, const SqlDialect& dialect) {
  // The inner select gives the expression a name, so the outer one can group by GroupValue without
  // repeating it. No order is asked for, since grouping discards it and some engines reject an
  // order by in a subquery.
  const BoundStatement selected =
      buildSearchStatement(conditions, dialect, groupExpression(grouping, dialect) + QStringLiteral(" as GroupValue"),
                           SearchOrder::None);
  BoundStatement counting;
  counting.text = QStringLiteral("select GroupValue, count(*) from (\n") + selected.text +
                  QStringLiteral("\n) Selected group by GroupValue");
  counting.values = selected.values;
  if (grouping == Grouping::Item) {
    counting.values.append({QStringLiteral(":ItemContract"), kEntrustTypeContract});
    counting.values.append({QStringLiteral(":ItemExtension"), kEntrustTypeExtension});
  }
  return counting;
}

QList<GroupCount> countBy(Database& database, Grouping grouping, const SearchConditions& conditions) {
  const auto rows = database.run(countStatement(grouping, conditions, database.dialect()));
  QList<GroupCount> counts;
  qint64 missing = 0;
  while (rows->next()) {
    const QString value = rows->isNull(0) ? QString() : rows->text(0);
    // NULL and, on an engine whose expression leaves it, empty text alike.
    if (value.isEmpty())
      missing += rows->integer(1);
    else
      counts.append({value, rows->integer(1)});
  }
  if (grouping == Grouping::Month) {
    // Compared as text, which is chronological as long as monthOf puts the year first at a fixed
    // width.
    std::sort(counts.begin(), counts.end(), [](const GroupCount& a, const GroupCount& b) { return a.value < b.value; });
  } else if (grouping == Grouping::Item) {
    const auto rank = [](const GroupCount& c) { return c.value == kEntrustTypeContract ? 0 : 1; };
    std::sort(counts.begin(), counts.end(), [&](const GroupCount& a, const GroupCount& b) { return rank(a) < rank(b); });
  } else {
    // Largest first; equal counts go by value, so that the order does not vary between runs.
    std::sort(counts.begin(), counts.end(), [](const GroupCount& a, const GroupCount& b) {
      return a.count != b.count ? a.count > b.count : a.value < b.value;
    });
  }
  // Appended after sorting so that it stays last however large it is, and left out when nothing is
  // missing.
  if (missing > 0) counts.append({QString(), missing});
  return counts;
}

}  // namespace ondrevel::cli
