#include "cli/Console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <QByteArray>
#include <cerrno>
#include <cstdio>

#include "cli/TerminalText.h"

namespace ondrevel::cli {

// ---- Output -------------------------------------------------------------------

namespace {

void writeTo(std::FILE* stream, QByteArrayView bytes) {
  // An empty view may have no data at all, which fwrite must not be given.
  if (!bytes.isEmpty()) std::fwrite(bytes.data(), 1, size_t(bytes.size()), stream);
  std::fflush(stream);
}

}  // namespace

void printOut(const QString& text) { writeOut(TerminalCharset::current().encode(text)); }

void printUtf8(const QString& text) { writeOut(text.toUtf8()); }

void writeOut(QByteArrayView bytes) { writeTo(stdout, bytes); }

void printErr(const QString& text) { writeTo(stderr, TerminalCharset::current().encode(text)); }

bool stdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }
bool stderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

// ---- Ctrl-C -------------------------------------------------------------------

namespace {

volatile sig_atomic_t g_interrupted = 0;
struct sigaction g_previousInt;
struct sigaction g_previousTerm;
struct sigaction g_previousHangUp;

volatile sig_atomic_t g_wakeWrite = -1;

extern "C" void onInterrupt(int) {
  g_interrupted = 1;
  if (g_wakeWrite >= 0) {
    const int saved = errno;
    (void)!::write(g_wakeWrite, "!", 1);
    errno = saved;
  }
}

}  // namespace

InterruptGuard::InterruptGuard() {
  g_interrupted = 0;
  struct sigaction action = {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  // The first signal only asks the run to stop; the handler is then reset, so a
  // second one ends the process the ordinary way. Calls in progress (the
  // database's file writes) are resumed rather than failed.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(SIGINT, &action, &g_previousInt);
  sigaction(SIGTERM, &action, &g_previousTerm);
  // The terminal closed (a remote session dropped): the run may not go on
  // unattended, but the file being worked on is finished and reported first.
  sigaction(SIGHUP, &action, &g_previousHangUp);
}

InterruptGuard::~InterruptGuard() {
  sigaction(SIGINT, &g_previousInt, nullptr);
  sigaction(SIGTERM, &g_previousTerm, nullptr);
  sigaction(SIGHUP, &g_previousHangUp, nullptr);
}

bool InterruptGuard::interrupted() { return g_interrupted != 0; }

int InterruptGuard::wakeDescriptor() {
  static const int readEnd = [] {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    g_wakeWrite = ends[1];
    return ends[0];
  }();
  return readEnd;
}

std::optional<QString> readStdinLine() {
  QByteArray line;
  for (;;) {
    if (InterruptGuard::interrupted()) return std::nullopt;
    pollfd in{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&in, 1, 100);
    if (ready < 0 && errno != EINTR) return std::nullopt;
    if (ready <= 0) continue;
    char c = 0;
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      return line.isEmpty() ? std::nullopt : std::optional<QString>(TerminalCharset::current().decode(line));
    if (c == '\n') break;
    line += c;
  }
  if (line.endsWith('\r')) line.chop(1);
  return TerminalCharset::current().decode(line);
}

// ---- Progress -----------------------------------------------------------------

ProgressBar::ProgressBar(int total) : m_total(total), m_enabled(total > 1 && stderrIsTerminal()) {}

ProgressBar::~ProgressBar() { clear(); }

void ProgressBar::show(int done) {
  if (!m_enabled) return;
  constexpr int kWidth = 30;
  const int filled = m_total > 0 ? int(qint64(done) * kWidth / m_total) : kWidth;
  const int percent = m_total > 0 ? int(qint64(done) * 100 / m_total) : 100;
  printErr(QStringLiteral("\r[%1%2] %3% %4/%5")
               .arg(QString(filled, u'#'), QString(kWidth - filled, u'.'))
               .arg(percent, 3)
               .arg(done)
               .arg(m_total));
  m_drawn = true;
}

void ProgressBar::clear() {
  if (!m_drawn) return;
  printErr(QStringLiteral("\r\x1b[K"));
  m_drawn = false;
}

}  // namespace ondrevel::cli
