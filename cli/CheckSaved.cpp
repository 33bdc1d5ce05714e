// check --saved: the rules table on saved applications, as the window would show
// them after opening each one.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli/CliDatabase.h"
#include "cli/ItemRun.h"
#include "cli/RuleReport.h"
#include "cli/SearchOptions.h"
#include "cli/TerminalText.h"
#include "db/Database.h"
#include "db/RegisterStore.h"
#include "db/SearchStatement.h"
#include "db/Statement.h"
#include "platform/Errors.h"

namespace ondrevel::cli {
namespace {

QString subject(int key) { return QStringLiteral("唯一编号%1").arg(key); }

// How many applications the search selects, for the last line of a run cut short.
qsizetype selectedCount(Database& database, const SearchConditions& conditions) {
  const BoundStatement search =
      buildSearchStatement(conditions, database.dialect(), QStringLiteral("count(*)"), SearchOrder::None);
  const std::unique_ptr<Statement> rows = database.run(search);
  return rows->next() ? qsizetype(rows->integer(0)) : 0;
}

}  // namespace

int checkSavedApplications(const CommandLine& parser) {
  const bool json = parser.isSet(QStringLiteral("json"));
  const bool strict = parser.isSet(QStringLiteral("strict"));
  const QStringList keyTexts = parser.positionalArguments();
  if (!keyTexts.isEmpty() && anySearchOption(parser))
    throw UsageError{QStringLiteral("唯一编号与查询条件不能同时给出")};
  const QList<int> givenKeys = serialNoArguments(keyTexts);
  const SearchConditions conditions = searchConditionsFrom(parser);

  auto database = openDatabase(parser);
  const RuleLists lists(*database);
  noteMissingLists(lists);
  RegisterStore store(*database);
  // One read of the database for the whole run: every application as of one
  // moment, the local file's read lock taken once rather than per application.
  Transaction reading(*database);
  QJsonArray reports;
  int missing = 0;
  int withPoints = 0;
  ItemRun batch;
  const auto checkOne = [&](int key, std::optional<ApplicationRecord> record) -> ItemOutcome {
    if (!record) {
      ++missing;
      const QString message = QStringLiteral("没有唯一编号为%1的申报资料").arg(key);
      if (json)
        reports.append(QJsonObject{{QStringLiteral("SerialNo"), key},
                                   {QStringLiteral("found"), false},
                                   {QStringLiteral("error"), message}});
      ItemOutcome outcome(ItemOutcome::Result::Failed, QStringLiteral("missing"),
                          json ? QString() : subject(key) + QStringLiteral(": 错误：") + message + u'\n');
      outcome.key = key;
      outcome.reason = message;
      return outcome;
    }
    const QList<RulePoint> points = checkApplication(asWindowHoldsIt(std::move(*record)), lists.context());
    if (!points.isEmpty()) ++withPoints;
    if (json)
      reports.append(QJsonObject{{QStringLiteral("SerialNo"), key},
                                 {QStringLiteral("found"), true},
                                 {QStringLiteral("points"), pointsJson(points)}});
    const QString lines =
        json ? QString() : points.isEmpty() ? subject(key) + QStringLiteral(": 通过\n") : pointLines(subject(key), points);
    ItemOutcome outcome(strict && !points.isEmpty() ? ItemOutcome::Result::Failed : ItemOutcome::Result::Done,
                        points.isEmpty() ? QStringLiteral("passed") : QStringLiteral("warnings"), lines);
    outcome.key = key;
    return outcome;
  };
  if (keyTexts.isEmpty()) {
    // The applications a search selects are read by the one statement that
    // selects them, in the order of their keys, and checked as they come:
    // memory stays flat however many there are.
    // Nothing else is asked of the database until the last row (the rules'
    // lists were read before): the server finds the next rows meanwhile.
    RegisterStore::Selection selection(*database, conditions, RegisterStore::Selection::Reader::AsksNothingElse);
    std::optional<std::pair<int, ApplicationRecord>> current;
    batch.runEach<int>(
        [&]() -> std::optional<int> {
          current = selection.next();
          if (!current) return std::nullopt;
          return current->first;
        },
        [&](int key) { return checkOne(key, std::move(current->second)); },
        [&] { return selectedCount(*database, conditions) - batch.tally().reached; });
  } else {
    batch.run(givenKeys, [&](int key) { return checkOne(key, store.load(key)); });
  }
  if (json)
    printUtf8(jsonText(QJsonDocument(QJsonObject{{QStringLiteral("applications"), reports},
                                                 {QStringLiteral("applicationsWithPoints"), withPoints},
                                                 {QStringLiteral("missing"), missing},
                                                 {QStringLiteral("lookupListsChecked"), lists.read()}})));
  if (!json && batch.tally().total == 0) printErr(QStringLiteral("没有符合条件的申报资料\n"));
  return batch.end([](const RunTally& tally) {
    return QStringLiteral("已中断：%1份申报资料中有%2份未检查\n").arg(tally.total).arg(tally.left());
  });
}

}  // namespace ondrevel::cli
