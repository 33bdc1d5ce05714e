// Start-up of the program until its main window is shown (the splash's 500 ms
// pause taken out), beside an empty Qt Widgets main window started the same way,
// in the same run and interleaved: each as its own process, from process start to
// the window's first painting. Goal: the program at most 1.5 x the bare window.
// Counters: both times, their ratio, and each process's peak memory.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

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

Run start(const QStringList& arguments) {
  QProcess probe;
  probe.setProcessEnvironment(installation().environment);
  probe.setWorkingDirectory(installation().dir.path());
  probe.setProcessChannelMode(QProcess::SeparateChannels);
  QElapsedTimer clock;
  clock.start();
  probe.start(QStringLiteral(ONDREVEL_STARTUP_PROBE), arguments);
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

void BM_StartupToMainWindowShown(benchmark::State& state) {
  double bare = 0, main = 0;
  long barePeak = 0, mainPeak = 0;
  int n = 0;
  start({QStringLiteral("bare")});  // warm the file cache for both
  start({QStringLiteral("main"), installation().dir.path() + u'/'});
  for (auto _ : state) {
    const Run b = start({QStringLiteral("bare")});
    const Run m = start({QStringLiteral("main"), installation().dir.path() + u'/'});
    state.SetIterationTime(m.ms / 1000.0);
    bare += b.ms;
    main += m.ms;
    barePeak = std::max(barePeak, b.peakKb);
    mainPeak = std::max(mainPeak, m.peakKb);
    ++n;
  }
  state.counters["bare_ms"] = bare / n;
  state.counters["main_ms"] = main / n;
  state.counters["ratio"] = main / bare;
  state.counters["bare_peak_kB"] = double(barePeak);
  state.counters["main_peak_kB"] = double(mainPeak);
}
BENCHMARK(BM_StartupToMainWindowShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) { return runBenchmarks(argc, argv); }
