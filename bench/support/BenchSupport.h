#pragma once
// What the benchmarks share: the median of a series (ratios are quoted as the
// median of the pairs' ratios), and the main of a benchmark program.
#include <QElapsedTimer>
#include <vector>

namespace ondrevel::bench {

double median(std::vector<double> values);
double msSince(const QElapsedTimer& timer);

}  // namespace ondrevel::bench

// Runs the registered benchmarks inside a Qt application object (QProcess and
// the like need one).
int runBenchmarks(int argc, char** argv);
