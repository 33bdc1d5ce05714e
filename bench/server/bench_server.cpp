// The program and its companion on a PostgreSQL server (127.0.0.1) holding
// 100,000 and 1,000,000 applications, each beside the least that does the same
// work without the program, as separate processes run in turn (baseline,
// program, baseline, program ...):
//
//   search dialog, no condition, 查询 clicked to the grid painted   vs a QTableView
//       filled from a cursor reading 64 rows (Qt's PostgreSQL driver): <= 1.5x,
//       the dialog's peak memory with its grid painted <= 1.2x the bare window's
//       (and, for information, after scrolling to the last row as well);
//   search by acceptance number at 1,000,000 rows                    vs the same;
//   ondrevel-cli list --tsv                                          vs psql -At,
//       the same SELECT, FETCH_COUNT=1000: <= 1.5x, <= 64 MiB;
//   ondrevel-cli import of 1,000 files (a fresh database each)      vs libxml2 +
//       SHA-256 + libpq, INSERT ... RETURNING, a transaction a file: <= 1.15x;
//   ondrevel-cli export of one key                                   vs a C program
//       with libpq and iconv writing the file: <= 1.3x;
//   ondrevel-cli check --saved of every application, local file (100,000 and
//       1,000,000) and server (100,000)                              vs QtCore +
//       sqlite3 / libpq reading the same columns in one read transaction and
//       applying the same rules: <= 1.2x.
//
// The server is the one ONDREVEL_TEST_PG* names (scripts/bench.sh starts a
// throwaway one); without it every entry is skipped. The rows are made by one
// INSERT ... SELECT over generate_series on the server, not measured.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>

#include "bench/support/BenchApplications.h"
#include "bench/support/BenchSupport.h"
#include "db/SearchStatement.h"
#include "db/Schema.h"
#include "exchange/ExchangeFile.h"
#include "record/ApplicationRecord.h"
#include "record/FieldCatalogue.h"
#include "record/FieldRules.h"

using namespace ondrevel;
using ondrevel::bench::median;
using ondrevel::bench::runChild;

namespace {

constexpr int kImportFiles = 1000;

QString env(const char* name) { return qEnvironmentVariable(name); }

// The host variable alone decides: unset and empty both mean there is no server, and the entries
// that need one are skipped. Port and user are not looked at here.
bool haveServer() { return !env("ONDREVEL_TEST_PGHOST").isEmpty(); }

// The values are written without quotes, so they must hold no spaces, quotes or backslashes. The
// password is left out; libpq takes it from PGPASSWORD, which main() sets.
QString conninfo(const QString& database) {
  return QStringLiteral("host=%1 port=%2 user=%3 dbname=%4")
      .arg(env("ONDREVEL_TEST_PGHOST"), env("ONDREVEL_TEST_PGPORT"), env("ONDREVEL_TEST_PGUSER"), database);
}

// Runs the text on a connection of its own and closes it before returning, so no session stays
// behind to block a later drop, rename or template copy of the database. Several statements in one
// text run as one transaction, so vacuum and create or drop database, which PostgreSQL refuses
// inside a transaction, have to come alone.
void exec(const QString& database, const QString& statement) {
  PGconn* conn = PQconnectdb(conninfo(database).toUtf8().constData());
  if (PQstatus(conn) != CONNECTION_OK) {
    // The message belongs to the connection, so it is copied before PQfinish frees it; a failed
    // connection has to be finished too.
    const std::string why = PQerrorMessage(conn);
    PQfinish(conn);
    throw std::runtime_error(why);
  }
  PGresult* result = PQexec(conn, statement.toUtf8().constData());
  const ExecStatusType status = PQresultStatus(result);
  // Copied before PQclear frees the result. Cleaning up ahead of the status test means the throw
  // below leaks neither result nor connection.
  const std::string why = PQresultErrorMessage(result);
  PQclear(result);
  PQfinish(conn);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw std::runtime_error(why);
}

// A program folder with a copy of the companion choosing the server's `database`.
struct Companion {
  // Holds the copied program and its settings and is removed with the object, so a Companion must
  // live as long as anything still runs its `program`.
  QTemporaryDir dir;
  QString program;
  explicit Companion(const QString& database) {
    QDir().mkpath(dir.filePath(QStringLiteral("program")));
    program = dir.filePath(QStringLiteral("program/ondrevel-cli"));
    QFile::copy(QStringLiteral(ONDREVEL_CLI_PROGRAM), program);
    // Both settings files lie beside the copied program. They are flushed when the QFile objects
    // go out of scope at the end of the constructor, before run() can be called. The password is
    // in neither; the child inherits it in ONDREVEL_DB_PASSWORD.
    QFile config(dir.filePath(QStringLiteral("program/config.ini")));
    config.open(QIODevice::WriteOnly);
    config.write("[environment]\nconnect=server\n");
    QFile server(dir.filePath(QStringLiteral("program/server.ini")));
    server.open(QIODevice::WriteOnly);
    server.write(QStringLiteral("[server]\ndriver=postgresql\nhost=%1\nport=%2\nuser=%3\ndatabase=%4\n")
                     .arg(env("ONDREVEL_TEST_PGHOST"), env("ONDREVEL_TEST_PGPORT"), env("ONDREVEL_TEST_PGUSER"),
                          database)
                     .toUtf8());
  }
  // The empty third argument is the place where localCheckDatabase passes a script for the child;
  // the companion's runs need none.
  bench::ChildRun run(const QStringList& arguments, const QString& output = {}) const {
    return runChild(program, arguments, {}, output);
  }
};

// The process number keeps two benchmark processes on one server apart, while the same `what`
// gives the same name throughout one process: "list" in process 4321 is ondrevel_bench_list_4321.
// dropListDatabase relies on that. The name goes unquoted into SQL, so `what` should be plain
// lower-case letters.
QString uniqueName(const char* what) {
  return QStringLiteral("ondrevel_bench_%1_%2").arg(QString::fromLatin1(what)).arg(QCoreApplication::applicationPid());
}

// A database with the program's tables, made by the companion's init-db.
void createDatabase(const QString& name, const QString& templateName = {}) {
  // Whatever has this name is dropped first, with its sessions ended, so the caller starts from a
  // new database even when it calls this again and again.
  exec(QStringLiteral("postgres"), QStringLiteral("drop database if exists %1 with (force)").arg(name));
  // A copy of a template already has the template's tables and rows, so init-db is not run.
  // PostgreSQL refuses the copy while another session is connected to the template.
  if (!templateName.isEmpty()) {
    exec(QStringLiteral("postgres"), QStringLiteral("create database %1 template %2").arg(name, templateName));
    return;
  }
  exec(QStringLiteral("postgres"), QStringLiteral("create database %1").arg(name));
  // The temporary Companion lives until the end of this condition, long enough for init-db to
  // finish; its folder is gone afterwards.
  if (!Companion(name).run({QStringLiteral("init-db"), QStringLiteral("--server")}).ok)
    throw std::runtime_error("ondrevel-cli init-db --server failed");
}

// The database of the list and the search, grown to `rows` applications with
// the listed columns filled as users fill them.
QString listDatabase(int rows) {
  // One database is shared by the search and list entries of this process. `filled` is -1 until it
  // is created, then the number of rows it holds.
  static const QString name = uniqueName("list");
  static int filled = -1;
  if (filled < 0) {
    createDatabase(name);
    filled = 0;
  }
  // The database grows and never shrinks: asking for fewer rows than it holds returns the larger
  // one, so entries with small counts must run before those with large ones. After 100,000 rows, a
  // request for 1,000,000 inserts i = 100001 to 1000000, and no number repeats.
  if (rows > filled) {
    exec(name, QStringLiteral(
                   "insert into Register (SerialNumber, EntrustType, EntrustEntName, DrugName, DrugGG, DrugWH, "
                   "DrugJX, AcceptEntName, EnterpriseName, RegisterDate, WriteDate, RegDate) "
                   "select '苏WT' || lpad(i::text, 7, '0'), case i % 2 when 0 then '药品委托生产' else "
                   "'药品委托生产延期' end, '江苏恒远药业有限公司第' || i || '分厂', '阿莫西林胶囊', '0.25g*24粒', "
                   "'国药准字H' || lpad(i::text, 8, '0'), '胶囊剂', '南京同仁制药有限公司', '江苏恒远药业有限公司', "
                   "'2004-03-05', '2004-03-05 10:20:30', '2004-03-06 08:00:00' from generate_series(%1, %2) i")
                   .arg(filled + 1)
                   .arg(rows));
    // Gives the planner fresh statistics and does the clean-up now, so that autovacuum has less
    // reason to start during a measured run. It is a separate call because vacuum cannot share a
    // transaction with the insert.
    exec(name, QStringLiteral("vacuum analyze Register"));
    filled = rows;
  }
  return name;
}

// The search's own statement with its values written in, for the bare sides.
QString literalStatement(const SearchConditions& conditions) {
  const BoundStatement bound = buildSearchStatement(conditions, DbEngine::PostgreSql);
  QString text = bound.text;
  std::vector<std::pair<QString, QVariant>> values(bound.values.begin(), bound.values.end());
  // Longest placeholder first: if one were the beginning of another, as :v1 is of :v10, replacing
  // the short one first would spoil the long one.
  std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  // Each value becomes a quoted literal with its own quotes doubled, so O'Neil is written
  // 'O''Neil'. PostgreSQL works out the type of such a literal from its context.
  for (const auto& [placeholder, value] : values)
    text.replace(placeholder, u'\'' + value.toString().replace(u'\'', QStringLiteral("''")) + u'\'');
  return text;
}

// Reads the word at `index`, counted from 0, after runs of spaces and line ends are reduced to one
// space. With "12.5 80" index 1 gives 80. A file that can't be opened or has too few words gives
// -1; a word that is no number gives 0.
double firstNumber(const QString& file, int index = 0) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QList<QByteArray> words = f.readAll().simplified().split(' ');
  return index < words.size() ? words[index].toDouble() : -1;
}

// Measures pairs of the bare window and the dialog over the shared list database. An empty
// `number` means a search without condition; otherwise the number is both ends of the range, which
// narrows the search to that one.
void searchPairs(benchmark::State& state, int rows, const QString& number) {
  if (!haveServer()) return state.SkipWithError("no PostgreSQL (ONDREVEL_TEST_PG*)");
  QString database;
  // Filling the database can throw; the error is turned into a skipped entry so that the remaining
  // benchmarks still run.
  try {
    database = listDatabase(rows);
  } catch (const std::exception& error) {
    return state.SkipWithError(error.what());
  }
  SearchConditions conditions;
  conditions.begSerialNumber = number;
  conditions.endSerialNumber = number;
  // The bare side gets the finished SQL text, while the probe gets the number itself, twice, for
  // the two ends of the range. Both must describe the same search, or the ratio compares different
  // work.
  const QString statement = literalStatement(conditions);
  QTemporaryDir dir;
  const QString probeOut = dir.filePath(QStringLiteral("probe")), bareOut = dir.filePath(QStringLiteral("bare"));
  const QStringList common{env("ONDREVEL_TEST_PGHOST"), env("ONDREVEL_TEST_PGPORT"), env("ONDREVEL_TEST_PGUSER"),
                           database, QStringLiteral("9")};
  QStringList probeArguments = common;
  if (!number.isEmpty()) probeArguments << number << number;
  std::vector<double> probeMs, bareMs, ratios, probePeak, barePeak, scrollMs, scrolledPeak;
  for (auto _ : state) {
    // The two sides alternate within each iteration, so a slow spell of the machine tends to fall
    // on both halves of a pair, and the median of the pair ratios discounts single outliers.
    const bench::ChildRun b = runChild(QStringLiteral(ONDREVEL_SEARCH_BARE), common + QStringList{statement}, {}, bareOut);
    const bench::ChildRun p = runChild(QStringLiteral(ONDREVEL_SEARCH_PROBE), probeArguments, {}, probeOut);
    if (!b.ok || !p.ok) return state.SkipWithError(b.ok ? "search_probe failed" : "search_bare failed");
    // These times are the ones the children wrote to their output files, not the length of the
    // whole process as in the list, import, export and check entries.
    const double bm = firstNumber(bareOut), pm = firstNumber(probeOut);
    state.SetIterationTime(pm / 1000.0);
    bareMs.push_back(bm);
    probeMs.push_back(pm);
    ratios.push_back(pm / bm);
    // The probe's second word is the time of scrolling to the last row.
    scrollMs.push_back(firstNumber(probeOut, 1));
    // The fourth word is the peak the probe noted with the grid painted, before scrolling. The
    // peak runChild saw covers the whole process, scrolling included, so it is kept apart as
    // `scrolledPeak`.
    probePeak.push_back(firstNumber(probeOut, 3));
    scrolledPeak.push_back(p.peakMiB);
    barePeak.push_back(b.peakMiB);
  }
  // Reached when no pair failed: a failure returns from inside the loop, and the entry then shows
  // its error instead of medians of part of the runs.
  state.counters["dialog_ms"] = median(probeMs);
  state.counters["bare_ms"] = median(bareMs);
  state.counters["scroll_to_last_ms"] = median(scrollMs);
  state.counters["ratio"] = median(ratios);
  state.counters["goal"] = 1.5;
  state.counters["latency_ms"] = median(probeMs);
  state.counters["latency_goal_ms"] = 1000;
  state.counters["peak_mib"] = median(probePeak);
  state.counters["bare_peak_mib"] = median(barePeak);
  state.counters["scrolled_peak_mib"] = median(scrolledPeak);
  // The memory goal depends on the bare window measured in the same run: a bare median of 100 MiB
  // allows the dialog 120 MiB.
  state.counters["peak_goal_mib"] = 1.2 * median(barePeak);
}

void BM_ServerSearchDialog(benchmark::State& state) { searchPairs(state, int(state.range(0)), {}); }

void BM_ServerSearchByAcceptanceNumber(benchmark::State& state) {
  const int rows = int(state.range(0));
  // Asks for the number in the middle of the table. With 1,000,000 rows this is 苏WT0500000; the
  // seven padded digits must match the lpad in listDatabase, or the search finds nothing.
  searchPairs(state, rows, QStringLiteral("苏WT%1").arg(rows / 2, 7, 10, QLatin1Char('0')));
}

void BM_ServerListTsvBesidePsql(benchmark::State& state) {
  if (!haveServer()) return state.SkipWithError("no PostgreSQL (ONDREVEL_TEST_PG*)");
  QString database;
  try {
    database = listDatabase(int(state.range(0)));
  } catch (const std::exception& error) {
    return state.SkipWithError(error.what());
  }
  const Companion companion(database);
  // -X keeps a user's psqlrc from changing the output, -At drops alignment and headings, and -F
  // puts a tab between columns. FETCH_COUNT makes psql read through a cursor in portions; without
  // it psql would hold the whole result in memory, and its peak would be no fair neighbour to the
  // companion's.
  const QStringList psql{QStringLiteral("-X"), QStringLiteral("-At"), QStringLiteral("-F"), QStringLiteral("\t"),
                         QStringLiteral("-v"), QStringLiteral("FETCH_COUNT=1000"), QStringLiteral("-h"),
                         env("ONDREVEL_TEST_PGHOST"), QStringLiteral("-p"), env("ONDREVEL_TEST_PGPORT"),
                         QStringLiteral("-U"), env("ONDREVEL_TEST_PGUSER"), QStringLiteral("-d"), database,
                         QStringLiteral("-c"), literalStatement(SearchConditions{})};
  const QStringList list{QStringLiteral("list"), QStringLiteral("--tsv")};
  std::vector<double> shell, own, ratios;
  // Peaks are kept as the largest of the runs, not the median, because the memory limit is meant
  // for the worst run.
  double peak = 0, shellPeak = 0;
  for (auto _ : state) {
    const bench::ChildRun s = runChild(QStringLiteral(ONDREVEL_PSQL), psql);
    const bench::ChildRun c = companion.run(list);
    if (!s.ok || !c.ok) return state.SkipWithError(s.ok ? "ondrevel-cli list failed" : "psql failed");
    // Manual time is given in seconds and covers the companion's run alone; psql's time shows up
    // just in the counters.
    state.SetIterationTime(c.ms / 1000.0);
    shell.push_back(s.ms);
    own.push_back(c.ms);
    ratios.push_back(c.ms / s.ms);
    peak = std::max(peak, c.peakMiB);
    shellPeak = std::max(shellPeak, s.peakMiB);
  }
  state.counters["companion_ms"] = median(own);
  state.counters["psql_ms"] = median(shell);
  state.counters["ratio"] = median(ratios);
  state.counters["goal"] = 1.5;
  state.counters["peak_mib"] = peak;
  state.counters["peak_goal_mib"] = 64;
  state.counters["psql_peak_mib"] = shellPeak;
}

using bench::realisticApplication;

// The input of the import and export benchmarks: the exchange files, f0000.xml to f0999.xml, and
// the column list for the bare import, in one temporary folder that lasts as long as the object.
struct ImportFiles {
  QTemporaryDir dir;
  QStringList paths;
  QString columns;  // the bare import's "element column" lines
  ImportFiles() {
    for (int i = 0; i < kImportFiles; ++i) {
      paths << dir.filePath(QStringLiteral("f%1.xml").arg(i, 4, 10, QLatin1Char('0')));
      writeExchangeFile(paths.back(), realisticApplication(i));
    }
    columns = dir.filePath(QStringLiteral("columns"));
    QFile file(columns);
    file.open(QIODevice::WriteOnly);
    // Element name first, then column. The export benchmark hands its bare program the same pairs
    // the other way round, as column:element. The file is flushed when `file` closes at the end of
    // the constructor.
    for (const FieldDef& def : fieldCatalogue()) file.write(QByteArray(def.name) + ' ' + def.column + '\n');
  }
};

// Built at the first call and then shared, so a run that leaves out both import and export writes
// no files. The folder is removed at normal program exit.
ImportFiles& importFiles() {
  static ImportFiles files;
  return files;
}

// Prepares an empty database that already has the imported files' table, then gives each side a
// new copy of it for each batch, so both insert the same files into equally empty tables.
void BM_ServerImportBesideLibpq(benchmark::State& state) {
  if (!haveServer()) return state.SkipWithError("no PostgreSQL (ONDREVEL_TEST_PG*)");
  const QString empty = uniqueName("empty"), target = uniqueName("import");
  std::vector<double> own, bare, ratios;
  try {
    createDatabase(empty);
    // The companion makes its imported files' table at its first import: made
    // here first, so that neither side's batch makes tables.
    createDatabase(target, empty);
    // This one import is there for the table it creates; its rows are deleted again below.
    const bench::ChildRun first = Companion(target).run(QStringList{QStringLiteral("import"), importFiles().paths[0]});
    if (!first.ok) throw std::runtime_error("ondrevel-cli import failed");
    // The rows go and the tables stay, so the template holds no trace of the first file, which is
    // part of each measured batch as well.
    exec(target, QStringLiteral("delete from ImportedFile; delete from Register"));
    // Frees the name, so that the prepared database can take it over in the next statement. The
    // rename needs a database without sessions, which holds because the companion has ended and
    // exec closes its own connections.
    exec(QStringLiteral("postgres"), QStringLiteral("drop database %1 with (force)").arg(empty));
    exec(QStringLiteral("postgres"), QStringLiteral("alter database %1 rename to %2").arg(target, empty));
    // No database has this name at the moment. The constructor merely writes the name into the
    // settings, so one Companion serves each copy made under that name in the loop.
    const Companion companion(target);
    const QStringList arguments = QStringList{QStringLiteral("import")} + importFiles().paths;
    const QStringList bareArguments =
        QStringList{conninfo(target), importFiles().columns} + importFiles().paths;
    for (auto _ : state) {
      createDatabase(target, empty);
      const bench::ChildRun b = runChild(QStringLiteral(ONDREVEL_IMPORT_BARE), bareArguments);
      // Copied again, or the companion would import into a table already holding the bare side's
      // 1,000 applications. Making the copies is not part of either child's time.
      createDatabase(target, empty);
      const bench::ChildRun c = companion.run(arguments);
      if (!b.ok || !c.ok) throw std::runtime_error(b.ok ? "ondrevel-cli import failed" : "import_bare failed");
      state.SetIterationTime(c.ms / 1000.0);
      own.push_back(c.ms);
      bare.push_back(b.ms);
      ratios.push_back(c.ms / b.ms);
    }
    exec(QStringLiteral("postgres"), QStringLiteral("drop database if exists %1 with (force)").arg(target));
  } catch (const std::exception& error) {
    return state.SkipWithError(error.what());
  }
  state.counters["companion_ms"] = median(own);
  state.counters["bare_ms"] = median(bare);
  state.counters["ratio"] = median(ratios);
  state.counters["goal"] = 1.15;
}

void BM_ServerExportBesideLibpq(benchmark::State& state) {
  if (!haveServer()) return state.SkipWithError("no PostgreSQL (ONDREVEL_TEST_PG*)");
  const QString database = uniqueName("export");
  QTemporaryDir out;
  std::vector<double> own, bare, ratios;
  try {
    createDatabase(database);
    const Companion companion(database);
    // One file goes into a new database, and both sides then export the application with key 1.
    if (!companion.run(QStringList{QStringLiteral("import"), importFiles().paths[7]}).ok)
      throw std::runtime_error("ondrevel-cli import failed");
    QStringList bareArguments{conninfo(database), QStringLiteral("1"), out.filePath(QStringLiteral("bare.xml"))};
    for (const FieldDef& def : fieldCatalogue()) bareArguments << QString::fromLatin1(def.column) + u':' + QString::fromLatin1(def.name);
    const QStringList arguments{QStringLiteral("export"), QStringLiteral("-o"), out.filePath(QStringLiteral("own")),
                                QStringLiteral("1")};
    for (auto _ : state) {
      // The previous pair's results are removed first, so each run writes new files and neither
      // side meets its own older output.
      QDir(out.filePath(QStringLiteral("own"))).removeRecursively();
      QFile::remove(out.filePath(QStringLiteral("bare.xml")));
      const bench::ChildRun b = runChild(QStringLiteral(ONDREVEL_EXPORT_BARE), bareArguments);
      const bench::ChildRun c = companion.run(arguments);
      if (!b.ok || !c.ok) throw std::runtime_error(b.ok ? "ondrevel-cli export failed" : "export_bare failed");
      state.SetIterationTime(c.ms / 1000.0);
      own.push_back(c.ms);
      bare.push_back(b.ms);
      ratios.push_back(c.ms / b.ms);
    }
    exec(QStringLiteral("postgres"), QStringLiteral("drop database if exists %1 with (force)").arg(database));
  } catch (const std::exception& error) {
    return state.SkipWithError(error.what());
  }
  state.counters["companion_ms"] = median(own);
  state.counters["bare_ms"] = median(bare);
  state.counters["ratio"] = median(ratios);
  state.counters["goal"] = 1.3;
}

// ---- check --saved ------------------------------------------------------------

// Full applications made by one statement over `series` (the numbers as `i`):
// every field filled in the form its rules ask for, so that most pass; every
// tenth lacks its entrusting contact, every seventh has the entrusted party's
// zip written short.
QString fullApplications(const QString& series) {
  // The statement is run by PostgreSQL and by SQLite, so it must keep to SQL that both accept.
  // What differs between them, how the numbers are counted, comes in through `series`, which has
  // to offer a column `i`.
  QStringList columns, values;
  for (const FieldDef& def : fieldCatalogue()) {
    QString value;
    switch (def.kind) {
      case FieldKind::Date: value = QStringLiteral("'2004-03-05'"); break;
      case FieldKind::Choice: value = QStringLiteral("'药品委托生产'"); break;
      case FieldKind::LongText: value = QStringLiteral("'片剂、硬胶囊剂、颗粒剂（第' || i || '号）'"); break;
      case FieldKind::LineText:
        // The field's accessible name without spaces, followed by the row number, so that texts
        // differ from row to row. The name stands inside an SQL literal and must hold no single
        // quote.
        value = QStringLiteral("'%1' || i").arg(QString::fromUtf8(def.accessible_name).remove(u' '));
        break;
    }
    // A rule that asks for a form replaces the value chosen by kind; if a field has several such
    // rules, the last one in the table wins.
    for (const FieldRule& row : fieldRules()) {
      if (row.field != def.id) continue;
      switch (row.rule) {
        case Rule::Zip: value = QStringLiteral("'210000'"); break;
        // The remainder is at most 89999999, so the sum always has eight digits: i = 1 gives
        // 025-10000001. The mobile and approval numbers below use the same sum to keep their
        // length fixed.
        case Rule::Phone: value = QStringLiteral("'025-' || (10000000 + i % 90000000)"); break;
        case Rule::Mobile: value = QStringLiteral("'138' || (10000000 + i % 90000000)"); break;
        case Rule::ApprovalNumber: value = QStringLiteral("'国药准字H' || (10000000 + i % 90000000)"); break;
        case Rule::LookupEntry: value = QStringLiteral("'胶囊剂'"); break;
        // The other rules prescribe no form here, so the value chosen by kind or by an earlier
        // rule stays.
        default: break;
      }
    }
    // These two wrap the value already chosen, so they must come after the rules. In 70 rows, 7
    // lack the contact and 10 have the short zip; row 70 has both, which leaves 16 rows with at
    // least one of these faults.
    if (def.id == FieldId::EntrustLXR) value = QStringLiteral("case when i % 10 = 0 then null else ") + value + QStringLiteral(" end");
    if (def.id == FieldId::AcceptZip) value = QStringLiteral("case when i % 7 = 0 then '2100' else ") + value + QStringLiteral(" end");
    // Name and value are added together, so the two lists keep the same order and length, as the
    // insert needs.
    columns << def.columnName();
    values << value;
  }
  return QStringLiteral("insert into Register (%1) select %2 from %3").arg(columns.join(u','), values.join(u','), series);
}

// The bare check's columns with their rules.
QStringList checkColumns() {
  // The key comes first and carries no rules. Each field follows as column:rule,rule; a field
  // without rules keeps its colon with nothing after it.
  QStringList columns{QStringLiteral("SerialNo")};
  for (const FieldDef& def : fieldCatalogue()) {
    QStringList rules;
    for (const FieldRule& row : fieldRules()) {
      if (row.field != def.id) continue;
      switch (row.rule) {
        case Rule::Required: rules << QStringLiteral("r"); break;
        case Rule::Zip: rules << QStringLiteral("zip"); break;
        case Rule::Phone: rules << QStringLiteral("phone"); break;
        case Rule::Mobile: rules << QStringLiteral("mobile"); break;
        case Rule::ApprovalNumber: rules << QStringLiteral("approval"); break;
        case Rule::LookupEntry: rules << QStringLiteral("form"); break;
        case Rule::OtherEnterprise: rules << QStringLiteral("other"); break;
        case Rule::NotAfterToday: rules << QStringLiteral("today"); break;
        case Rule::NotBeforeAcceptance: rules << QStringLiteral("after-acceptance"); break;
        // Has no word in the bare check, so it adds nothing to the column's list. With no default
        // in this switch, a compiler that warns about unhandled enum values points out a newly
        // added rule.
        case Rule::OldApprovalNumber: break;
      }
    }
    columns << def.columnName() + u':' + rules.join(u',');
  }
  return columns;
}

// Builds one file per row count and remembers it, so a repeated call with the same count returns
// at once. The static folder keeps the files until the program exits.
QString localCheckDatabase(int rows) {
  static QTemporaryDir dir;
  static std::map<int, QString> made;
  if (made.count(rows)) return made[rows];
  const QString path = dir.filePath(QStringLiteral("check%1.db").arg(rows));
  createLocalDatabase(path);
  QFile script(dir.filePath(QStringLiteral("fill.sql")));
  script.open(QIODevice::WriteOnly);
  // SQLite counts from 1 to `rows` with a recursive query. Its number goes in before the text
  // reaches fullApplications, which puts the finished series into the insert.
  script.write(fullApplications(QStringLiteral("(with recursive n(i) as (select 1 union all select i + 1 from n "
                                               "where i < %1) select i from n)")
                                    .arg(rows))
                   .toUtf8() +
               ";\n");
  // Closed before the shell starts; otherwise the end of the statement could still be in this
  // process's buffer when the child reads the file.
  script.close();
  if (!runChild(QStringLiteral(ONDREVEL_SQLITE3_SHELL), {path}, script.fileName()).ok)
    throw std::runtime_error("filling the local file failed");
  // Entered after the fill has succeeded, so a half-filled file is never handed out from the map.
  made[rows] = path;
  return path;
}

// Shared by the local and the server check: the bare reader and the companion alternate, and the
// caller supplies arguments that make both read the same database. A failed child marks the entry
// as skipped and returns normally, so the caller can still clean up.
void checkPairs(benchmark::State& state, const QString& program, const QStringList& arguments,
                const QStringList& bareArguments) {
  std::vector<double> own, bare, ratios;
  double peak = 0;
  for (auto _ : state) {
    const bench::ChildRun b = runChild(QStringLiteral(ONDREVEL_CHECK_BARE), bareArguments);
    const bench::ChildRun c = runChild(program, arguments);
    if (!b.ok || !c.ok) return state.SkipWithError(b.ok ? "ondrevel-cli check --saved failed" : "check_bare failed");
    state.SetIterationTime(c.ms / 1000.0);
    own.push_back(c.ms);
    bare.push_back(b.ms);
    ratios.push_back(c.ms / b.ms);
    peak = std::max(peak, c.peakMiB);
  }
  state.counters["companion_ms"] = median(own);
  state.counters["bare_ms"] = median(bare);
  state.counters["ratio"] = median(ratios);
  state.counters["goal"] = 1.2;
  state.counters["peak_mib"] = peak;
}

// Needs no server, so it runs even where the server entries are skipped. The program is used where
// it was built, since --db names the file and no settings folder is needed.
void BM_CheckSavedLocalBesideSqlite(benchmark::State& state) {
  QString database;
  try {
    database = localCheckDatabase(int(state.range(0)));
  } catch (const std::exception& error) {
    return state.SkipWithError(error.what());
  }
  checkPairs(state, QStringLiteral(ONDREVEL_CLI_PROGRAM),
             {QStringLiteral("check"), QStringLiteral("--saved"), QStringLiteral("--db"), database},
             QStringList{QStringLiteral("sqlite"), database} + checkColumns());
}

void BM_CheckSavedServerBesideLibpq(benchmark::State& state) {
  if (!haveServer()) return state.SkipWithError("no PostgreSQL (ONDREVEL_TEST_PG*)");
  // A database of its own, because the rows of the shared list database fill just some of the
  // columns, while the check needs the full applications with their planned faults.
  const QString database = uniqueName("check");
  try {
    createDatabase(database);
    exec(database, fullApplications(QStringLiteral("generate_series(1, %1) i").arg(state.range(0))));
    exec(database, QStringLiteral("vacuum analyze Register"));
  } catch (const std::exception& error) {
    return state.SkipWithError(error.what());
  }
  // Must outlive checkPairs, which starts the program from this object's temporary folder and
  // depends on the settings beside it.
  const Companion companion(database);
  checkPairs(state, companion.program, {QStringLiteral("check"), QStringLiteral("--saved")},
             QStringList{QStringLiteral("pq"), conninfo(database)} + checkColumns());
  // Reached after a skipped measurement too. A failed drop is ignored, as the figures are already
  // taken.
  try {
    exec(QStringLiteral("postgres"), QStringLiteral("drop database if exists %1 with (force)").arg(database));
  } catch (const std::exception&) {
  }
}

// The list database is shared by several entries, so none of them drops it; main() does so after
// the last one. "if exists" covers a run whose filter chose none of them.
void dropListDatabase() {
  if (!haveServer()) return;
  try {
    exec(QStringLiteral("postgres"), QStringLiteral("drop database if exists %1 with (force)").arg(uniqueName("list")));
  } catch (const std::exception&) {
  }
}

}  // namespace

// With UseManualTime the reported time is what SetIterationTime received, so the baseline run and
// the preparation inside an iteration do not count towards it.
BENCHMARK(BM_ServerImportBesideLibpq)->Iterations(bench::pairCount(3, 1))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerExportBesideLibpq)->Iterations(bench::pairCount(21, 3))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckSavedServerBesideLibpq)->Arg(100000)->Iterations(bench::pairCount(3, 1))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckSavedLocalBesideSqlite)->Arg(100000)->Iterations(bench::pairCount(5, 1))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckSavedLocalBesideSqlite)->Arg(1000000)->Iterations(bench::pairCount(3, 1))->UseManualTime()->Unit(benchmark::kMillisecond);
// The 100,000-row entries of the search and the list stand before those with 1,000,000, because
// they share the one growing database; in the other order the small entries would measure the
// large table.
BENCHMARK(BM_ServerSearchDialog)->Arg(100000)->Iterations(bench::pairCount(7, 1))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerListTsvBesidePsql)->Arg(100000)->Iterations(bench::pairCount(7, 1))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerSearchDialog)->Arg(1000000)->Iterations(bench::pairCount(7, 1))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerSearchByAcceptanceNumber)->Arg(1000000)->Iterations(bench::pairCount(7, 1))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerListTsvBesidePsql)->Arg(1000000)->Iterations(bench::pairCount(3, 1))->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // The children's passwords: the companion's and the dialog's variable, libpq's.
  qputenv("ONDREVEL_DB_PASSWORD", qgetenv("ONDREVEL_TEST_PGPASSWORD"));
  // Read by psql, by the bare programs that use libpq and by this process's own connections in
  // exec. Both variables are set before the benchmarks start, since a child inherits the
  // environment as it is when it is launched.
  qputenv("PGPASSWORD", qgetenv("ONDREVEL_TEST_PGPASSWORD"));
  const int status = runBenchmarks(argc, argv);
  // Runs after a failed benchmark run as well, and the status returned is the one the benchmarks
  // gave.
  dropListDatabase();
  return status;
}
