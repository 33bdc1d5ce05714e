// The watched inbox (`ondrevel-cli import --watch`) beside `ondrevel-cli import`
// of the same 1,000 exchange files, each into a new local database, in pairs run
// in turn (import, watch, ...). The import is timed from its start to its end, as
// a batch runs; the watch, already running, from the first file renamed into its
// folder to the last one moved to its done folder, as the office's inbox runs
// all day. Per-file cost is the time over the files. Goal: the median of the
// pairs' ratios (watch over import) <= 1.2.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <stdexcept>

#include "bench/support/BenchApplications.h"
#include "bench/support/BenchSupport.h"
#include "db/Schema.h"
#include "exchange/ExchangeFile.h"

using namespace ondrevel;

namespace {

constexpr int kFiles = 1000;

using bench::realisticApplication;

struct Files {
  QTemporaryDir dir;
  QList<QByteArray> contents;
  QStringList names;
  Files() {
    for (int i = 0; i < kFiles; ++i) {
      contents << exchangeFileBytes(realisticApplication(i));
      names << QStringLiteral("f%1.xml").arg(i, 4, 10, QLatin1Char('0'));
    }
  }
};

Files& files() {
  static Files f;
  return f;
}

// A round's own folder: a new database, and the files written whole into `stage`
// (neither timed).
struct Round {
  QString folder;
  QString database;
  explicit Round(int number) {
    folder = files().dir.filePath(QStringLiteral("round%1").arg(number));
    QDir().mkpath(folder + QStringLiteral("/stage"));
    database = folder + QStringLiteral("/t.db");
    createLocalDatabase(database);
    for (int i = 0; i < kFiles; ++i) {
      QFile file(folder + QStringLiteral("/stage/") + files().names[i]);
      if (!file.open(QIODevice::WriteOnly) || file.write(files().contents[i]) != files().contents[i].size())
        throw std::runtime_error("cannot write the files");
    }
  }
};

double importBatch(const Round& round) {
  QStringList arguments{"import", "--db", round.database};
  for (const QString& name : files().names) arguments << round.folder + QStringLiteral("/stage/") + name;
  const bench::ChildRun run = bench::runChild(QStringLiteral(ONDREVEL_CLI_PROGRAM), arguments);
  if (!run.ok) throw std::runtime_error("ondrevel-cli import failed");
  return run.ms;
}

// The watch over `in`, started and ready; the files renamed in; timed until the
// done folder has them all (told by the kernel, as the watch itself is).
double watchBatch(const Round& round) {
  const QString in = round.folder + QStringLiteral("/in");
  const QString done = round.folder + QStringLiteral("/done");
  QDir().mkpath(in);
  QDir().mkpath(done);
  const int notify = inotify_init1(IN_CLOEXEC);
  if (notify < 0 || inotify_add_watch(notify, QFile::encodeName(done).constData(), IN_MOVED_TO | IN_CREATE) < 0)
    throw std::runtime_error("cannot watch the done folder");
  QProcess watch;
  watch.setProcessChannelMode(QProcess::SeparateChannels);
  watch.setReadChannel(QProcess::StandardError);
  // Its lines, as the import's, go where nobody waits on them.
  watch.setStandardOutputFile(QProcess::nullDevice());
  watch.start(QStringLiteral(ONDREVEL_CLI_PROGRAM),
              {"import", "--db", round.database, "--watch", in, "--done", done, "--rejected",
               round.folder + QStringLiteral("/rejected"), "--settle", "0"});
  // Ready once it says it watches (on stderr).
  const auto stop = [&] {
    ::kill(pid_t(watch.processId()), SIGTERM);
    watch.waitForFinished(30000);
  };
  if (!watch.waitForStarted(30000) || !watch.waitForReadyRead(30000)) {
    stop();
    throw std::runtime_error("the watch did not start");
  }
  QElapsedTimer timer;
  timer.start();
  for (const QString& name : files().names)
    if (::rename(QFile::encodeName(round.folder + QStringLiteral("/stage/") + name).constData(),
                 QFile::encodeName(in + u'/' + name).constData()) != 0)
      throw std::runtime_error("cannot rename a file into the inbox");
  int arrived = 0;
  alignas(inotify_event) char buffer[64 * 1024];
  while (arrived < kFiles) {
    pollfd fd{notify, POLLIN, 0};
    if (::poll(&fd, 1, 60000) <= 0) {
      stop();
      throw std::runtime_error("the watch did not put every file aside");
    }
    const ssize_t n = ::read(notify, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += ssize_t(sizeof(inotify_event) + event->len);
      if (event->len && event->name[0] != '.') ++arrived;
    }
  }
  const double ms = bench::msSince(timer);
  ::close(notify);
  stop();
  if (QDir(done).entryList(QDir::Files).size() != kFiles) throw std::runtime_error("files missing in done");
  return ms;
}

void BM_WatchedImportBesideImport(benchmark::State& state) {
  std::vector<double> imported, watched, ratios;
  int round = 0;
  try {
    for (auto _ : state) {
      state.PauseTiming();
      const Round forImport(++round);
      const Round forWatch(++round);
      state.ResumeTiming();
      const double i = importBatch(forImport);
      const double w = watchBatch(forWatch);
      state.SetIterationTime(w / 1000.0);
      imported.push_back(i);
      watched.push_back(w);
      ratios.push_back(w / i);
      QDir(forImport.folder).removeRecursively();
      QDir(forWatch.folder).removeRecursively();
    }
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  state.counters["import_us_per_file"] = bench::median(imported) * 1000.0 / kFiles;
  state.counters["watch_us_per_file"] = bench::median(watched) * 1000.0 / kFiles;
  state.counters["ratio"] = bench::median(ratios);
  state.counters["goal"] = 1.2;
}

}  // namespace

BENCHMARK(BM_WatchedImportBesideImport)
    ->Iterations(bench::pairCount(5, 1))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return runBenchmarks(argc, argv); }
