// Start-up of the program until its main window is shown (the splash's 500 ms
// pause taken out), beside a separate minimal Qt Widgets program (startup_bare:
// Qt only, nothing of the program) that shows a window with one Chinese label.
// Each is its own process, timed from its start to its window's first painting,
// run in pairs in turn (bare, program, bare, program ...). Goal: the program at
// most 1.5x the bare window, as the median of the pairs' ratios.
// Counters: ratio and goal, both sides' median times, each side's peak memory.
// BENCH_QUICK=1 runs fewer pairs.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include "bench/app/BenchInstallation.h"

namespace {

struct Run {
  double ms = 0;
  long peakKb = 0;
};

BenchInstallation& installation() {
  static BenchInstallation i;
  return i;
}

Run start(const QString& program, const QStringList& arguments) {
  QProcess probe;
  probe.setProcessEnvironment(installation().environment);
  probe.setWorkingDirectory(installation().dir.path());
  probe.setProcessChannelMode(QProcess::SeparateChannels);
  QElapsedTimer clock;
  clock.start();
  probe.start(program, arguments);
  Run run;
  QByteArray line;
  while (!line.contains('\n') && probe.waitForReadyRead(30000)) line += probe.readAllStandardOutput();
  run.ms = double(clock.nsecsElapsed()) / 1e6;
  probe.waitForFinished(30000);
  if (!line.startsWith("shown ")) {
    qFatal("the probe did not show its window: %s %s", line.constData(), probe.readAllStandardError().constData());
  }
  run.peakKb = line.mid(6).trimmed().toLong();
  if (qEnvironmentVariableIsSet("ONDREVEL_PROBE_TRACE")) std::fputs(probe.readAllStandardError().constData(), stderr);
  return run;
}

Run startBare() { return start(QStringLiteral(ONDREVEL_STARTUP_BARE), {}); }
Run startProgram() {
  return start(QStringLiteral(ONDREVEL_STARTUP_PROBE), {QStringLiteral("main"), installation().dir.path() + u'/'});
}

void BM_StartupToMainWindowShown(benchmark::State& state) {
  std::vector<double> bare, main, ratios;
  long barePeak = 0, mainPeak = 0;
  startBare();  // warm the file cache for both
  startProgram();
  for (auto _ : state) {
    const Run b = startBare();
    const Run m = startProgram();
    state.SetIterationTime(m.ms / 1000.0);
    bare.push_back(b.ms);
    main.push_back(m.ms);
    ratios.push_back(m.ms / b.ms);
    barePeak = std::max(barePeak, b.peakKb);
    mainPeak = std::max(mainPeak, m.peakKb);
  }
  state.counters["bare_ms"] = ondrevel::bench::median(bare);
  state.counters["main_ms"] = ondrevel::bench::median(main);
  state.counters["ratio"] = ondrevel::bench::median(ratios);
  state.counters["goal"] = 1.5;
  state.counters["bare_peak_kB"] = double(barePeak);
  state.counters["main_peak_kB"] = double(mainPeak);
}
BENCHMARK(BM_StartupToMainWindowShown)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(qEnvironmentVariableIsSet("BENCH_QUICK") ? 5 : 40);

}  // namespace

int main(int argc, char** argv) { return runBenchmarks(argc, argv); }
