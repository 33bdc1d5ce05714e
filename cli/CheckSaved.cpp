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
#include "platform/Errors.h"

namespace ondrevel::cli {
namespace {

QString subject(int key) { return QStringLiteral("唯一编号%1").arg(key); }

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
  const QList<int> keys = keyTexts.isEmpty() ? selectedKeys(*database, conditions) : givenKeys;
  // The applications a search selects are read by one statement, in the order of
  // their keys (which the same search in the same read gave).
  std::optional<RegisterStore::Selection> selection;
  if (keyTexts.isEmpty() && !keys.isEmpty()) selection.emplace(*database, conditions);
  const auto loadOf = [&](int key) -> std::optional<ApplicationRecord> {
    if (!selection) return store.load(key);
    while (std::optional<std::pair<int, ApplicationRecord>> row = selection->next())
      if (row->first == key) return std::move(row->second);
    return std::nullopt;
  };

  QJsonArray reports;
  int missing = 0;
  int withPoints = 0;
  ItemRun batch;
  batch.run(keys, [&](int key) -> ItemOutcome {
    const std::optional<ApplicationRecord> record = loadOf(key);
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
    const QList<RulePoint> points = checkApplication(asWindowHoldsIt(*record), lists.context());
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
  });
  if (json)
    printUtf8(jsonText(QJsonDocument(QJsonObject{{QStringLiteral("applications"), reports},
                                                 {QStringLiteral("applicationsWithPoints"), withPoints},
                                                 {QStringLiteral("missing"), missing},
                                                 {QStringLiteral("lookupListsChecked"), lists.read()}})));
  if (!json && keys.isEmpty()) printErr(QStringLiteral("没有符合条件的申报资料\n"));
  return batch.end([](const RunTally& tally) {
    return QStringLiteral("已中断：%1份申报资料中有%2份未检查\n").arg(tally.total).arg(tally.left());
  });
}

}  // namespace ondrevel::cli
