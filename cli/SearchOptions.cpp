/*
 * Turns the selection options into SearchConditions, and these into the keys of saved
 * applications. One table registers the options and also decides whether any was given.
 * applicationChoiceFrom settles between keys and conditions without touching the database; the
 * search itself runs only when keysIn is called.
 */
#include "cli/SearchOptions.h"

#include "db/Database.h"
#include "db/Statement.h"
#include "platform/Errors.h"
#include "record/FieldCatalogue.h"

namespace ondrevel::cli {
namespace {

struct SearchOption {
  const char* name;
  const char* description;
  const char* value;
};

// A new row is registered and counts as a selection at once, but selects nothing by itself:
// searchConditionsFrom must also read it into a condition.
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

// Blanks around the date are dropped before parsing. A day the calendar lacks, such as 2004-02-30,
// is refused like any other malformed text.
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
  // One date option is enough to switch the date condition on, and the end not given is then
  // filled in: --from 2004-03-05 alone means 2004-03-05 to 9999-12-31. With neither, both dates
  // are still set but the flag marks them as no condition.
  c.noDateCondition = !from && !to;
  // One open end reaches as far as every engine's date column does.
  c.begDate = from ? dateOption(parser, QStringLiteral("from")) : QDate(1753, 1, 1);
  c.endDate = to ? dateOption(parser, QStringLiteral("to")) : QDate(9999, 12, 31);
  c.begSerialNo = parser.value(QStringLiteral("serial-from"));
  c.endSerialNo = parser.value(QStringLiteral("serial-to"));
  // Called only for the error it throws on a bad key; the conditions keep the text as typed. A
  // blank bound passes, since it stands for an open end.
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
  // The type must equal one of the two constants exactly, unlike the "contains" options, so a part
  // of a name is an error rather than an empty result.
  if (!c.entrustType.isEmpty() && c.entrustType != kEntrustTypeContract && c.entrustType != kEntrustTypeExtension)
    throw UsageError{QStringLiteral("--type 只能是%1或%2").arg(kEntrustTypeContract, kEntrustTypeExtension)};
  return c;
}

// Goes by whether an option was given, not by its value: --drug with an empty text is still a
// selection.
bool anySearchOption(const CommandLine& parser) {
  for (const SearchOption& o : kSearchOptions)
    if (parser.isSet(QString::fromLatin1(o.name))) return true;
  return false;
}

ApplicationChoice applicationChoiceFrom(const CommandLine& parser) {
  const QStringList given = parser.positionalArguments();
  const bool selection = anySearchOption(parser);
  // Together the two checks let exactly one of the two through, so a command without arguments
  // never falls back to every saved application.
  if (!given.isEmpty() && selection) throw UsageError{QStringLiteral("唯一编号与选择条件不能同时使用")};
  if (given.isEmpty() && !selection) throw UsageError{QStringLiteral("没有给出唯一编号或选择条件")};
  ApplicationChoice choice;
  choice.keys = serialNoArguments(given);
  if (selection) choice.conditions = searchConditionsFrom(parser);
  return choice;
}

// The presence of conditions decides, not an empty key list. Keys given as arguments are returned
// as they are, without looking whether the database holds them.
QList<int> ApplicationChoice::keysIn(Database& database) const {
  return conditions ? selectedKeys(database, *conditions) : keys;
}

QList<int> selectedKeys(Database& database, const SearchConditions& conditions) {
  // The keys alone, through the program's own statement: on the local file the
  // engine's handle, on a server pages of a cursor where a transaction is open.
  const BoundStatement search = buildSearchStatement(conditions, database.dialect(), QStringLiteral("SerialNo"), SearchOrder::ByKey);
  std::unique_ptr<Statement> rows = database.statement(search.text);
  rows->readManyRows();
  // The values the user typed travel as bound parameters beside the statement text, so a quote in
  // a name stays part of the value.
  for (const auto& [placeholder, value] : search.values) rows->bind(placeholder, value);
  rows->execute();
  QList<int> keys;
  // A read that fails part-way throws: never a part taken for the whole.
  while (rows->next()) keys << int(rows->integer(0));
  rows->finish();
  return keys;
}

}  // namespace ondrevel::cli
