#pragma once
// The companion's standard streams and signals: what it writes on stdout and
// stderr, what a person types at it, Ctrl-C between items, and a progress bar.
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace ondrevel::cli {

// Messages, tables and tab-separated text, in the terminal's character set.
void printOut(const QString& text);  // stdout
void printErr(const QString& text);  // stderr
// JSON, which is UTF-8 whatever the terminal's character set.
void printUtf8(const QString& text);  // stdout
void writeOut(QByteArrayView bytes);  // stdout as it is

bool stdinIsTerminal();
bool stderrIsTerminal();

// While one of these lives, the first Ctrl-C (SIGINT), SIGTERM or SIGHUP only sets a flag,
// so the item being worked on (one file, one transaction) is finished and the run
// stops before the next one; a second signal ends the process at once.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
  static bool interrupted();
  // A descriptor that becomes readable when the signal comes, for a run that waits
  // in poll() for something else (the watched folder's events); -1 when no pipe
  // can be had. Made on first use, for the life of the process.
  static int wakeDescriptor();
};

// Reads one line from stdin (without its line end); nothing at end of input or
// when interrupted. Waits in short steps so that a Ctrl-C is seen at once.
std::optional<QString> readStdinLine();

// A progress bar on stderr, drawn only when stderr is a terminal.
class ProgressBar {
 public:
  explicit ProgressBar(int total);
  ~ProgressBar();
  void show(int done);
  // Erases the bar so that a line can be printed; the next show() draws it again.
  void clear();

 private:
  int m_total;
  bool m_enabled;
  bool m_drawn = false;
};

}  // namespace ondrevel::cli
