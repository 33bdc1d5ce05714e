/*
 * Gathers the lookup entries that a rule check compares with, and turns the points a check yields
 * into JSON or warning lines. A RuleLists object reads its lists once, when it is built, or is
 * given a reason for having none. Its context then carries today's date and pointers into the
 * object's own sets, and its note is what tells callers that no lists are in use.
 */
#include "cli/RuleReport.h"

#include <QJsonObject>

#include "cli/Console.h"
#include "cli/SearchOptions.h"
#include "cli/TerminalText.h"
#include "db/LookupEntries.h"
#include "platform/Clock.h"
#include "platform/Errors.h"

namespace ondrevel::cli {

RuleLists::RuleLists(Database& database) {
  m_context.today = today();
  // The lists count all together or not at all: a failure on a later kind also drops those already
  // read, and the constructor still succeeds.
  try {
    // Each list read once, however many fields it fills.
    QHash<QString, QSet<QString>> byKind;
    for (const FieldRule& row : fieldRules()) {
      if (row.rule != Rule::LookupEntry) continue;
      const QString kind = QString::fromLatin1(fieldDef(row.field).lookup_list);
      if (!byKind.contains(kind)) {
        const QStringList entries = lookupEntries(database, kind);
        byKind.insert(kind, QSet<QString>(entries.begin(), entries.end()));
      }
      m_sets[indexOf(row.field)] = byKind.value(kind);
      // The pointer leads into this object's own array, so the context must not be used after the
      // RuleLists is gone.
      m_context.lists[indexOf(row.field)] = &m_sets[indexOf(row.field)];
    }
  } catch (const std::exception& error) {
    leaveOut(messageOf(error));
  }
}

RuleLists::RuleLists(const QString& reason) {
  m_context.today = today();
  leaveOut(reason);
}

void RuleLists::leaveOut(const QString& reason) {
  // A null list stands for "not checked". An empty set would instead be a list that holds no
  // entry.
  m_context.lists.fill(nullptr);
  // The fixed opening words keep the note from being empty even without a reason, as read() takes
  // an empty note for success.
  m_note = QStringLiteral("未核对剂型是否为下拉列表中的项：") +
           (reason.isEmpty() ? QStringLiteral("没有读到下拉列表") : reason);
}

void addRuleCheckOptions(CommandLine& parser) {
  parser.addOption({QStringLiteral("saved"),
                    QStringLiteral("检查数据库中已保存的申报资料（参数为唯一编号，或用查询条件选择；都不给时检查全部）。")});
  parser.addOption({QStringLiteral("strict"), QStringLiteral("有需要补充或核对的项目时，退出状态为 1。")});
  addSearchOptions(parser);
}

QJsonArray pointsJson(const QList<RulePoint>& points) {
  QJsonArray array;
  for (const RulePoint& point : points) {
    const RuleDef& rule = ruleDef(point.rule);
    array.append(QJsonObject{
        {QStringLiteral("field"), fieldDef(point.field).nameText()},
        {QStringLiteral("caption"), fieldLabel(point.field)},
        {QStringLiteral("rule"), rule.nameText()},
        {QStringLiteral("kind"), rule.kind == RuleKind::Required ? QStringLiteral("required") : QStringLiteral("format")},
        {QStringLiteral("text"), point.text},
    });
  }
  return array;
}

QString pointLines(const QString& subject, const QList<RulePoint>& points) {
  QString text;
  for (const RulePoint& point : points)
    text += subject + QStringLiteral(": 警告：") + oneLine(point.text) + QStringLiteral(" [") + ruleDef(point.rule).nameText() +
            QStringLiteral("]\n");
  return text;
}

void noteMissingLists(const RuleLists& lists) {
  if (!lists.read()) printErr(QStringLiteral("注意：") + oneLine(lists.note()) + u'\n');
}

}  // namespace ondrevel::cli
