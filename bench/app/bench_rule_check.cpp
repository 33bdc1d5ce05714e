// Checking one application in the main window as the user types: a value changes,
// the window checks all fifty fields against the rules table and shows the
// outcome. Beside it, the same change and a comparable check written with Qt
// alone (rulecheck_bare, which links nothing of the program). Each side runs in
// its own process, in pairs (program, bare, program, bare ...); each process
// reports the median of 3,000 changes. Goal: a few hundred microseconds per check
// in the window, so markers follow typing without delay.
// Counters: window_us and bare_us (medians over the pairs), ratio (median of the
// pairs' ratios), logic_us (the rules table alone on the window's values).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/app/BenchInstallation.h"

namespace {

BenchInstallation& installation() {
  static BenchInstallation i;
  return i;
}

// The probe's figures by name, from its one line of output.
QMap<QString, double> run(const QString& program, const QStringList& arguments) {
  QProcess probe;
  probe.setProcessEnvironment(installation().environment);
  probe.setWorkingDirectory(installation().dir.path());
  probe.start(program, arguments);
  if (!probe.waitForFinished(120000) || probe.exitCode() != 0)
    qFatal("%s failed (%d): %s", qPrintable(program), probe.exitCode(), probe.readAllStandardError().constData());
  const QStringList words = QString::fromUtf8(probe.readAllStandardOutput()).simplified().split(u' ');
  QMap<QString, double> figures;
  for (int i = 0; i + 1 < words.size(); i += 2) figures.insert(words[i], words[i + 1].toDouble());
  return figures;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_RuleCheckInTheWindow(benchmark::State& state) {
  const QString program = QStringLiteral(ONDREVEL_RULECHECK_PROBE);
  const QString bare = QStringLiteral(ONDREVEL_RULECHECK_BARE);
  const QStringList arguments{installation().dir.path()};
  std::vector<double> window, baseline, ratios, logic;
  for (auto _ : state) {
    const auto p = run(program, arguments);
    const auto b = run(bare, {});
    window.push_back(p.value(QStringLiteral("window_ns")) / 1000);
    logic.push_back(p.value(QStringLiteral("logic_ns")) / 1000);
    baseline.push_back(b.value(QStringLiteral("bare_ns")) / 1000);
    ratios.push_back(window.back() / baseline.back());
    state.SetIterationTime(window.back() / 1e6);
  }
  state.counters["window_us"] = median(window);
  state.counters["bare_us"] = median(baseline);
  state.counters["ratio"] = median(ratios);
  state.counters["logic_us"] = median(logic);
}
BENCHMARK(BM_RuleCheckInTheWindow)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) { return runBenchmarks(argc, argv); }
