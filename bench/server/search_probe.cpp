// The program's search dialog on a server, for bench_server: shown once (its first
// search), then 查询 clicked `clicks` times, each timed from the click to the grid
// painted; then the grid scrolled to its last row and painted. Prints the median
// click in ms, the scroll's ms, the rows then listed and the peak memory (MiB)
// before the scroll, on one line.
//   search_probe host port user database clicks [from-number to-number]
// The password comes from ONDREVEL_DB_PASSWORD, as the program takes it.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/Searchreg.h"
#include "controls/Digiedit.h"
#include "db/Database.h"
#include "db/SearchResultModel.h"

using namespace ondrevel;

namespace {

// The process's peak resident memory so far (VmHWM), in MiB.
double peakMiB() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  double kib = -1;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmHWM: %lf kB", &kib) == 1) break;
  std::fclose(status);
  return kib / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc < 6) return 2;
  ConnectionSettings settings;
  settings.engine = DbEngine::PostgreSql;
  settings.host = QString::fromLocal8Bit(argv[1]);
  settings.port = QString::fromLocal8Bit(argv[2]).toInt();
  settings.user = QString::fromLocal8Bit(argv[3]);
  settings.database = QString::fromLocal8Bit(argv[4]);
  const int clicks = std::max(1, QString::fromLocal8Bit(argv[5]).toInt());
  try {
    std::unique_ptr<Database> database = Database::open(settings);
    TfrmSearchReg dialog(*database);
    dialog.show();
    QCoreApplication::processEvents();
    if (argc >= 8) {
      dialog.edtBegSerialNumber->setText(QString::fromLocal8Bit(argv[6]));
      dialog.edtEndSerialNumber->setText(QString::fromLocal8Bit(argv[7]));
    }
    std::vector<double> ms;
    for (int i = 0; i < clicks; ++i) {
      QElapsedTimer timer;
      timer.start();
      dialog.btnSearch->click();
      dialog.DBGrid->viewport()->repaint();
      ms.push_back(double(timer.nsecsElapsed()) / 1e6);
      if (dialog.Query->rowCount() == 0) return 3;
    }
    const double painted = peakMiB();
    QElapsedTimer timer;
    timer.start();
    dialog.DBGrid->scrollToBottom();
    QCoreApplication::processEvents();
    dialog.DBGrid->scrollToBottom();
    dialog.DBGrid->viewport()->repaint();
    const double scrolled = double(timer.nsecsElapsed()) / 1e6;
    std::sort(ms.begin(), ms.end());
    std::printf("%.3f %.3f %d %.1f\n", ms[ms.size() / 2], scrolled, dialog.Query->rowCount(), painted);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
