// list: the search dialog's result grid on the command line, built by the same
// search statement from the same conditions.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

#include "cli/CliSupport.h"
#include "db/Database.h"
#include "db/SearchStatement.h"
#include "db/StoreValues.h"
#include "platform/Errors.h"
#include "record/FieldCatalogue.h"

namespace ondrevel::cli {
namespace {

// The grid's column titles, in its order.
const QStringList& columnTitles() {
  static const QStringList titles = {
      QStringLiteral("唯一编号"),     QStringLiteral("受理编号"), QStringLiteral("委托生产类型"),
      QStringLiteral("委托方企业名称"), QStringLiteral("药品名称"), QStringLiteral("药品规格"),
      QStringLiteral("药品批准文号"),   QStringLiteral("剂型"),     QStringLiteral("受托方企业名称"),
      QStringLiteral("填报日期"),     QStringLiteral("保存日期")};
  return titles;
}

QDate dateOption(const CommandLine& parser, const QString& name) {
  const QString text = parser.value(name).trimmed();
  const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
  if (!date.isValid()) throw UsageError{QStringLiteral("--%1 的日期“%2”无效，应形如2004-03-05").arg(name, text)};
  return date;
}

SearchConditions conditionsFrom(const CommandLine& parser) {
  SearchConditions c;
  const bool from = parser.isSet(QStringLiteral("from"));
  const bool to = parser.isSet(QStringLiteral("to"));
  c.noDateCondition = !from && !to;
  // One open end reaches as far as every engine's date column does.
  c.begDate = from ? dateOption(parser, QStringLiteral("from")) : QDate(1753, 1, 1);
  c.endDate = to ? dateOption(parser, QStringLiteral("to")) : QDate(9999, 12, 31);
  c.begSerialNo = parser.value(QStringLiteral("serial-from"));
  c.endSerialNo = parser.value(QStringLiteral("serial-to"));
  for (const QString& bound : {c.begSerialNo, c.endSerialNo})
    if (!bound.trimmed().isEmpty()) serialNoArgument(bound);
  c.begSerialNumber = parser.value(QStringLiteral("number-from"));
  c.endSerialNumber = parser.value(QStringLiteral("number-to"));
  c.entrustEntName = parser.value(QStringLiteral("entrust"));
  c.acceptEntName = parser.value(QStringLiteral("accept"));
  c.drugName = parser.value(QStringLiteral("drug"));
  c.drugWH = parser.value(QStringLiteral("approval"));
  c.drugJX = parser.value(QStringLiteral("form"));
  c.entrustType = parser.value(QStringLiteral("type")).trimmed();
  if (!c.entrustType.isEmpty() && c.entrustType != kEntrustTypeContract && c.entrustType != kEntrustTypeExtension)
    throw UsageError{QStringLiteral("--type 只能是%1或%2").arg(kEntrustTypeContract, kEntrustTypeExtension)};
  return c;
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
  const auto option = [&parser](const QString& name, const QString& description, const QString& value) {
    parser.addOption({name, description, value});
  };
  option(QStringLiteral("from"), QStringLiteral("受理日期从此日起（yyyy-MM-dd）。"), QStringLiteral("日期"));
  option(QStringLiteral("to"), QStringLiteral("受理日期至此日止（yyyy-MM-dd）。"), QStringLiteral("日期"));
  option(QStringLiteral("serial-from"), QStringLiteral("唯一编号从此起。"), QStringLiteral("唯一编号"));
  option(QStringLiteral("serial-to"), QStringLiteral("唯一编号至此止。"), QStringLiteral("唯一编号"));
  option(QStringLiteral("number-from"), QStringLiteral("受理编号从此起（按文字比较）。"), QStringLiteral("文字"));
  option(QStringLiteral("number-to"), QStringLiteral("受理编号至此止（按文字比较）。"), QStringLiteral("文字"));
  option(QStringLiteral("entrust"), QStringLiteral("委托方名称包含此文字。"), QStringLiteral("文字"));
  option(QStringLiteral("accept"), QStringLiteral("受托方名称包含此文字。"), QStringLiteral("文字"));
  option(QStringLiteral("drug"), QStringLiteral("药品名称包含此文字。"), QStringLiteral("文字"));
  option(QStringLiteral("type"), QStringLiteral("委托生产类型：药品委托生产或药品委托生产延期。"), QStringLiteral("类型"));
  option(QStringLiteral("approval"), QStringLiteral("药品批准文号包含此文字。"), QStringLiteral("文字"));
  option(QStringLiteral("form"), QStringLiteral("剂型类别包含此文字。"), QStringLiteral("文字"));
  parser.addOption({QStringLiteral("tsv"), QStringLiteral("以制表符分隔的文本输出，首行为列标题。")});
  parser.addOption({QStringLiteral("json"), QStringLiteral("以JSON格式输出，每条记录一个对象。")});
  if (!parseCommandLine(parser, QStringLiteral("list"), args)) return 0;
  if (!parser.positionalArguments().isEmpty())
    throw UsageError{QStringLiteral("list 只接受选项，不接受参数（见 --help）")};
  const bool tsv = parser.isSet(QStringLiteral("tsv"));
  const bool json = parser.isSet(QStringLiteral("json"));
  if (tsv && json) throw UsageError{QStringLiteral("--tsv 与 --json 不能同时使用")};
  const SearchConditions conditions = conditionsFrom(parser);

  auto database = openDatabase(parser);
  const BoundStatement statement = buildSearchStatement(conditions, database->engine());
  QSqlQuery query(database->connection());
  query.setForwardOnly(true);
  statement.prepareOn(query);
  database->exec(query);

  QList<QStringList> rows;
  QJsonArray objects;
  while (query.next()) {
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
    printOut(QString::fromUtf8(QJsonDocument(objects).toJson(QJsonDocument::Indented)));
    return 0;
  }
  QList<QStringList> table{columnTitles()};
  for (QStringList& row : rows) {
    for (QString& cell : row) cell = oneLine(cell);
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
