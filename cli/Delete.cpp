// delete: saved applications removed by key, each in its own transaction, after
// the search dialog's question (unless --yes).
#include "cli/CliDatabase.h"
#include "cli/Commands.h"
#include "cli/ItemRun.h"
#include "cli/SearchOptions.h"
#include "cli/TerminalText.h"
#include "db/Database.h"
#include "db/RegisterStore.h"
#include "platform/Errors.h"
#include "platform/Gb.h"

namespace ondrevel::cli {
namespace {

// Blanks and case don't matter, so " YES " agrees. An empty line or any other word means no, which
// is the default that [y/N] promises.
bool isYes(const QString& answer) {
  const QString a = answer.trimmed().toLower();
  return a == QStringLiteral("y") || a == QStringLiteral("yes") || a == QStringLiteral("是");
}

}  // namespace

int deleteApplications(const QStringList& args) {
  CommandLine parser;
  parser.setApplicationDescription(QStringLiteral(
      "删除已保存的申报资料，由唯一编号或与 list 相同的选择条件指定。不加 --yes 时\n"
      "在终端上询问：给出唯一编号时逐份询问，用选择条件时按符合条件的份数询问一次；\n"
      "没有可询问的终端时必须加 --yes。\n"
      "退出状态：有唯一编号找不到申报资料或删除失败时为 1。"));
  addDatabaseOption(parser);
  parser.addOption({{QStringLiteral("y"), QStringLiteral("yes")}, QStringLiteral("不询问，直接删除。")});
  addSearchOptions(parser);
  addReportOptions(parser);
  parser.addPositionalArgument(QStringLiteral("唯一编号"), QStringLiteral("已保存申报资料的唯一编号。"),
                               QStringLiteral("[唯一编号...]"));
  if (!parseCommandLine(parser, QStringLiteral("delete"), args)) return 0;
  const ApplicationChoice choice = applicationChoiceFrom(parser);
  const bool confirmed = parser.isSet(QStringLiteral("yes"));
  // Asked before the database is opened, so a run that cannot get an answer ends without touching
  // it.
  if (!confirmed && !stdinIsTerminal())
    throw UsageError{QStringLiteral("未经确认不予删除：标准输入不是终端，无法询问"
                                    "（加 --yes 可不经询问直接删除）")};
  const RunReport report = reportOptions(parser);

  auto database = openDatabase(parser, Access::ReadWrite);
  // The keys are fixed here. The count in the question and the batch below use this same list, so
  // an application saved while the question waits is not swept in.
  const QList<int> keys = choice.keysIn(*database);
  if (keys.isEmpty()) {
    if (!report.quiet) printErr(QStringLiteral("没有符合条件的申报资料\n"));
    return 0;
  }
  // A selection is confirmed once, as a whole: its count is what the user can check.
  if (!confirmed && choice.conditions) {
    printErr(QStringLiteral("是否删除符合条件的%1份申报资料？[y/N] ").arg(keys.size()));
    const std::optional<QString> answer = readStdinLine();
    // Without an answer nobody ended the question's line, so a line end is written before the next
    // message.
    if (!answer) printErr(QStringLiteral("\n"));
    if (!answer || !isYes(*answer)) {
      printErr(QStringLiteral("已保留全部%1份申报资料\n").arg(keys.size()));
      return 0;
    }
  }
  // True only when keys were given without --yes; a selection has had its one question above.
  const bool ask = !confirmed && !choice.conditions;
  RegisterStore store(*database);
  ItemRun batch(ItemRun::Progress::Hidden, report);
  batch.run(keys, [&](int key) -> ItemOutcome {
    try {
      // Loaded even with --yes, so an unknown key fails in the same way whether or not a question
      // is asked; the record also supplies the name for the question.
      const std::optional<ApplicationRecord> record = store.load(key);
      if (!record) throw OndrevelError(QStringLiteral("没有此唯一编号的申报资料"));
      if (ask) {
        const QString name = trimControlAndBlanks(record->text(FieldId::EntName));
        printErr(QStringLiteral("是否删除[%1]企业的委托生产申报资料？（唯一编号 %2）[y/N] ").arg(oneLine(name)).arg(key));
        const std::optional<QString> answer = readStdinLine();
        if (!answer) printErr(QStringLiteral("\n"));
        // A run being stopped deletes nothing more, whatever was typed: the
        // application is kept without a word, and the run ends here.
        const bool stopping = InterruptGuard::interrupted();
        if (stopping || !answer || !isYes(*answer)) {
          ItemOutcome kept(ItemOutcome::Result::Skipped, QStringLiteral("kept"),
                           stopping ? QString() : QStringLiteral("唯一编号 %1：已保留\n").arg(key),
                           ItemOutcome::Stream::Err);
          kept.key = key;
          return kept;
        }
      }
      // The application can vanish between the load and this call, for instance while the question
      // waits. A false result is then reported as a failure and not as a deletion.
      if (!store.remove(key)) throw OndrevelError(QStringLiteral("没有此唯一编号的申报资料"));
      ItemOutcome deleted(ItemOutcome::Result::Done, QStringLiteral("deleted"),
                          QStringLiteral("唯一编号 %1：已删除\n").arg(key));
      deleted.key = key;
      return deleted;
    } catch (const std::exception& error) {
      // Caught inside the item's function, so a failure becomes the outcome of this key instead of
      // an exception thrown out of the whole batch.
      return applicationFailed(key, QStringLiteral("删除失败"), messageOf(error));
    }
  });
  return batch.end([](const RunTally&) { return QStringLiteral("已中断：尚未确认的申报资料均已保留\n"); });
}

}  // namespace ondrevel::cli
