// Starts the program the way a user starts it and reports, on its standard output,
// the moment the main window has been shown and painted, with the process's peak
// memory so far; then leaves at once (the closing is not what is measured).
//   startup_probe main <program folder>  the program's start-up, without its pause
// (The baseline beside it is a separate program: startup_bare.)
// With ONDREVEL_PROBE_TRACE set, the time of every start-up step goes to stderr.
#include <sys/resource.h>

#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/Main.h"
#include "app/Startup.h"
#include "platform/ErrorBox.h"
#include "platform/ProgramFolder.h"

namespace {

QElapsedTimer& probeClock() {
  static QElapsedTimer timer;
  return timer;
}

void reportShown() {
  if (qEnvironmentVariableIsSet("ONDREVEL_PROBE_TRACE"))
    std::fprintf(stderr, "%-12s %6.1f ms\n", "shown", probeClock().nsecsElapsed() / 1e6);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("shown %ld\n", usage.ru_maxrss);
  std::fflush(stdout);
  std::_Exit(0);
}

// The first exposure paints the window; the report follows right after it.
class ShownWatcher : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed())
      QTimer::singleShot(0, [] { reportShown(); });
    return false;
  }
};

void watch(QWidget* window) {
  window->winId();  // makes the native window, so there is one to watch
  window->windowHandle()->installEventFilter(new ShownWatcher(window));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  probeClock().start();
  ondrevel::GuardedApplication app(argc, argv);
  if (qEnvironmentVariableIsSet("ONDREVEL_PROBE_TRACE"))
    std::fprintf(stderr, "%-12s %6.1f ms\n", "application", probeClock().nsecsElapsed() / 1e6);
  QCoreApplication::setApplicationName(QStringLiteral("ondrevel"));
  if (argc < 3 || std::strcmp(argv[1], "main") != 0) return 2;
  ondrevel::setProgramFolderOverride(QString::fromLocal8Bit(argv[2]));
  ondrevel::StartupOptions options;
  options.pause = std::chrono::milliseconds(0);
  static const bool trace = qEnvironmentVariableIsSet("ONDREVEL_PROBE_TRACE");
  options.onStep = [](const char* step) {
    if (trace) std::fprintf(stderr, "%-12s %6.1f ms\n", step, probeClock().nsecsElapsed() / 1e6);
    if (std::strcmp(step, "splash-gone") == 0 && frmMain) watch(frmMain);
  };
  return ondrevel::runStartup(app, options);
}
