#include "cli/SearchOptions.h"

#include <QSqlError>
#include <QSqlQuery>

#include "db/Database.h"
#include "platform/Errors.h"
#include "record/FieldCatalogue.h"

namespace ondrevel::cli {
namespace {

struct SearchOption {
  const char* name;
  const char* description;
  const char* value;
};

const SearchOption kSearchOptions[] = {
    {"from", "受理日期从此日起（yyyy-MM-dd）。", "日期"},
    {"to", "受理日期至此日止（yyyy-MM-dd）。", "日期"},
    {"serial-from", "唯一编号从此起。", "唯一编号"},
    {"serial-to", "唯一编号至此止。", "唯一编号"},
    {"number-from", "受理编号从此起（按文字比较）。", "文字"},
    {"number-to", "受理编号至此止（按文字比较）。", "文字"},
    {"entrust", "委托方名称包含此文字。", "文字"},
    {"accept", "受托方名称包含此文字。", "文字"},
    {"drug", "药品名称包含此文字。", "文字"},
    {"type", "委托生产类型：药品委托生产或药品委托生产延期。", "类型"},
    {"approval", "药品批准文号包含此文字。", "文字"},
    {"form", "剂型类别包含此文字。", "文字"},
};

QDate dateOption(const CommandLine& parser, const QString& name) {
  const QString text = parser.value(name).trimmed();
  const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
  if (!date.isValid()) throw UsageError{QStringLiteral("--%1 的日期“%2”无效，应形如2004-03-05").arg(name, text)};
  return date;
}

}  // namespace

void addSearchOptions(CommandLine& parser) {
  for (const SearchOption& o : kSearchOptions)
    parser.addOption({QString::fromLatin1(o.name), QString::fromUtf8(o.description), QString::fromUtf8(o.value)});
}

SearchConditions searchConditionsFrom(const CommandLine& parser) {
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

bool anySearchOption(const CommandLine& parser) {
  for (const SearchOption& o : kSearchOptions)
    if (parser.isSet(QString::fromLatin1(o.name))) return true;
  return false;
}

ApplicationChoice applicationChoiceFrom(const CommandLine& parser) {
  const QStringList given = parser.positionalArguments();
  const bool selection = anySearchOption(parser);
  if (!given.isEmpty() && selection) throw UsageError{QStringLiteral("唯一编号与选择条件不能同时使用")};
  if (given.isEmpty() && !selection) throw UsageError{QStringLiteral("没有给出唯一编号或选择条件")};
  ApplicationChoice choice;
  choice.keys = serialNoArguments(given);
  if (selection) choice.conditions = searchConditionsFrom(parser);
  return choice;
}

QList<int> ApplicationChoice::keysIn(Database& database) const {
  return conditions ? selectedKeys(database, *conditions) : keys;
}

QList<int> selectedKeys(Database& database, const SearchConditions& conditions) {
  const BoundStatement statement = buildSearchStatement(conditions, database.engine());
  QSqlQuery query(database.connection());
  query.setForwardOnly(true);
  statement.prepareOn(query);
  database.exec(query);
  QList<int> keys;
  while (query.next()) keys << query.value(int(SearchColumn::SerialNo)).toInt();
  // A read that fails part-way ends the rows early: never take a part for the whole.
  const QSqlError error = query.lastError();
  query.finish();
  if (error.isValid()) throw OndrevelError(databaseErrorText(error));
  return keys;
}

}  // namespace ondrevel::cli
