// `ondrevel-cli list --tsv` of 100,000 and 1,000,000 applications beside the
// sqlite3 shell running the same statement (tab-separated, with a header line),
// each a separate process writing to /dev/null, run in turn (shell, companion,
// shell, companion ...). Goals: the median of the pairs' ratios <= 2, and the
// companion's peak memory (the kernel's account of the child, wait4) <= 64 MiB
// whatever the number of rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QFile>
#include <QTemporaryDir>
#include <map>

#include "bench/support/BenchSupport.h"
#include "db/Schema.h"
#include "db/SearchStatement.h"

using namespace ondrevel;
using ondrevel::bench::median;
using ondrevel::bench::runChild;

namespace {

// A database of `rows` applications with the list's columns filled as users fill
// them (made once per size, not measured).
QString databaseOf(int rows) {
  static QTemporaryDir dir;
  static std::map<int, QString> made;
  if (made.count(rows)) return made[rows];
  const QString path = dir.filePath(QStringLiteral("list%1.db").arg(rows));
  createLocalDatabase(path);
  sqlite3* db = nullptr;
  sqlite3_open(QFile::encodeName(path).constData(), &db);
  const QByteArray fill = QStringLiteral(
      "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
      "insert into Register (SerialNumber, EntrustType, EntrustEntName, DrugName, DrugGG, DrugWH, DrugJX, "
      "AcceptEntName, EnterpriseName, RegisterDate, WriteDate, RegDate) "
      "select printf('苏WT%06d', i), case i % 2 when 0 then '药品委托生产' else '药品委托生产延期' end, "
      "'江苏恒远药业有限公司第' || i || '分厂', '阿莫西林胶囊', '0.25g*24粒', printf('国药准字H%08d', i), "
      "'胶囊剂', '南京同仁制药有限公司', '江苏恒远药业有限公司', '2004-03-05', '2004-03-05 10:20:30', "
      "'2004-03-06 08:00:00' from n")
                             .arg(rows)
                             .toUtf8();
  char* error = nullptr;
  if (sqlite3_exec(db, fill.constData(), nullptr, nullptr, &error) != SQLITE_OK) qFatal("fill: %s", error);
  sqlite3_close(db);
  made[rows] = path;
  return path;
}

// The statement the companion runs for a list without conditions, for the shell.
QString shellScript() {
  static QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("list.sql"));
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(buildSearchStatement(SearchConditions{}, DbEngine::Sqlite).text.toUtf8() + ";\n");
  return path;
}

void BM_ListTsvBesideSqliteShell(benchmark::State& state) {
  const int rows = int(state.range(0));
  const QString database = databaseOf(rows);
  const QString script = shellScript();
  const QStringList shellArguments{"-readonly", "-tabs", "-header", database};
  const QStringList companionArguments{"list", "--db", database, "--tsv"};
  runChild(QStringLiteral(ONDREVEL_SQLITE3_SHELL), shellArguments, script);  // the file cache warm for both
  std::vector<double> shell, companion, ratios;
  double peak = 0, shellPeak = 0;
  for (auto _ : state) {
    const bench::ChildRun s = runChild(QStringLiteral(ONDREVEL_SQLITE3_SHELL), shellArguments, script);
    const bench::ChildRun c = runChild(QStringLiteral(ONDREVEL_CLI_PROGRAM), companionArguments);
    if (!s.ok || !c.ok) {
      state.SkipWithError(s.ok ? "ondrevel-cli list failed" : "the sqlite3 shell failed");
      break;
    }
    state.SetIterationTime(c.ms / 1000.0);
    shell.push_back(s.ms);
    companion.push_back(c.ms);
    ratios.push_back(c.ms / s.ms);
    peak = std::max(peak, c.peakMiB);
    shellPeak = std::max(shellPeak, s.peakMiB);
  }
  state.counters["companion_ms"] = median(companion);
  state.counters["sqlite3_ms"] = median(shell);
  state.counters["ratio"] = median(ratios);
  state.counters["goal"] = 2.0;
  state.counters["peak_mib"] = peak;
  state.counters["peak_goal_mib"] = 64;
  state.counters["sqlite3_peak_mib"] = shellPeak;
}

}  // namespace

BENCHMARK(BM_ListTsvBesideSqliteShell)
    ->Arg(100000)
    ->Iterations(bench::pairCount(7, 1))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListTsvBesideSqliteShell)
    ->Arg(1000000)
    ->Iterations(bench::pairCount(3, 1))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return runBenchmarks(argc, argv); }
