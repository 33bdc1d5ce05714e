#pragma once
// One run of a subcommand over the items it was given (files or keys), the same for
// every subcommand that takes several: each item is worked on in turn and what
// became of it is reported; a Ctrl-C, SIGTERM or SIGHUP is seen between items (the
// item being worked on is finished first); a progress bar shows on a terminal; an
// item after which nothing more can be done (the server out of reach, no office)
// ends the run; and the run ends with its last line and exit status.
//
// A command says what became of each item in an ItemOutcome and leaves writing it
// to the run, so that how outcomes are shown is decided in one place.
#include <QList>
#include <QString>
#include <algorithm>
#include <functional>
#include <optional>

#include "cli/Console.h"
#include "db/SubmissionKeys.h"

namespace ondrevel::cli {

class CommandLine;

// Exit statuses beyond 0 (success), 1 (a failure) and 2 (a usage error).
inline constexpr int kExitInterrupted = 130;  // as a shell reports a Ctrl-C

// What became of one item.
struct ItemOutcome {
  enum class Result {
    Done,     // what was asked for was done
    Skipped,  // nothing was done, and rightly so (imported before, kept by the user)
    Failed,   // counts against the run's exit status
  };
  enum class Stream { Out, Err };

  ItemOutcome(Result result, QString what, QString lines = {}, Stream stream = Stream::Out)
      : result(result), what(std::move(what)), lines(std::move(lines)), stream(stream) {}

  Result result;
  // What became of it in one word for scripts, kept the same from version to
  // version: "imported", "already-imported", "refused", "not-saved", "exported",
  // "deleted", "kept", "printed", "failed", "passed", "warnings", "errors", "missing".
  QString what;
  // What the terminal shows of it: whole lines (none when empty), on stdout, or on
  // stderr when they tell of a problem.
  QString lines;
  Stream stream;
  // Whole lines that warn about it (done, but not quite as hoped), on stderr after
  // its lines.
  QString warnings;
  // The application it concerns (the key given, or the one an import made or found).
  std::optional<int> key;
  // The file it concerns (the file given, or the one written).
  QString file;
  // Why it failed or was skipped, as the system gave it.
  QString reason;
  // Nothing more can be done in this run: the items left are not worked on.
  bool stopsRun = false;

  // An import only: the saved applications this one may be a resubmission of
  // (the latest of them), and how many there are.
  QList<EarlierSubmission> resubmissionOf;
  int resubmissionCount = 0;
  // A watched import only: where the file was put once done with (empty: it stays).
  QString movedTo;
};

// How a run shows what became of its items: a line each for a person (with
// `quiet` only the failures), or with `json` one JSON object a line on stdout for
// a script (with `quiet` only those of failures), whose members are always the
// same: "file", "key", "outcome", "ok", "reason", "warnings", and for an import
// also "resubmissionOf", "resubmissionCount" and "movedTo".
struct RunReport {
  bool json = false;
  bool quiet = false;
  bool importMembers = false;
};

// The --json and --quiet options of a command that runs over files or keys.
void addReportOptions(CommandLine& parser);
RunReport reportOptions(const CommandLine& parser);

// A saved application the command could not do as asked: the line
// "唯一编号 N：<failed>：<reason>" on stderr ("导出不成功", "删除失败" ...).
ItemOutcome applicationFailed(int key, const QString& failed, const QString& reason);

// How far a run got.
struct RunTally {
  qsizetype total = 0;    // items given
  qsizetype reached = 0;  // items worked on
  qsizetype done = 0;
  qsizetype skipped = 0;
  qsizetype failed = 0;
  bool stopped = false;  // an item ended the run with items left
  qsizetype left() const { return total - reached; }
};

// The last line of a run, on stderr with its line end; none when empty.
using LastLine = std::function<QString(const RunTally&)>;

class ItemRun {
 public:
  enum class Progress { Hidden, Bar };
  // From here on a signal only asks the run to stop (see InterruptGuard).
  explicit ItemRun(Progress progress = Progress::Hidden, RunReport report = {});
  ItemRun(const ItemRun&) = delete;
  ItemRun& operator=(const ItemRun&) = delete;

  // Works on each of `items` in turn: `work(item)` gives its ItemOutcome, and throws
  // only what ends the whole command.
  template <typename Item, typename Work>
  const RunTally& run(const QList<Item>& items, Work&& work) {
    begin(items.size());
    for (const Item& item : items)
      if (!mayGoOn() || !report(work(item))) break;
    return finish();
  }

  // The same for items read as the run goes (rows of one statement): `nextItem()`
  // gives each in turn (nothing after the last), and `countLeft()`, asked only when
  // the run ends before the last, how many it did not give.
  template <typename Item, typename Next, typename Work, typename CountLeft>
  const RunTally& runEach(Next&& nextItem, Work&& work, CountLeft&& countLeft) {
    begin(0);
    bool early = false;
    bool stoppedByItem = false;
    for (;;) {
      if (!mayGoOn()) {
        early = true;
        break;
      }
      std::optional<Item> item = nextItem();
      if (!item) break;
      ++m_tally.total;
      if (!report(work(*item))) {
        early = stoppedByItem = true;
        break;
      }
    }
    if (early) m_tally.total += std::max<qsizetype>(0, countLeft());
    if (stoppedByItem) m_tally.stopped = m_tally.reached < m_tally.total;
    return finish();
  }

  // Writes the last line for how the run ended and gives the exit status: after a
  // signal (whenever it came) `interrupted` and 130; when an item stopped the run
  // `stopped` and 1; when any item failed `failed` and 1; otherwise 0.
  int end(const LastLine& interrupted, const LastLine& stopped = {}, const LastLine& failed = {}) const;

  // For a run whose items come one by one as they arrive (a watched folder):
  // counts and shows one more; false when it stops the run.
  bool reportOne(const ItemOutcome& outcome);
  const RunTally& tally() const { return m_tally; }

 private:
  void begin(qsizetype total);
  // Whether the next item is to be worked on; shows the progress so far.
  bool mayGoOn();
  // Counts and shows an item's outcome; false when it stops the run.
  bool report(const ItemOutcome& outcome);
  const RunTally& finish();

  InterruptGuard m_interrupt;
  Progress m_progressWanted;
  RunReport m_report;
  std::optional<ProgressBar> m_progress;
  RunTally m_tally;
};

}  // namespace ondrevel::cli
