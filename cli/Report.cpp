// report: how many of the selected applications there are by month of their
// acceptance date, by province, dosage form, application item or entrusted
// enterprise; on the terminal as tables, or as a workbook with a chart for each.
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli/CliDatabase.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ListRows.h"
#include "cli/ListWorkbook.h"
#include "cli/ReportCounts.h"
#include "cli/SearchOptions.h"
#include "cli/TerminalText.h"
#include "cli/WholeFile.h"
#include "cli/Workbook.h"
#include "db/Database.h"
#include "platform/Errors.h"

namespace ondrevel::cli {
namespace {

// Widest name, in terminal columns, that a table's first column takes; the workbook gets the names
// in full.
constexpr int kCellWidth = 60;
// A chart of bars shows this many at most (the table holds them all).
constexpr int kMostBars = 30;

QString countHeading() { return QStringLiteral("申报资料数"); }

// An empty value marks the group of applications that lack one; it gets the grouping's own label
// in brackets, for example （未填省份）.
QString shown(const GroupingInfo& info, const GroupCount& count) {
  return count.value.isEmpty() ? QStringLiteral("（%1）").arg(info.missing) : count.value;
}

qint64 totalOf(const QList<GroupCount>& counts) {
  qint64 total = 0;
  for (const GroupCount& c : counts) total += c.count;
  return total;
}

// One decimal, each share rounded on its own: three groups of 1 show 33.3% each, though the total
// line reads 100.0%. A total of 0 gives "-" instead of a division by zero.
QString share(qint64 count, qint64 total) {
  return total == 0 ? QStringLiteral("-") : QString::number(100.0 * double(count) / double(total), 'f', 1) + u'%';
}

// One grouping's table on the terminal: the names padded to the widest, the
// numbers right-aligned, the total last.
QString table(const GroupingInfo& info, const QList<GroupCount>& counts) {
  const TerminalCharset& charset = TerminalCharset::current();
  const qint64 total = totalOf(counts);
  QList<QStringList> lines;
  lines << QStringList{info.heading, countHeading(), QStringLiteral("占比")};
  for (const GroupCount& c : counts)
    lines << QStringList{charset.visible(tableCell(shown(info, c), kCellWidth)), QString::number(c.count), share(c.count, total)};
  lines << QStringList{QStringLiteral("合计"), QString::number(total), share(total, total)};
  // The heading and the total line are among `lines`, so they count towards the widths too. Widths
  // are measured with displayWidth instead of size(), because a Chinese character fills two
  // terminal columns.
  QList<int> widths(3, 0);
  for (const QStringList& line : lines)
    for (int i = 0; i < 3; ++i) widths[i] = std::max(widths[i], displayWidth(line[i]));
  const auto right = [](const QString& text, int width) { return QString(std::max(0, width - displayWidth(text)), u' ') + text; };
  QString out = QStringLiteral("%1（%2份申报资料）\n").arg(info.sheet).arg(total);
  for (const QStringList& line : lines)
    out += padToWidth(line[0], widths[0]) + QStringLiteral("  ") + right(line[1], widths[1]) + QStringLiteral("  ") +
           right(line[2], widths[2]) + u'\n';
  return out;
}

// Months get columns and the application item, with its few possible values, a pie. The three
// groupings with open-ended values leave the switch for bars, the one kind that writeCountSheet
// cuts to kMostBars.
Sheet::ChartKind chartOf(Grouping grouping) {
  switch (grouping) {
    case Grouping::Month: return Sheet::ChartKind::Columns;
    case Grouping::Item: return Sheet::ChartKind::Pie;
    case Grouping::Province:
    case Grouping::DosageForm:
    case Grouping::EntrustedEnterprise: break;
  }
  return Sheet::ChartKind::Bars;
}

// One grouping's sheet: its table from row 0, the total under it, its chart beside.
void writeCountSheet(Workbook& book, const GroupingInfo& info, const QList<GroupCount>& counts) {
  Sheet& sheet = book.addSheet(info.sheet);
  sheet.header({info.heading, countHeading()});
  int row = 1;
  for (const GroupCount& c : counts) {
    sheet.text(row, 0, shown(info, c).toUtf8());
    sheet.number(row, 1, double(c.count));
    ++row;
  }
  // `row` has moved past the last group, so with n groups the total stands in row n + 1, or in row
  // 1 directly under the header when nothing was counted.
  sheet.boldText(row, 0, QStringLiteral("合计"));
  sheet.boldNumber(row, 1, double(totalOf(counts)));
  const Sheet::ChartKind kind = chartOf(info.grouping);
  // With 45 provinces the chart takes the first 30 and its title says so; with 12 it takes all and
  // the title stays plain. The bar groupings come from countBy largest first, so the cut drops the
  // smallest, and also the missing row, which stands last whatever its size.
  const int shownRows = kind == Sheet::ChartKind::Bars ? std::min<int>(int(counts.size()), kMostBars) : int(counts.size());
  QString title = QStringLiteral("申报资料数：%1").arg(info.sheet);
  if (shownRows < counts.size()) title += QStringLiteral("（前%1项）").arg(shownRows);
  double largest = 0;
  for (const GroupCount& c : counts) largest = std::max(largest, double(c.count));
  // shownRows counts groups and leaves the total out, so the total does not become a bar or slice
  // that would dwarf the others.
  sheet.chart(kind, title, 0, 1, 1, shownRows, largest);
  sheet.setPrinting(Sheet::Printing::OnePage);
}

}  // namespace

// Checks the options first, so that a usage error is thrown before the database is opened or a
// file touched. The counts are then taken once, whatever the output, and one of three forms
// follows: JSON, tables or workbook. The first two return early, and what comes after them is for
// the workbook alone.
int reportApplications(const QStringList& args) {
  CommandLine parser;
  parser.setApplicationDescription(QStringLiteral(
      "统计所选申报资料的份数（选择条件与 list 相同，不给条件时统计全部）：按受理日期的\n"
      "月份、委托方省份、剂型、申请项目或受托方企业，由数据库分组计数。没有受理日期、\n"
      "未填省份等的申报资料单列一行，不会漏计。在终端上每种统计一张表；加 --xlsx 时写成\n"
      "工作簿，每种统计一个工作表（表格和图表：按月份为柱形图，按申请项目为饼图，其余为\n"
      "条形图），另有一个工作表列出所统计的申报资料。"));
  addDatabaseOption(parser);
  addSearchOptions(parser);
  parser.addOption({QStringLiteral("by"),
                    QStringLiteral("统计方式：month（受理月份）、province（委托方省份）、dosage-form（剂型）、"
                                   "item（申请项目）、entrusted-enterprise（受托方企业）；可重复或以逗号分隔，"
                                   "不给时五种都统计。"),
                    QStringLiteral("方式")});
  parser.addOption({QStringLiteral("xlsx"),
                    QStringLiteral("写成 Excel 工作簿（xlsx），文件写完整后才以其名字出现。"),
                    QStringLiteral("文件")});
  parser.addOption({QStringLiteral("json"),
                    QStringLiteral("以JSON格式（UTF-8）输出：每种统计一个数组，各项为值（缺项为 null）和份数。")});
  parser.addOption({QStringLiteral("force"), QStringLiteral("替换已有的 --xlsx 文件。")});
  if (!parseCommandLine(parser, QStringLiteral("report"), args)) return 0;
  if (!parser.positionalArguments().isEmpty())
    throw UsageError{QStringLiteral("report 只接受选项，不接受参数（见 --help）")};
  // Without --by this holds all five groupings, so it is not empty from here on.
  const QList<Grouping> chosen = groupingsNamed(parser.values(QStringLiteral("by")));
  const bool toWorkbook = parser.isSet(QStringLiteral("xlsx"));
  const QString path = parser.value(QStringLiteral("xlsx"));
  // isSet and the value are tested separately: --xlsx "" is set but names no file, and without
  // this test it would pass for a path.
  if (toWorkbook && path.isEmpty()) throw UsageError{QStringLiteral("--xlsx 后面需要文件名")};
  const bool force = parser.isSet(QStringLiteral("force"));
  if (force && !toWorkbook) throw UsageError{QStringLiteral("--force 只用于 --xlsx")};
  const bool json = parser.isSet(QStringLiteral("json"));
  if (json && toWorkbook) throw UsageError{QStringLiteral("--json 与 --xlsx 不能同时使用")};
  const SearchConditions conditions = searchConditionsFrom(parser);

  auto database = openDatabase(parser);
  // Runs parallel to `chosen`: counts[i] belongs to chosen[i], and all three outputs below pair
  // them by index.
  QList<QList<GroupCount>> counts;
  for (const Grouping grouping : chosen) counts << countBy(*database, grouping, conditions);

  if (json) {
    QJsonObject object;
    for (int i = 0; i < chosen.size(); ++i) {
      QJsonArray groups;
      // The missing group goes out with a null value instead of the bracketed label, so that a
      // program reading it cannot take the label for a real name. QJsonObject sorts its keys, so
      // the order given with --by shows in the tables and sheets but not here.
      for (const GroupCount& c : counts[i])
        groups.append(QJsonObject{{QStringLiteral("value"), c.value.isEmpty() ? QJsonValue() : QJsonValue(c.value)},
                                  {QStringLiteral("count"), c.count}});
      object.insert(infoOf(chosen[i]).option, groups);
    }
    printUtf8(jsonText(QJsonDocument(object)));
    return 0;
  }
  if (!toWorkbook) {
    QString out;
    for (int i = 0; i < chosen.size(); ++i) {
      if (i > 0) out += u'\n';
      out += table(infoOf(chosen[i]), counts[i]);
    }
    printOut(out);
    return 0;
  }

  // Clears what an interrupted run left in the target's folder before a new part file is begun
  // there.
  removeLeftovers(QFileInfo(path).absolutePath());
  ListWorkbookOutcome listed;
  // The workbook is built under partPath; if anything in the lambda throws, the lines after this
  // call are skipped and no success is reported.
  writeWholeFileBy(path, force, [&](const QString& partPath) {
    Workbook book(partPath);
    for (int i = 0; i < chosen.size(); ++i) writeCountSheet(book, infoOf(chosen[i]), counts[i]);
    // The applications counted, as list shows them: the same conditions, read now.
    Sheet& sheet = book.addSheet(QStringLiteral("申报资料"));
    const BoundStatement statement = buildSearchStatement(conditions, database->dialect());
    const auto rows = ListRows::run(*database, statement);
    // Passes true where writeListWorkbook passes false: the count sheets already hold the full
    // figures, so an overlong list is cut short with a note instead of failing the whole report.
    listed = writeListSheet(*rows, gridColumns(), sheet, true);
    sheet.setPrinting(Sheet::Printing::OnePageWide);
    book.close();
    listed.warning += cutCellsWarning(path, sheet);
  });
  // listed.rows is the number of applications written to the list sheet, which is smaller than the
  // counted total when that sheet was full.
  printOut(QStringLiteral("%1：%2种统计，%3份申报资料\n").arg(oneLine(path)).arg(chosen.size()).arg(listed.rows));
  // A shortened list or cut cells go to stderr as a warning and leave the exit status at 0.
  if (!listed.warning.isEmpty()) printErr(listed.warning);
  return 0;
}

}  // namespace ondrevel::cli
