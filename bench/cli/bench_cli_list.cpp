// `ondrevel-cli list --tsv` and `list --csv` of 100,000 and 1,000,000 applications
// beside the sqlite3 shell running the same statement (tab-separated or its CSV
// mode, with a header line), each a separate process writing to /dev/null, run in
// turn (shell, companion, shell, companion ...). Goals: the median of the pairs'
// ratios <= 2, and the companion's peak memory (the kernel's account of the
// child, wait4) <= 64 MiB whatever the number of rows. `list --xlsx` of 100,000
// applications beside bare_xlsx (the SQLite library and libxlsxwriter alone
// writing the same cells): goal <= 1.5, and the same peak memory goal (the
// workbook written row by row).
// `report` of 1,000,000 applications by each grouping beside the shell running
// the same GROUP BY statements: goal <= 1.5.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QFile>
#include <QTemporaryDir>
#include <map>

#include "bench/support/BenchSupport.h"
#include "cli/ReportCounts.h"
#include "db/Schema.h"
#include "db/SearchStatement.h"
#include "db/SqlDialect.h"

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
      "AcceptEntName, EnterpriseName, RegisterDate, WriteDate, RegDate, EntrustProvince) "
      "select printf('苏WT%06d', i), case i % 2 when 0 then '药品委托生产' else '药品委托生产延期' end, "
      "'江苏恒远药业有限公司第' || i || '分厂', '阿莫西林胶囊', '0.25g*24粒', printf('国药准字H%08d', i), "
      "case i % 3 when 0 then '胶囊剂' when 1 then '片剂' else '注射液' end, "
      "'南京同仁制药有限公司第' || (i % 500) || '厂', '江苏恒远药业有限公司', "
      "case when i % 97 = 0 then null else date('2004-01-01', '+' || (i % 720) || ' days') end, "
      "'2004-03-05 10:20:30', '2004-03-06 08:00:00', "
      "case when i % 101 = 0 then '' else '省份' || (i % 31) end from n")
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

// The report's five statements, their values set as the shell sets parameters.
QString reportScript() {
  static QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("report.sql"));
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  for (const cli::GroupingInfo& info : cli::groupings()) {
    const BoundStatement statement = cli::countStatement(info.grouping, SearchConditions{}, SqlDialect::of(DbEngine::Sqlite));
    for (const auto& [name, value] : statement.values)
      file.write(".parameter set " + name.toUtf8() + " '" + value.toString().toUtf8() + "'\n");
    file.write(statement.text.toUtf8() + ";\n");
  }
  return path;
}

// Pairs of runs of the sqlite3 shell and of the companion, their times and ratios.
void shellBesideCompanion(benchmark::State& state, const QStringList& shellArguments, const QString& script,
                          const QStringList& companionArguments, double goal) {
  runChild(QStringLiteral(ONDREVEL_SQLITE3_SHELL), shellArguments, script);  // the file cache warm for both
  std::vector<double> shell, companion, ratios;
  double peak = 0, shellPeak = 0;
  for (auto _ : state) {
    const bench::ChildRun s = runChild(QStringLiteral(ONDREVEL_SQLITE3_SHELL), shellArguments, script);
    const bench::ChildRun c = runChild(QStringLiteral(ONDREVEL_CLI_PROGRAM), companionArguments);
    if (!s.ok || !c.ok) {
      state.SkipWithError(s.ok ? "ondrevel-cli failed" : "the sqlite3 shell failed");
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
  state.counters["goal"] = goal;
  state.counters["peak_mib"] = peak;
  state.counters["peak_goal_mib"] = 64;
  state.counters["sqlite3_peak_mib"] = shellPeak;
}

void BM_ListTsvBesideSqliteShell(benchmark::State& state) {
  const QString database = databaseOf(int(state.range(0)));
  shellBesideCompanion(state, {"-readonly", "-tabs", "-header", database}, shellScript(),
                       {"list", "--db", database, "--tsv"}, 2.0);
}

void BM_ListCsvBesideSqliteShell(benchmark::State& state) {
  const QString database = databaseOf(int(state.range(0)));
  shellBesideCompanion(state, {"-readonly", "-csv", "-header", database}, shellScript(),
                       {"list", "--db", database, "--csv"}, 2.0);
}

void BM_ReportBesideSqliteShell(benchmark::State& state) {
  const QString database = databaseOf(int(state.range(0)));
  shellBesideCompanion(state, {"-readonly", database}, reportScript(), {"report", "--db", database}, 1.5);
}

// The workbook of the list beside bare_xlsx writing the same cells from the same
// statement, in pairs; and the companion's peak memory, which the number of rows
// must not raise.
void BM_ListXlsxBesideBareWriter(benchmark::State& state) {
  const QString database = databaseOf(int(state.range(0)));
  static QTemporaryDir dir;
  const QString target = dir.filePath(QStringLiteral("list.xlsx"));
  const QString bareTarget = dir.filePath(QStringLiteral("bare.xlsx"));
  const QStringList bareArguments{database, shellScript(), bareTarget};
  runChild(QStringLiteral(ONDREVEL_BARE_XLSX), bareArguments);  // the file cache warm for both
  std::vector<double> bare, companion, ratios;
  double peak = 0, barePeak = 0;
  for (auto _ : state) {
    QFile::remove(bareTarget);
    const bench::ChildRun b = runChild(QStringLiteral(ONDREVEL_BARE_XLSX), bareArguments);
    QFile::remove(target);
    const bench::ChildRun c = runChild(QStringLiteral(ONDREVEL_CLI_PROGRAM), {"list", "--db", database, "--xlsx", target});
    if (!b.ok || !c.ok) {
      state.SkipWithError(b.ok ? "ondrevel-cli list --xlsx failed" : "bare_xlsx failed");
      break;
    }
    state.SetIterationTime(c.ms / 1000.0);
    bare.push_back(b.ms);
    companion.push_back(c.ms);
    ratios.push_back(c.ms / b.ms);
    peak = std::max(peak, c.peakMiB);
    barePeak = std::max(barePeak, b.peakMiB);
  }
  state.counters["companion_ms"] = median(companion);
  state.counters["bare_ms"] = median(bare);
  state.counters["ratio"] = median(ratios);
  state.counters["goal"] = 1.5;
  state.counters["peak_mib"] = peak;
  state.counters["peak_goal_mib"] = 64;
  state.counters["bare_peak_mib"] = barePeak;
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

BENCHMARK(BM_ListCsvBesideSqliteShell)
    ->Arg(100000)
    ->Iterations(bench::pairCount(7, 1))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListCsvBesideSqliteShell)
    ->Arg(1000000)
    ->Iterations(bench::pairCount(3, 1))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListXlsxBesideBareWriter)
    ->Arg(100000)
    ->Iterations(bench::pairCount(5, 1))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportBesideSqliteShell)
    ->Arg(1000000)
    ->Iterations(bench::pairCount(5, 1))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return runBenchmarks(argc, argv); }
