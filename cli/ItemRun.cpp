/*
 * Keeps the count of a run over several items, shows each outcome as it comes and turns the count
 * into an exit status. The loops in the header call begin(), then mayGoOn() before an item and
 * report() after it, and finish() at the end; end() is called last, since it reads the tally they
 * leave behind. report() and reportOne() return false when the outcome stops the run. Counting
 * happens whether or not an outcome is shown, so quiet changes what is written but not the exit
 * status.
 */
#include "cli/ItemRun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli/CommandLine.h"
#include "cli/TerminalText.h"
#include "platform/NativeFileName.h"

namespace ondrevel::cli {
namespace {

// Empty text becomes JSON null rather than "", so a script tests one value for "nothing to tell".
QJsonValue textOrNull(const QString& text) { return text.isEmpty() ? QJsonValue() : QJsonValue(text); }

// One outcome as one line of JSON, every member there whether it has a value or not.
QString jsonLine(const ItemOutcome& outcome, bool importMembers) {
  QJsonArray warnings;
  // Warnings are whole lines, so the split would leave an empty last part: "a\nb\n" gives two
  // members, not three.
  for (const QString& line : outcome.warnings.split(u'\n', Qt::SkipEmptyParts)) warnings.append(line);
  QJsonObject object{
      {QStringLiteral("file"), textOrNull(outcome.file.isEmpty() ? QString() : shownFileName(outcome.file))},
      {QStringLiteral("key"), outcome.key ? QJsonValue(*outcome.key) : QJsonValue()},
      {QStringLiteral("outcome"), outcome.what},
      {QStringLiteral("ok"), outcome.result != ItemOutcome::Result::Failed},
      {QStringLiteral("reason"), textOrNull(outcome.reason)},
      {QStringLiteral("warnings"), warnings},
  };
  if (importMembers) {
    QJsonArray earlier;
    for (const EarlierSubmission& e : outcome.resubmissionOf) {
      QJsonArray same;
      for (const QString& name : e.sharedFields()) same.append(name);
      earlier.append(QJsonObject{{QStringLiteral("key"), e.serialNo}, {QStringLiteral("same"), same}});
    }
    object.insert(QStringLiteral("resubmissionOf"), earlier);
    object.insert(QStringLiteral("resubmissionCount"), outcome.resubmissionCount);
    object.insert(QStringLiteral("movedTo"), textOrNull(outcome.movedTo.isEmpty() ? QString() : shownFileName(outcome.movedTo)));
  }
  return jsonText(QJsonDocument(object), QJsonDocument::Compact) + u'\n';
}

}  // namespace

void addReportOptions(CommandLine& parser) {
  parser.addOption({QStringLiteral("json"),
                    QStringLiteral("每完成一项，在标准输出上输出一行JSON对象（UTF-8），形式见 README。")});
  parser.addOption({{QStringLiteral("q"), QStringLiteral("quiet")}, QStringLiteral("只报告不成功的项。")});
}

RunReport reportOptions(const CommandLine& parser) {
  RunReport report;
  report.json = parser.isSet(QStringLiteral("json"));
  report.quiet = parser.isSet(QStringLiteral("quiet"));
  return report;
}

// The line on the terminal gets the reason through oneLine(), while outcome.reason keeps it as
// given, for the JSON member. The last two texts go in with a single arg() call, so a "%2" or "%3"
// inside them is not taken for a place marker.
ItemOutcome applicationFailed(int key, const QString& failed, const QString& reason) {
  ItemOutcome outcome(ItemOutcome::Result::Failed, QStringLiteral("failed"),
                      QStringLiteral("唯一编号 %1：%2：%3\n").arg(key).arg(failed, oneLine(reason)),
                      ItemOutcome::Stream::Err);
  outcome.key = key;
  outcome.reason = reason;
  return outcome;
}

ItemRun::ItemRun(Progress progress, RunReport report) : m_progressWanted(progress), m_report(report) {}

void ItemRun::begin(qsizetype total) {
  // Starts from zero, so a second run on the same object does not add to the first one's counts.
  m_tally = RunTally();
  m_tally.total = total;
  if (m_progressWanted == Progress::Bar && !m_report.quiet) m_progress.emplace(int(total));
}

bool ItemRun::mayGoOn() {
  // Asked before the bar is drawn, so that an interrupted run does not put it back on the screen.
  if (InterruptGuard::interrupted()) return false;
  if (m_progress) m_progress->show(int(m_tally.reached));
  return true;
}

bool ItemRun::report(const ItemOutcome& outcome) {
  ++m_tally.reached;
  switch (outcome.result) {
    case ItemOutcome::Result::Done: ++m_tally.done; break;
    case ItemOutcome::Result::Skipped: ++m_tally.skipped; break;
    case ItemOutcome::Result::Failed: ++m_tally.failed; break;
  }
  // The bar is erased for the item's lines and drawn again before the next item.
  if (m_progress) m_progress->clear();
  const bool failed = outcome.result == ItemOutcome::Result::Failed;
  const bool shown = failed || !m_report.quiet;
  if (m_report.json) {
    if (shown) printUtf8(jsonLine(outcome, m_report.importMembers));
    // A failure is told on stderr as well, where a person or a log reads it.
    if (failed && outcome.stream == ItemOutcome::Stream::Err && !outcome.lines.isEmpty()) printErr(outcome.lines);
  } else if (shown && !outcome.lines.isEmpty()) {
    (outcome.stream == ItemOutcome::Stream::Err ? printErr : printOut)(outcome.lines);
  }
  // Warnings go to stderr with json too, besides being in the object; quiet drops them here even
  // for a failed item.
  if (!outcome.warnings.isEmpty() && !m_report.quiet) printErr(outcome.warnings);
  if (!outcome.stopsRun) return true;
  // Stopping at the last item leaves nothing undone: with 5 items, a stop at the third gives 3 < 5
  // and sets the flag, one at the fifth does not. runEach() counts items as they come, so it sets
  // the flag again once it knows how many were left.
  m_tally.stopped = m_tally.reached < m_tally.total;
  return false;
}

bool ItemRun::reportOne(const ItemOutcome& outcome) {
  // The total grows ahead of report()'s own count, so in a run fed only this way the two stay
  // equal and m_tally.stopped stays false; end() then goes by the failures.
  ++m_tally.total;
  return report(outcome);
}

const RunTally& ItemRun::finish() {
  if (m_progress) m_progress->clear();
  return m_tally;
}

// The first case that holds decides: a signal outranks a stop, and a stop outranks failures. If
// the third of 5 items fails and stops the run, only the stopped line is written, not the failed
// one as well. Skipped items alone give 0.
int ItemRun::end(const LastLine& interrupted, const LastLine& stopped, const LastLine& failed) const {
  const auto write = [this](const LastLine& line) {
    if (line) printErr(line(m_tally));
  };
  // A signal that came during the last item, or after it, still ends the run as
  // a signal does.
  if (InterruptGuard::interrupted()) {
    write(interrupted);
    return kExitInterrupted;
  }
  if (m_tally.stopped) {
    write(stopped);
    return 1;
  }
  if (m_tally.failed > 0) {
    write(failed);
    return 1;
  }
  return 0;
}

}  // namespace ondrevel::cli
