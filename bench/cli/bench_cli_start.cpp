// How the companion starts for every subcommand but print: `ondrevel-cli --help`
// and `ondrevel-cli list` on an empty database, each beside a program that links
// QtCore and QtSql only and does the same work (bare_core_sql), as processes
// started in turn (bare, companion, bare, companion ...). Goal: the median of the
// pairs' ratios <= 1.3. Counters: median times, the ratio, and the shared
// libraries each loads (from the dynamic loader's own account).
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "db/Schema.h"

namespace {

using ondrevel::bench::runPairs;
using ondrevel::bench::msSince;

struct Place {
  QTemporaryDir dir;
  QString database = dir.filePath(QStringLiteral("empty.db"));
  Place() { ondrevel::createLocalDatabase(database); }
};

Place& place() {
  static Place p;
  return p;
}

double run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment = {}) {
  QProcess process;
  process.setWorkingDirectory(place().dir.path());
  if (!environment.isEmpty()) process.setProcessEnvironment(environment);
  QElapsedTimer timer;
  timer.start();
  process.start(program, arguments);
  if (!process.waitForFinished(30000) || process.exitCode() != 0) qFatal("%s failed", qPrintable(program));
  return msSince(timer);
}

// The shared objects the dynamic loader loads for one run.
int librariesLoaded(const QString& program, const QStringList& arguments) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
  QProcess process;
  process.setWorkingDirectory(place().dir.path());
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  process.waitForFinished(30000);
  return int(QString::fromLocal8Bit(process.readAllStandardError()).count(QStringLiteral("calling init:")));
}

void pairs(benchmark::State& state, const QStringList& companionArguments, const QStringList& bareArguments) {
  const QString companion = QStringLiteral(ONDREVEL_CLI_PROGRAM);
  const QString bare = QStringLiteral(ONDREVEL_BARE_PROGRAM);
  run(bare, bareArguments);  // the file cache warm for both
  run(companion, companionArguments);
  runPairs(state, [&] { run(companion, companionArguments); }, [&] { run(bare, bareArguments); }, 1.3);
  state.counters["bare_libs"] = librariesLoaded(bare, bareArguments);
  state.counters["cli_libs"] = librariesLoaded(companion, companionArguments);
}

void BM_HelpBesideBareQtCoreSql(benchmark::State& state) {
  pairs(state, {QStringLiteral("--help")}, {QStringLiteral("--help")});
}

void BM_ListEmptyBesideBareQtCoreSql(benchmark::State& state) {
  pairs(state, {QStringLiteral("list"), QStringLiteral("--db"), place().database},
        {QStringLiteral("list"), place().database});
}

BENCHMARK(BM_HelpBesideBareQtCoreSql)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ondrevel::bench::pairCount(40, 5));
BENCHMARK(BM_ListEmptyBesideBareQtCoreSql)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(ondrevel::bench::pairCount(40, 5));

}  // namespace

int main(int argc, char** argv) { return runBenchmarks(argc, argv); }
