// list: the search dialog's result grid on the command line, built by the same
// search statement from the same conditions.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

#include "cli/CliSupport.h"
#include "cli/SearchOptions.h"
#include "cli/TerminalText.h"
#include "db/Database.h"
#include "db/SearchStatement.h"
#include "db/StoreValues.h"
#include "platform/Errors.h"
#include "record/FieldCatalogue.h"

namespace ondrevel::cli {
namespace {

// Columns a cell of the table takes at most: a value longer than this (an
// enterprise name is up to 100 characters) shows its start and "…".
constexpr int kCellWidth = 60;

// The grid's column titles, in its order.
const QStringList& columnTitles() {
  static const QStringList titles = {
      QStringLiteral("唯一编号"),     QStringLiteral("受理编号"), QStringLiteral("委托生产类型"),
      QStringLiteral("委托方企业名称"), QStringLiteral("药品名称"), QStringLiteral("药品规格"),
      QStringLiteral("药品批准文号"),   QStringLiteral("剂型"),     QStringLiteral("受托方企业名称"),
      QStringLiteral("填报日期"),     QStringLiteral("保存日期")};
  return titles;
}

QString cellText(const QVariant& value, int column) {
  if (column == int(SearchColumn::WriteDate) || column == int(SearchColumn::RegDate))
    return value.isNull() ? QString() : dateFromColumn(value).toString(QStringLiteral("yyyy-MM-dd"));
  return value.toString();
}

int listApplications(const QStringList& args) {
  CommandLine parser;
  parser.setApplicationDescription(QStringLiteral(
      "像“申报资料查询”窗口一样列出已保存的申报资料：满足所给全部条件的记录，\n"
      "按唯一编号排序，列与查询窗口的表格相同。文字条件只要在该列中出现即可；\n"
      "--type 须完全一致。"));
  addDatabaseOption(parser);
  addSearchOptions(parser);
  parser.addOption({QStringLiteral("tsv"),
                    QStringLiteral("以制表符分隔的文本输出，首行为列标题；值中的控制字符写作 \\t、\\n、\\xHH 等，\\ 写作 \\\\。")});
  parser.addOption({QStringLiteral("json"), QStringLiteral("以JSON格式输出，每条记录一个对象。")});
  if (!parseCommandLine(parser, QStringLiteral("list"), args)) return 0;
  if (!parser.positionalArguments().isEmpty())
    throw UsageError{QStringLiteral("list 只接受选项，不接受参数（见 --help）")};
  const bool tsv = parser.isSet(QStringLiteral("tsv"));
  const bool json = parser.isSet(QStringLiteral("json"));
  if (tsv && json) throw UsageError{QStringLiteral("--tsv 与 --json 不能同时使用")};
  const SearchConditions conditions = searchConditionsFrom(parser);

  auto database = openDatabase(parser);
  const BoundStatement statement = buildSearchStatement(conditions, database->engine());
  QSqlQuery query(database->connection());
  query.setForwardOnly(true);
  statement.prepareOn(query);
  database->exec(query);

  QList<QStringList> rows;
  QJsonArray objects;
  // next() reports a read that fails before the last row (a damaged page, a lost
  // server) instead of taking it for the end.
  while (database->next(query)) {
    QStringList row;
    QJsonObject object;
    for (int column = 0; column < kSearchGridColumnCount; ++column) {
      const QVariant value = query.value(column);
      row << cellText(value, column);
      const QString key = searchColumnName(static_cast<SearchColumn>(column));
      if (column == int(SearchColumn::SerialNo))
        object.insert(key, value.toInt());
      else
        object.insert(key, row.back());
    }
    rows << row;
    objects.append(object);
  }
  query.finish();

  if (json) {
    printOut(jsonText(QJsonDocument(objects)));
    return 0;
  }
  // The table's cells show the start of a long value; --tsv and --json give it whole.
  QList<QStringList> table{columnTitles()};
  for (QStringList& row : rows) {
    for (QString& cell : row) cell = tsv ? tsvField(cell) : tableCell(cell, kCellWidth);
    table << row;
  }
  if (tsv) {
    QString text;
    for (const QStringList& row : table) text += row.join(u'\t') + u'\n';
    printOut(text);
    return 0;
  }
  QList<int> widths(kSearchGridColumnCount, 0);
  for (const QStringList& row : table)
    for (int column = 0; column < kSearchGridColumnCount; ++column)
      widths[column] = std::max(widths[column], displayWidth(row[column]));
  QString text;
  for (const QStringList& row : table) {
    QString line;
    for (int column = 0; column < kSearchGridColumnCount; ++column) {
      if (column > 0) line += QStringLiteral("  ");
      line += column + 1 < kSearchGridColumnCount ? padToWidth(row[column], widths[column]) : row[column];
    }
    while (line.endsWith(u' ')) line.chop(1);
    text += line + u'\n';
  }
  printOut(text);
  if (rows.isEmpty()) printErr(QStringLiteral("没有符合条件的申报资料\n"));
  return 0;
}

const bool registered = [] {
  commands().push_back({QStringLiteral("list"), QStringLiteral("像查询窗口一样列出已保存的申报资料"),
                        listApplications});
  return true;
}();

}  // namespace
}  // namespace ondrevel::cli
