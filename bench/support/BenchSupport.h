#pragma once
// What the benchmarks share: the median of a series (ratios are quoted as the
// median of the pairs' ratios), and the main of a benchmark program.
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

}  // namespace ondrevel::bench

// Runs the registered benchmarks inside a Qt application object (QProcess and
// the like need one).
int runBenchmarks(int argc, char** argv);
