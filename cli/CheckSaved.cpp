// check --saved: the rules table on saved applications, as the window would show
// them after opening each one.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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
  const QList<int> keys = keyTexts.isEmpty() ? selectedKeys(*database, conditions) : givenKeys;

  InterruptGuard interrupt;
  QJsonArray reports;
  int missing = 0;
  int withPoints = 0;
  int checked = 0;
  for (int key : keys) {
    if (InterruptGuard::interrupted()) break;
    const std::optional<ApplicationRecord> record = store.load(key);
    ++checked;
    if (!record) {
      ++missing;
      const QString message = QStringLiteral("没有唯一编号为%1的申报资料").arg(key);
      if (json)
        reports.append(QJsonObject{{QStringLiteral("SerialNo"), key},
                                   {QStringLiteral("found"), false},
                                   {QStringLiteral("error"), message}});
      else
        printOut(subject(key) + QStringLiteral(": 错误：") + message + u'\n');
      continue;
    }
    const QList<RulePoint> points = checkApplication(asWindowHoldsIt(*record), lists.context());
    if (!points.isEmpty()) ++withPoints;
    if (json)
      reports.append(QJsonObject{{QStringLiteral("SerialNo"), key},
                                 {QStringLiteral("found"), true},
                                 {QStringLiteral("points"), pointsJson(points)}});
    else
      printOut(points.isEmpty() ? subject(key) + QStringLiteral(": 通过\n") : pointLines(subject(key), points));
  }
  if (json)
    printUtf8(jsonText(QJsonDocument(QJsonObject{{QStringLiteral("applications"), reports},
                                                 {QStringLiteral("applicationsWithPoints"), withPoints},
                                                 {QStringLiteral("missing"), missing},
                                                 {QStringLiteral("lookupListsChecked"), lists.read()}})));
  if (!json && keys.isEmpty()) printErr(QStringLiteral("没有符合条件的申报资料\n"));
  if (InterruptGuard::interrupted()) {
    printErr(QStringLiteral("已中断：%1份申报资料中有%2份未检查\n").arg(keys.size()).arg(keys.size() - checked));
    return kExitInterrupted;
  }
  return missing > 0 || (strict && withPoints > 0) ? 1 : 0;
}

}  // namespace ondrevel::cli
