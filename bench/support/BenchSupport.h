#pragma once
// What the benchmarks share: the median of a series (ratios are quoted as the
// median of the pairs' ratios), and the main of a benchmark program.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <vector>

namespace ondrevel::bench {

double median(std::vector<double> values);
double msSince(const QElapsedTimer& timer);

// One run of a separate program, measured from outside: wall time and the peak
// resident memory the kernel accounts to it (wait4's ru_maxrss).
struct ChildRun {
  double ms = 0;
  double peakMiB = 0;
  bool ok = false;  // exited with status 0
};
// Runs `program` with `arguments`, stdin from `input` (or /dev/null), stdout to
// `output` (or /dev/null), stderr kept.
ChildRun runChild(const QString& program, const QStringList& arguments, const QString& input = {},
                  const QString& output = {});

// BENCH_QUICK=1: a smoke run with fewer pairs.
int pairCount(int full, int quick = 1);

// One pair per iteration: `baseline`, then `program`, each timed alone. Reports the
// medians of both sides in microseconds (`program_us`, `baseline_us`) and of the
// pairs' ratios (`ratio`), with `goal` when one is given (> 0).
template <typename Program, typename Baseline>
void runPairs(benchmark::State& state, Program program, Baseline baseline, double goal) {
  std::vector<double> ratios, programUs, baselineUs;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    baseline();
    const double b = double(timer.nsecsElapsed()) / 1e3;
    timer.restart();
    program();
    const double p = double(timer.nsecsElapsed()) / 1e3;
    state.SetIterationTime(p / 1e6);
    programUs.push_back(p);
    baselineUs.push_back(b);
    ratios.push_back(p / b);
  }
  state.counters["program_us"] = median(programUs);
  state.counters["baseline_us"] = median(baselineUs);
  state.counters["ratio"] = median(ratios);
  if (goal > 0) state.counters["goal"] = goal;
}

}  // namespace ondrevel::bench

// Runs the registered benchmarks inside a Qt application object (QProcess and
// the like need one).
int runBenchmarks(int argc, char** argv);
