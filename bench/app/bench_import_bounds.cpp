// How long an exchange file can keep a user waiting: every file of the tables in
// tests/exchange/ExchangeTables.h (hostile shapes up to and past the size limit,
// the longest values a file within the limit can carry, every encoding) answered
// by the window's Import (parse, then the window cleared and filled and its page
// painted, on the page that holds the long memos) and by `ondrevel-cli check` and
// `ondrevel-cli import` (each its own process, as users start them), beside
// reading the same bytes and decoding them from GB18030 with Qt alone (the least
// any reader must do). Goal: every file answered, read or refused, in under 2 s on
// each path. The paths run interleaved in rounds; the table gives, per file, the
// median and the slowest of the rounds, and the ratio of the medians to the bare
// read. Besides the import itself, the window's column "pages" is the slowest
// switch to one of its three field pages after the import (each page laid out and
// painted with the imported values).
//   build/bench/bin/bench_import_bounds [ROUNDS]          the tables and the costliest
//                                                        shapes at the size limit (5 rounds)
//   build/bench/bin/bench_import_bounds --sizes 1,4,16 [ROUNDS]
//                                                        only the costliest shapes, at
//                                                        each size in MB (beyond the limit
//                                                        they are refused by their size)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStringDecoder>
#include <QTabWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

#include "app/Main.h"
#include "platform/ErrorBox.h"
#include "platform/Fonts.h"
#include "platform/Style.h"
#include "tests/app/MainTestSupport.h"
#include "tests/exchange/ExchangeTables.h"

using namespace ondrevel;
using namespace ondrevel::testing;

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double timed(const std::function<void()>& work) {
  QElapsedTimer clock;
  clock.start();
  work();
  return double(clock.nsecsElapsed()) / 1e6;
}

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  QDir().mkpath(home.filePath(QStringLiteral("runtime")));
  QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("runtime")).toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
  if (qEnvironmentVariableIsEmpty("ONDREVEL_PROGRAM_DIR")) qputenv("ONDREVEL_PROGRAM_DIR", ONDREVEL_PROGRAM_DIR);
  GuardedApplication app(argc, argv);
  applyProgramStyle();
  installFontSubstitutions();
  QStringList args = app.arguments().mid(1);
  QList<TableFile> table;
  if (args.size() >= 2 && args[0] == QStringLiteral("--sizes")) {
    for (const QString& mb : args[1].split(u','))
      table += costliestShapes(qsizetype(mb.toDouble() * 1024 * 1024));
    args = args.mid(2);
  } else {
    table = boundedShapes() + longValues() + characterFiles() + encodingFiles() +
            costliestShapes(kMaxExchangeFileSize);
  }
  const int rounds = args.isEmpty() ? 5 : std::max(1, args[0].toInt());
  QTemporaryDir files;
  for (const TableFile& file : table) {
    QFile out(files.filePath(file.name));
    if (!out.open(QIODevice::WriteOnly) || out.write(file.bytes) != file.bytes.size()) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(file.name));
      return 1;
    }
  }

  ProgramEnvironment environment;
  FakeMessages messages;
  FakeFileChooser chooser;
  TfrmMain window;
  frmMain = &window;
  window.show();
  window.sptabRegister->setCurrentIndex(1);  // the application page and its long memos
  QApplication::processEvents();

  const QString cli = builtProgramFolder() + QStringLiteral("ondrevel-cli");
  const QString database = environment.folder() + QStringLiteral("/dbs/EntDBS.db");
  const auto runCli = [&](const QStringList& args) {
    QProcess process;
    process.setWorkingDirectory(files.path());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(cli, args);
    process.waitForFinished(-1);
  };

  enum Path { Bare, Window, Pages, Check, Import, PathCount };
  const char* const names[] = {"bare read", "window", "pages", "check", "import"};
  std::map<QString, std::array<std::vector<double>, PathCount>> times;
  for (int round = 0; round < rounds; ++round) {
    for (const TableFile& file : table) {
      const QString path = files.filePath(file.name);
      auto& t = times[file.name];
      const auto bare = [&] {
        t[Bare].push_back(timed([&] { QStringDecoder("GB18030").decode(readAll(path)); }));
      };
      bare();
      t[Window].push_back(timed([&] {
        chooser.answers = {path};
        window.btnLoad->click();
        QApplication::processEvents();
        window.sptabRegister->currentWidget()->repaint();
      }));
      double slowestPage = 0;
      for (const int page : {0, 2, 1}) {
        slowestPage = std::max(slowestPage, timed([&] {
          window.sptabRegister->setCurrentIndex(page);
          QApplication::processEvents();
          window.sptabRegister->currentWidget()->repaint();
        }));
      }
      t[Pages].push_back(slowestPage);
      bare();
      t[Check].push_back(timed([&] { runCli({"check", file.name}); }));
      bare();
      t[Import].push_back(timed([&] { runCli({"import", "--db", database, file.name}); }));
      std::fprintf(stderr, "round %d %s: window %.0f, pages %.0f, check %.0f, import %.0f ms\n", round + 1,
                   qPrintable(file.name), t[Window].back(), t[Pages].back(), t[Check].back(), t[Import].back());
    }
  }

  std::printf("%-40s %9s %-10s", "file", "bytes", "import says");
  for (int p = 0; p < PathCount; ++p) std::printf(" | %-9s med   max", names[p]);
  std::printf(" | ratio window/check/import to bare\n");
  double slowest = 0;
  QString slowestWhere;
  for (const TableFile& file : table) {
    const auto& t = times[file.name];
    std::printf("%-40s %9lld %-10s", qPrintable(file.name), (long long)file.bytes.size(),
                file.status == ParseStatus::Ok ? "read" : "refused");
    for (int p = 0; p < PathCount; ++p) {
      const double worst = *std::max_element(t[p].begin(), t[p].end());
      std::printf(" | %9.1f %7.1f", median(t[p]), worst);
      if (p != Bare && worst > slowest) {
        slowest = worst;
        slowestWhere = QStringLiteral("%1 (%2)").arg(file.name, QString::fromLatin1(names[p]));
      }
    }
    const double bare = std::max(median(t[Bare]), 0.001);
    std::printf(" | %.0f / %.0f / %.0f\n", median(t[Window]) / bare, median(t[Check]) / bare,
                median(t[Import]) / bare);
  }
  std::printf("slowest answer of %d rounds: %.0f ms, %s (goal: under 2000 ms)\n", rounds, slowest,
              qPrintable(slowestWhere));
  frmMain = nullptr;
  return slowest < 2000 ? 0 : 1;
}
