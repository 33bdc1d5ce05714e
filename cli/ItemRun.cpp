#include "cli/ItemRun.h"

#include "cli/TerminalText.h"

namespace ondrevel::cli {

ItemOutcome applicationFailed(int key, const QString& failed, const QString& reason) {
  ItemOutcome outcome(ItemOutcome::Result::Failed, QStringLiteral("failed"),
                      QStringLiteral("唯一编号 %1：%2：%3\n").arg(key).arg(failed, oneLine(reason)),
                      ItemOutcome::Stream::Err);
  outcome.key = key;
  outcome.reason = reason;
  return outcome;
}

ItemRun::ItemRun(Progress progress) : m_progressWanted(progress) {}

void ItemRun::begin(qsizetype total) {
  m_tally = RunTally();
  m_tally.total = total;
  if (m_progressWanted == Progress::Bar) m_progress.emplace(int(total));
}

bool ItemRun::mayGoOn() {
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
  if (!outcome.lines.isEmpty()) (outcome.stream == ItemOutcome::Stream::Err ? printErr : printOut)(outcome.lines);
  if (!outcome.warnings.isEmpty()) printErr(outcome.warnings);
  if (!outcome.stopsRun) return true;
  m_tally.stopped = m_tally.reached < m_tally.total;
  return false;
}

const RunTally& ItemRun::finish() {
  if (m_progress) m_progress->clear();
  return m_tally;
}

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
