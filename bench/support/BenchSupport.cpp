/*
 * Times work and sums up the timings for the benchmark programs. A child program is forked with
 * its input and output redirected, then reaped with wait4, which yields exit status and resource
 * usage in one call. The clock starts before the fork, so process start-up counts.
 */
#include "bench/support/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cerrno>

namespace ondrevel::bench {

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  // For 4 values middle is 2, so the result is the mean of those at 1 and 2.
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double msSince(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

ChildRun runChild(const QString& program, const QStringList& arguments, const QString& input, const QString& output) {
  std::vector<QByteArray> args{QFile::encodeName(program)};
  for (const QString& a : arguments) args.push_back(a.toLocal8Bit());
  // These pointers lead into buffers owned by args, which must stay alive until execv.
  std::vector<char*> argv;
  for (QByteArray& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const QByteArray in = input.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(input);
  const QByteArray out = output.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(output);
  ChildRun run;
  QElapsedTimer timer;
  timer.start();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int inFd = ::open(in.constData(), O_RDONLY);
    const int outFd = ::open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (inFd < 0 || outFd < 0) ::_exit(127);
    ::dup2(inFd, STDIN_FILENO);
    ::dup2(outFd, STDOUT_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // A failed fork leaves the defaults: ok false, times zero.
  if (pid < 0) return run;
  int status = 0;
  struct rusage usage {};
  // A signal can interrupt the wait, so EINTR retries.
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.ms = msSince(timer);
  // Linux gives ru_maxrss in KiB.
  run.peakMiB = double(usage.ru_maxrss) / 1024.0;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

int pairCount(int full, int quick) { return qEnvironmentVariableIntValue("BENCH_QUICK") == 1 ? quick : full; }

}  // namespace ondrevel::bench

int runBenchmarks(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
