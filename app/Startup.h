#pragma once
#include <chrono>
#include <functional>
#include <QString>

class QApplication;

namespace ondrevel {

struct StartupOptions {
  // The pause after the gauge reaches 100%, before the splash goes.
  std::chrono::milliseconds pause{500};
  // Called after each step with its name ("splash", "title", "dm", "main",
  // "search", "pause", "splash-gone", "loop"), so the order can be observed.
  std::function<void(const char* step)> onStep;
  // An exchange file named on the command line: imported once the window shows.
  QString importFile;
};

// Everything the application object needs before the first window: Qt's own
// Chinese texts (确定, 取消, 是, 否), the windows' style, the font names the
// forms use and the default font (宋体, 12 pixels).
void initialiseApplication(QApplication& app);

// The program's start-up sequence behind the splash window, then the message
// loop. Returns the exit status: 0, or -1 when the database could not be opened.
int runStartup(QApplication& app, const StartupOptions& options = {});

}  // namespace ondrevel
