// The register store and the search dialog on a local database of 100,000 saved
// applications, each beside the same statements run through the bare sqlite3 C
// API on a second connection to the same file with the same settings (WAL,
// synchronous=FULL). Goals: Save (insert, update) and Load at most 1.5x the bare
// statements; the search, through to the grid's first rows, at most 1.3x.
//
// Both sides do the same work: the bare side keeps its statements prepared as the
// store does, binds the same fifty values from the same record, reads every
// column into the program's text type, and for a search prepares the dialog's
// statement and reads and keeps as many rows as the grid's first read does.
// A Save checks the row's version: the update writes only over the version it
// read, tells from the changed-row count whether it did, and reads the new
// version back, and so does the bare side. BM_SaveUpdate_RawUnversioned is the
// bare Save as it was before versions (key test, plain update): the store's Save
// over it is the whole cost of the version check.
//
// Commit times follow the disk's flushes and the machine's load; run with
//   --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
// and read the ratios printed at the end: the median over the repetitions of
// the ratio within each repetition (both sides ran side by side in it), real
// and CPU time.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>

#include "controls/Comboboxex.h"
#include "controls/Digiedit.h"
#include "db/Database.h"
#include "db/RegisterStore.h"
#include "db/Schema.h"
#include "db/SearchResultModel.h"
#include "db/SearchStatement.h"
#include "db/Searchreg.h"
#include "db/StoreValues.h"
#include "platform/Gb.h"

using namespace ondrevel;

namespace {

constexpr int kApplications = 100000;
constexpr int kGridFirstRead = SearchResultModel::kFirstRead;  // rows the grid reads when a list opens
constexpr int kVisibleRows = 20;     // rows the grid shows without scrolling

// A full application: every text near a realistic length.
ApplicationRecord application(int n) {
  static const char* const drugs[] = {"阿莫西林胶囊", "板蓝根颗粒", "维生素C片", "复方丹参滴丸", "葡萄糖注射液",
                                      "头孢克肟片", "布洛芬缓释胶囊", "六味地黄丸"};
  static const char* const forms[] = {"胶囊剂", "颗粒剂", "片剂", "滴丸剂", "注射剂", "片剂", "胶囊剂", "丸剂"};
  static const char* const places[] = {"江苏", "浙江", "山东", "广东", "四川", "河南", "湖北", "北京"};
  const int k = n % 8;
  ApplicationRecord r;
  const QString scope = QString::fromUtf8("片剂、硬胶囊剂、颗粒剂（含中药前处理提取），口服溶液剂；\r\n").repeated(4);
  for (const FieldDef& def : fieldCatalogue()) {
    switch (def.kind) {
      case FieldKind::Date: r.setDate(def.id, QDate(2000, 1, 1).addDays(n % 3650)); break;
      case FieldKind::Choice: r.setText(def.id, n % 3 ? kEntrustTypeContract : kEntrustTypeExtension); break;
      case FieldKind::LongText: r.setText(def.id, scope); break;
      case FieldKind::LineText:
        r.setText(def.id, QString::fromUtf8(places[(k + indexOf(def.id)) % 8]) + QStringLiteral("%1-%2").arg(def.name).arg(n));
        break;
    }
  }
  r.setText(FieldId::SerialNumber, QStringLiteral("WT%1%2").arg(n % 10, 2, 10, QLatin1Char('0')).arg(n % 10000, 4, 10, QLatin1Char('0')));
  r.setText(FieldId::EntName, QString::fromUtf8(places[k]) + QString::fromUtf8("恒远制药有限公司%1").arg(n));
  r.setText(FieldId::EntrustEntName, r.text(FieldId::EntName));
  r.setText(FieldId::AcceptEntName, QString::fromUtf8(places[(k + 3) % 8]) + QString::fromUtf8("康泰药业股份有限公司%1").arg(n % 500));
  r.setText(FieldId::DrugName, QString::fromUtf8(drugs[k]));
  r.setText(FieldId::DrugWH, QStringLiteral("国药准字%1%2").arg(QChar(u"HZBS"[n % 4])).arg(20000000 + n));
  r.setText(FieldId::DrugJX, QString::fromUtf8(forms[k]));
  return r;
}

void check(int rc, sqlite3* db, int expected = SQLITE_OK) {
  if (rc != expected) {
    std::fprintf(stderr, "sqlite3: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
}

// The bare side's binding of one value: text as UTF-16, as the program holds it.
void bindText(sqlite3_stmt* st, int index, const QString& text) {
  sqlite3_bind_text16(st, index, text.utf16(), static_cast<int>(text.size() * 2), SQLITE_TRANSIENT);
}

void bindRecord(sqlite3_stmt* st, const ApplicationRecord& r) {
  for (const FieldDef& def : fieldCatalogue()) {
    const int index = indexOf(def.id) + 1;
    if (def.kind == FieldKind::Date)
      bindText(st, index, r.date(def.id).toString(QStringLiteral("yyyy-MM-dd")));
    else
      bindText(st, index, r.takenText(def.id));
  }
}

// The row's version and save time, read back after a write as the store does.
constexpr const char* kStampStatement = "select RowVersion, RegDate from Register where SerialNo = ?1";

sqlite3_int64 readStamp(sqlite3* db, sqlite3_stmt* st, sqlite3_int64 key) {
  sqlite3_bind_int64(st, 1, key);
  check(sqlite3_step(st), db, SQLITE_ROW);
  const sqlite3_int64 version = sqlite3_column_int64(st, 0);
  benchmark::DoNotOptimize(sqlite3_column_text(st, 1));
  sqlite3_reset(st);
  return version;
}

QString columnText(sqlite3_stmt* st, int column) {
  const void* text = sqlite3_column_text16(st, column);
  const int bytes = sqlite3_column_bytes16(st, column);
  return QString(reinterpret_cast<const QChar*>(text), bytes / 2);
}


struct Fixture {
  QTemporaryDir dir;
  QString path;
  std::unique_ptr<Database> database;
  std::unique_ptr<RegisterStore> store;
  sqlite3* raw = nullptr;
  std::unique_ptr<TfrmSearchReg> dialog;
  QString columns, placeholders, assignments;
  int updateKey = 0;
  RowVersion updateVersion = 0;

  Fixture() {
    path = dir.filePath(QStringLiteral("dbs/EntDBS.db"));
    createLocalDatabase(path);
    QStringList c, p, a;
    for (const FieldDef& def : fieldCatalogue()) {
      c << def.columnName();
      p << u'?' + QString::number(indexOf(def.id) + 1);
      a << def.columnName() + QStringLiteral(" = ?") + QString::number(indexOf(def.id) + 1);
    }
    columns = c.join(QStringLiteral(", "));
    placeholders = p.join(QStringLiteral(", "));
    assignments = a.join(QStringLiteral(", "));

    check(sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr), raw);
    for (const char* pragma : {"pragma journal_mode=WAL", "pragma synchronous=FULL", "pragma foreign_keys=ON",
                               "pragma busy_timeout=5000"})
      check(sqlite3_exec(raw, pragma, nullptr, nullptr, nullptr), raw);
    fill();

    ConnectionSettings settings;
    settings.sqlitePath = path;
    database = Database::open(settings);
    store = std::make_unique<RegisterStore>(*database);
    dialog = std::make_unique<TfrmSearchReg>(*database);
    SaveOutcome outcome = store->saveNew(application(7));
    if (outcome.status != SaveOutcome::Status::Saved) std::abort();
    updateKey = outcome.serialNo;
    updateVersion = outcome.version;
  }
  ~Fixture() {
    dialog.reset();
    store.reset();
    database.reset();
    sqlite3_close(raw);
  }

  void fill() {
    const QString insert = QStringLiteral("insert into Register (%1) values (%2)").arg(columns, placeholders);
    sqlite3_stmt* st = nullptr;
    check(sqlite3_exec(raw, "begin", nullptr, nullptr, nullptr), raw);
    check(sqlite3_prepare16_v2(raw, insert.utf16(), -1, &st, nullptr), raw);
    for (int n = 1; n <= kApplications; ++n) {
      bindRecord(st, application(n));
      check(sqlite3_step(st), raw, SQLITE_DONE);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    check(sqlite3_exec(raw, "commit", nullptr, nullptr, nullptr), raw);
    check(sqlite3_exec(raw, "pragma wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), raw);
  }
};

std::unique_ptr<Fixture> theFixture;
Fixture& fixture() { return *theFixture; }

int randomKey() { return 1 + QRandomGenerator::global()->bounded(kApplications); }

// --- Save: insert -----------------------------------------------------------

void BM_SaveInsert_Store(benchmark::State& state) {
  Fixture& f = fixture();
  const ApplicationRecord record = application(42);
  for (auto _ : state) {
    const SaveOutcome outcome = f.store->save(record, QString(), 0);
    if (outcome.status != SaveOutcome::Status::Saved) state.SkipWithError("save failed");
    benchmark::DoNotOptimize(outcome.serialNo);
  }
}

void BM_SaveInsert_Raw(benchmark::State& state) {
  Fixture& f = fixture();
  const ApplicationRecord record = application(42);
  const QString insert = QStringLiteral("insert into Register (%1) values (%2)").arg(f.columns, f.placeholders);
  sqlite3_stmt* st = nullptr;
  sqlite3_stmt* stampSt = nullptr;
  check(sqlite3_prepare16_v2(f.raw, insert.utf16(), -1, &st, nullptr), f.raw);
  check(sqlite3_prepare_v2(f.raw, kStampStatement, -1, &stampSt, nullptr), f.raw);
  for (auto _ : state) {
    check(sqlite3_exec(f.raw, "begin", nullptr, nullptr, nullptr), f.raw);
    bindRecord(st, record);
    check(sqlite3_step(st), f.raw, SQLITE_DONE);
    sqlite3_reset(st);
    benchmark::DoNotOptimize(readStamp(f.raw, stampSt, sqlite3_last_insert_rowid(f.raw)));
    check(sqlite3_exec(f.raw, "commit", nullptr, nullptr, nullptr), f.raw);
  }
  sqlite3_finalize(st);
  sqlite3_finalize(stampSt);
}

// --- Save: update -----------------------------------------------------------

void BM_SaveUpdate_Store(benchmark::State& state) {
  Fixture& f = fixture();
  ApplicationRecord record = application(43);
  const QString key = QString::number(f.updateKey);
  f.store->load(f.updateKey, &f.updateVersion);  // the other Saves wrote it too
  for (auto _ : state) {
    const SaveOutcome outcome = f.store->save(record, key, f.updateVersion);
    if (outcome.status != SaveOutcome::Status::Saved) state.SkipWithError("save failed");
    f.updateVersion = outcome.version;
  }
}

void BM_SaveUpdate_Raw(benchmark::State& state) {
  Fixture& f = fixture();
  ApplicationRecord record = application(43);
  const QString update =
      QStringLiteral("update Register set %1 where SerialNo = ?51 and RowVersion = ?52").arg(f.assignments);
  sqlite3_stmt* updateSt = nullptr;
  sqlite3_stmt* stampSt = nullptr;
  check(sqlite3_prepare16_v2(f.raw, update.utf16(), -1, &updateSt, nullptr), f.raw);
  check(sqlite3_prepare_v2(f.raw, kStampStatement, -1, &stampSt, nullptr), f.raw);
  f.updateVersion = readStamp(f.raw, stampSt, f.updateKey);  // the other Saves wrote it too
  for (auto _ : state) {
    check(sqlite3_exec(f.raw, "begin", nullptr, nullptr, nullptr), f.raw);
    bindRecord(updateSt, record);
    sqlite3_bind_int(updateSt, 51, f.updateKey);
    sqlite3_bind_int64(updateSt, 52, f.updateVersion);
    check(sqlite3_step(updateSt), f.raw, SQLITE_DONE);
    sqlite3_reset(updateSt);
    if (sqlite3_changes(f.raw) != 1) state.SkipWithError("the row changed");
    f.updateVersion = readStamp(f.raw, stampSt, f.updateKey);
    check(sqlite3_exec(f.raw, "commit", nullptr, nullptr, nullptr), f.raw);
  }
  sqlite3_finalize(updateSt);
  sqlite3_finalize(stampSt);
}

// The bare Save before rows had versions: key test, then a plain update.
void BM_SaveUpdate_RawUnversioned(benchmark::State& state) {
  Fixture& f = fixture();
  ApplicationRecord record = application(43);
  const QString update = QStringLiteral("update Register set %1 where SerialNo = ?51").arg(f.assignments);
  const QString test = QStringLiteral("select SerialNo from Register where SerialNo = ?1");
  sqlite3_stmt* testSt = nullptr;
  sqlite3_stmt* updateSt = nullptr;
  check(sqlite3_prepare16_v2(f.raw, test.utf16(), -1, &testSt, nullptr), f.raw);
  check(sqlite3_prepare16_v2(f.raw, update.utf16(), -1, &updateSt, nullptr), f.raw);
  for (auto _ : state) {
    check(sqlite3_exec(f.raw, "begin", nullptr, nullptr, nullptr), f.raw);
    sqlite3_bind_int(testSt, 1, f.updateKey);
    check(sqlite3_step(testSt), f.raw, SQLITE_ROW);
    sqlite3_reset(testSt);
    bindRecord(updateSt, record);
    sqlite3_bind_int(updateSt, 51, f.updateKey);
    check(sqlite3_step(updateSt), f.raw, SQLITE_DONE);
    sqlite3_reset(updateSt);
    check(sqlite3_exec(f.raw, "commit", nullptr, nullptr, nullptr), f.raw);
  }
  sqlite3_finalize(testSt);
  sqlite3_finalize(updateSt);
}

// --- Load -------------------------------------------------------------------

void BM_Load_Store(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    std::optional<ApplicationRecord> record = f.store->load(randomKey());
    if (!record) state.SkipWithError("no row");
    benchmark::DoNotOptimize(record);
  }
}

void BM_Load_Raw(benchmark::State& state) {
  Fixture& f = fixture();
  const QString select = QStringLiteral("select %1 from Register where SerialNo = ?1").arg(f.columns);
  sqlite3_stmt* st = nullptr;
  check(sqlite3_prepare16_v2(f.raw, select.utf16(), -1, &st, nullptr), f.raw);
  for (auto _ : state) {
    sqlite3_bind_int(st, 1, randomKey());
    check(sqlite3_step(st), f.raw, SQLITE_ROW);
    ApplicationRecord record;
    for (const FieldDef& def : fieldCatalogue()) {
      const int column = indexOf(def.id);
      switch (def.kind) {
        case FieldKind::Date: record.setDate(def.id, dateFromColumn(columnText(st, column))); break;
        case FieldKind::LongText: record.setText(def.id, columnText(st, column)); break;
        default: record.setText(def.id, trimControlAndBlanks(columnText(st, column))); break;
      }
    }
    sqlite3_reset(st);
    benchmark::DoNotOptimize(record);
  }
  sqlite3_finalize(st);
}

// --- Search -----------------------------------------------------------------

SearchConditions everyCondition() {
  SearchConditions c;
  c.noDateCondition = false;
  c.begDate = QDate(2001, 1, 1);
  c.endDate = QDate(2008, 6, 30);
  c.begSerialNo = QStringLiteral("100");
  c.endSerialNo = QStringLiteral("90000");
  c.begSerialNumber = QStringLiteral("WT01");
  c.endSerialNumber = QStringLiteral("WT08");
  c.entrustEntName = QString::fromUtf8("制药");
  c.acceptEntName = QString::fromUtf8("药业");
  c.drugName = QString::fromUtf8("胶囊");
  c.entrustType = kEntrustTypeContract;
  c.drugWH = QStringLiteral("H");
  c.drugJX = QString::fromUtf8("剂");
  return c;
}

void putOnScreen(TfrmSearchReg& d, const SearchConditions& c) {
  d.cbCheck->setChecked(c.noDateCondition);
  d.dtpBegDate->setDate(c.begDate.isValid() ? c.begDate : QDate(2000, 1, 1));
  d.dtpEndDate->setDate(c.endDate.isValid() ? c.endDate : QDate(2000, 1, 1));
  d.edtBegSerialNo->setText(c.begSerialNo);
  d.edtEndSerialNo->setText(c.endSerialNo);
  d.edtBegSerialNumber->setText(c.begSerialNumber);
  d.edtEndSerialNumber->setText(c.endSerialNumber);
  d.edtEntrustEntName->setText(c.entrustEntName);
  d.edtAcceptEntName->setText(c.acceptEntName);
  d.edtDrugName->setText(c.drugName);
  d.cbEntrustType->setCurrentIndex(c.entrustType.isEmpty() ? 2 : d.cbEntrustType->findText(c.entrustType));
  d.edtDrugWH->setText(c.drugWH);
  d.edtDrugJX->setText(c.drugJX);
}

void searchDialog(benchmark::State& state, const SearchConditions& conditions) {
  Fixture& f = fixture();
  TfrmSearchReg& d = *f.dialog;
  putOnScreen(d, conditions);
  qsizetype shown = 0;
  for (auto _ : state) {
    d.btnSearchClick();
    // What the grid paints: the visible rows' display texts.
    const int rows = std::min(kVisibleRows, d.Query->rowCount());
    for (int row = 0; row < rows; ++row)
      for (int column = 0; column < kSearchGridColumnCount; ++column)
        shown += d.Query->data(d.Query->index(row, column)).toString().size();
  }
  benchmark::DoNotOptimize(shown);
  state.counters["rows"] = d.Query->rowCount();
  d.Query->close();
}

void searchRaw(benchmark::State& state, const SearchConditions& conditions) {
  Fixture& f = fixture();
  const BoundStatement statement = buildSearchStatement(conditions, DbEngine::Sqlite);
  qsizetype read = 0;
  int rows = 0;
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare16_v2(f.raw, statement.text.utf16(), -1, &st, nullptr), f.raw);
    for (const auto& [name, value] : statement.values) {
      const int index = sqlite3_bind_parameter_index(st, name.toUtf8().constData());
      if (value.metaType().id() == QMetaType::Int)
        sqlite3_bind_int(st, index, value.toInt());
      else
        bindText(st, index, value.toString());
    }
    // Kept, as a grid keeps the rows it shows.
    std::vector<std::array<QString, kSearchColumnCount>> kept;
    kept.reserve(kGridFirstRead);
    while (static_cast<int>(kept.size()) < kGridFirstRead && sqlite3_step(st) == SQLITE_ROW) {
      auto& row = kept.emplace_back();
      for (int column = 0; column < kSearchColumnCount; ++column) {
        row[column] = columnText(st, column);
        read += row[column].size();
      }
    }
    rows = static_cast<int>(kept.size());
    sqlite3_finalize(st);
  }
  benchmark::DoNotOptimize(read);
  state.counters["rows"] = rows;
}

// The six months the dialog offers once "时间无效" is unticked: the date index
// finds the rows, which are then put in key order before the first can show.
SearchConditions sixMonths() {
  SearchConditions c;
  c.noDateCondition = false;
  c.begDate = QDate(2004, 1, 1);
  c.endDate = QDate(2004, 6, 30);
  return c;
}

void BM_SearchNone_Dialog(benchmark::State& state) { searchDialog(state, SearchConditions{}); }
void BM_SearchNone_Raw(benchmark::State& state) { searchRaw(state, SearchConditions{}); }
void BM_SearchEvery_Dialog(benchmark::State& state) { searchDialog(state, everyCondition()); }
void BM_SearchEvery_Raw(benchmark::State& state) { searchRaw(state, everyCondition()); }
void BM_SearchSixMonths_Dialog(benchmark::State& state) { searchDialog(state, sixMonths()); }
void BM_SearchSixMonths_Raw(benchmark::State& state) { searchRaw(state, sixMonths()); }

BENCHMARK(BM_SaveInsert_Store)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_SaveInsert_Raw)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_SaveUpdate_Store)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_SaveUpdate_Raw)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_SaveUpdate_RawUnversioned)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_Load_Store)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Load_Raw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchNone_Dialog)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchNone_Raw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchEvery_Dialog)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchEvery_Raw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchSixMonths_Dialog)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchSixMonths_Raw)->Unit(benchmark::kMicrosecond);

// Prints each program-side time over its bare counterpart after the table: the
// median over the repetitions of the ratio within one repetition (with random
// interleaving both sides of a repetition ran side by side, in the same round),
// or the single runs' ratio without repetitions.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      const std::int64_t repetition = std::max<std::int64_t>(run.repetition_index, 0);
      m_times[run.run_name.function_name][repetition] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const std::pair<const char*, const char*> pairs[] = {
        {"BM_SaveInsert_Store", "BM_SaveInsert_Raw"},
        {"BM_SaveUpdate_Store", "BM_SaveUpdate_Raw"},
        {"BM_SaveUpdate_Store", "BM_SaveUpdate_RawUnversioned"},
        {"BM_Load_Store", "BM_Load_Raw"},
        {"BM_SearchNone_Dialog", "BM_SearchNone_Raw"},
        {"BM_SearchEvery_Dialog", "BM_SearchEvery_Raw"},
        {"BM_SearchSixMonths_Dialog", "BM_SearchSixMonths_Raw"}};
    std::printf("\nratio (program / bare sqlite3), median of pairs   real    cpu  pairs\n");
    for (const auto& [mine, bare] : pairs) {
      if (!m_times.count(mine) || !m_times.count(bare)) continue;
      std::vector<double> real, cpu;
      for (const auto& [repetition, times] : m_times[mine]) {
        const auto other = m_times[bare].find(repetition);
        if (other == m_times[bare].end()) continue;
        real.push_back(times.first / other->second.first);
        cpu.push_back(times.second / other->second.second);
      }
      if (real.empty()) continue;
      std::printf("  %-21s / %-29s %6.2f %6.2f %4zu\n", mine + 3, bare + 3, median(real), median(cpu), real.size());
    }
  }

 private:
  static double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  }
  // function name -> repetition -> (real, cpu)
  std::map<std::string, std::map<std::int64_t, std::pair<double, double>>> m_times;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  std::fprintf(stderr, "making a database of %d applications...\n", kApplications);
  QElapsedTimer made;
  made.start();
  theFixture = std::make_unique<Fixture>();
  std::fprintf(stderr, "made in %.1f s\n", made.elapsed() / 1000.0);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  theFixture.reset();  // the dialog goes before the application object
  return 0;
}
