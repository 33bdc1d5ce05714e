// The register store and the search dialog on a local database of 100,000 saved
// applications, each beside the same statements run through the bare sqlite3 C
// API on a second connection to the same file with the same settings (WAL,
// synchronous=FULL). Goals: Save (insert, update), Load and the search (through
// to the texts of the grid's visible rows) at most 1.3x the bare statements.
//
// Both sides do the same work: the bare side keeps its statements prepared as the
// store does, binds the same fifty values, reads every column into the program's
// text type, and for a search prepares the dialog's statement and reads and keeps
// as many rows as the grid's first read does. The bare side calls nothing of the
// program: it gets the statements' texts and values as plain data beforehand.
// A Save checks the row's version: the update writes only over the version it
// read, tells from the changed-row count whether it did, and reads the new
// version back, and so does the bare side; each side updates a row of its own.
// BM_SaveUpdateUnversioned sets the store's Save beside the bare Save as it was
// before versions (key test, plain update): the whole cost of the version check.
//
// Each entry runs pairs in turn (program, bare, program, bare ...) and reports
// the median of the pairs' ratios (`ratio`, with its `goal`) and the medians of
// both sides. BENCH_QUICK=1 runs fewer pairs; ONDREVEL_BENCH_ROWS=n makes a
// smaller database (for a run under callgrind).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include "app/Searchreg.h"
#include "controls/Comboboxex.h"
#include "controls/Digiedit.h"
#include "db/Database.h"
#include "db/RegisterStore.h"
#include "db/Schema.h"
#include "db/SearchResultModel.h"
#include "db/SearchStatement.h"
#include "db/StoreValues.h"
#include "platform/Gb.h"
#include "bench/support/BenchSupport.h"

using namespace ondrevel;

namespace {

int applications() {
  static const int rows = qEnvironmentVariableIsSet("ONDREVEL_BENCH_ROWS") ? qEnvironmentVariableIntValue("ONDREVEL_BENCH_ROWS") : 100000;
  return rows;
}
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

// The fifty values as the bare side binds them, in catalogue order.
std::vector<QString> bareValues(const ApplicationRecord& r) {
  std::vector<QString> values;
  for (const FieldDef& def : fieldCatalogue())
    values.push_back(def.kind == FieldKind::Date ? r.date(def.id).toString(QStringLiteral("yyyy-MM-dd")) : r.takenText(def.id));
  return values;
}

void bindRecord(sqlite3_stmt* st, const ApplicationRecord& r) {
  const std::vector<QString> values = bareValues(r);
  for (int i = 0; i < int(values.size()); ++i) bindText(st, i + 1, values[i]);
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

// The quickest way to a QString: the engine's own UTF-8, converted by Qt.
QString columnText(sqlite3_stmt* st, int column) {
  const unsigned char* text = sqlite3_column_text(st, column);
  const int bytes = sqlite3_column_bytes(st, column);
  return QString::fromUtf8(reinterpret_cast<const char*>(text), bytes);
}


struct Fixture {
  QTemporaryDir dir;
  QString path;
  std::unique_ptr<Database> database;
  std::unique_ptr<RegisterStore> store;
  sqlite3* raw = nullptr;
  std::unique_ptr<TfrmSearchReg> dialog;
  QString columns, placeholders, assignments;
  std::string kinds;  // per column: 'd' a date, 'm' a long text, 't' a line text
  int updateKey = 0;      // the row the store's Save updates
  RowVersion updateVersion = 0;
  int bareUpdateKey = 0;  // the row the bare Save updates

  Fixture() {
    path = dir.filePath(QStringLiteral("dbs/EntDBS.db"));
    createLocalDatabase(path);
    QStringList c, p, a;
    for (const FieldDef& def : fieldCatalogue()) {
      c << def.columnName();
      p << u'?' + QString::number(indexOf(def.id) + 1);
      a << def.columnName() + QStringLiteral(" = ?") + QString::number(indexOf(def.id) + 1);
      kinds += def.kind == FieldKind::Date ? 'd' : def.kind == FieldKind::LongText ? 'm' : 't';
    }
    columns = c.join(QStringLiteral(", "));
    placeholders = p.join(QStringLiteral(", "));
    assignments = a.join(QStringLiteral(", "));

    // The system's own VFS by name: the program installs its file guard as the
    // default, which the bare engine does not have.
    check(sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READWRITE, "unix"), raw);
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
    outcome = store->saveNew(application(7));
    if (outcome.status != SaveOutcome::Status::Saved) std::abort();
    bareUpdateKey = outcome.serialNo;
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
    for (int n = 1; n <= applications(); ++n) {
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

int randomKey() { return 1 + QRandomGenerator::global()->bounded(applications()); }

// --- Pairs -----------------------------------------------------------------

// The pairs in turn (bare, program, bare, program ...), after one warming run of
// each side: the first runs prepare their statements and read their pages.
template <typename Program, typename Bare>
void runPairs(benchmark::State& state, double goal, Program program, Bare bare) {
  program();
  bare();
  bench::runPairs(state, program, bare, goal);
}

int pairs(int normal) { return qEnvironmentVariableIsSet("BENCH_QUICK") ? std::max(5, normal / 20) : normal; }

// --- Save: insert, update -----------------------------------------------------

// What finds a name again however it was typed (NFKC, no blanks, case-folded),
// and half of its SHA-256: the two keys by which an import knows an application.
QString folded(const QString& value) {
  QString key = value.normalized(QString::NormalizationForm_KC);
  key.removeIf([](QChar c) { return c.isSpace(); });
  return key.toCaseFolded();
}

void bindKey(sqlite3_stmt* st, int parameter, const QString& foldedText) {
  if (foldedText.isEmpty()) {
    sqlite3_bind_null(st, parameter);
    return;
  }
  const QByteArray key =
      QCryptographicHash::hash(foldedText.toUtf8(), QCryptographicHash::Sha256).left(16).toHex();
  sqlite3_bind_text(st, parameter, key.constData(), int(key.size()), SQLITE_TRANSIENT);
}

// The bare side of a Save: its own transaction, the statements kept prepared,
// the fifty values bound as UTF-16 text, the row's new version read back, and
// the row's two keys written beside it (updated, or inserted for a new row), as
// a Save keeps them.
struct BareSave {
  sqlite3* raw;
  sqlite3_stmt* st = nullptr;
  sqlite3_stmt* stampSt = nullptr;
  sqlite3_stmt* keyInsertSt = nullptr;
  sqlite3_stmt* keyUpdateSt = nullptr;
  BareSave(sqlite3* db, const QString& text) : raw(db) {
    check(sqlite3_prepare16_v2(raw, text.utf16(), -1, &st, nullptr), raw);
    check(sqlite3_prepare_v2(raw, kStampStatement, -1, &stampSt, nullptr), raw);
    check(sqlite3_prepare_v2(raw, "insert into SubmissionKey (SerialNo, NumberKey, SubjectKey) values (?1, ?2, ?3)",
                             -1, &keyInsertSt, nullptr),
          raw);
    check(sqlite3_prepare_v2(raw, "update SubmissionKey set NumberKey = ?2, SubjectKey = ?3 where SerialNo = ?1", -1,
                             &keyUpdateSt, nullptr),
          raw);
  }
  ~BareSave() {
    sqlite3_finalize(st);
    sqlite3_finalize(stampSt);
    sqlite3_finalize(keyInsertSt);
    sqlite3_finalize(keyUpdateSt);
  }
  void keepKeys(const std::vector<QString>& values, sqlite3_int64 key, bool newRow) {
    const auto value = [&](FieldId id) { return folded(values[size_t(indexOf(id))]); };
    const QString number = value(FieldId::SerialNumber);
    const QString drug = value(FieldId::DrugWH), entrusting = value(FieldId::EntrustEntName),
                  entrusted = value(FieldId::AcceptEntName);
    const QString subject = drug.isEmpty() || entrusting.isEmpty() || entrusted.isEmpty()
                                ? QString()
                                : drug + u'\n' + entrusting + u'\n' + entrusted;
    for (sqlite3_stmt* keySt : {keyUpdateSt, keyInsertSt}) {
      if (newRow && keySt == keyUpdateSt) continue;
      sqlite3_bind_int64(keySt, 1, key);
      bindKey(keySt, 2, number);
      bindKey(keySt, 3, subject);
      check(sqlite3_step(keySt), raw, SQLITE_DONE);
      sqlite3_reset(keySt);
      if (sqlite3_changes(raw) > 0) return;
    }
  }
  sqlite3_int64 version(int key) { return readStamp(raw, stampSt, key); }
  // A new row, or (with `key`) over row `key` while it has `readVersion`.
  sqlite3_int64 write(const std::vector<QString>& values, int key = 0, sqlite3_int64 readVersion = 0) {
    check(sqlite3_exec(raw, "begin", nullptr, nullptr, nullptr), raw);
    for (int i = 0; i < int(values.size()); ++i) bindText(st, i + 1, values[i]);
    if (key) {
      sqlite3_bind_int(st, int(values.size()) + 1, key);
      sqlite3_bind_int64(st, int(values.size()) + 2, readVersion);
    }
    check(sqlite3_step(st), raw, SQLITE_DONE);
    sqlite3_reset(st);
    if (sqlite3_changes(raw) != 1) std::abort();  // the row changed
    const sqlite3_int64 row = key ? key : sqlite3_last_insert_rowid(raw);
    keepKeys(values, row, key == 0);
    const sqlite3_int64 written = readStamp(raw, stampSt, row);
    check(sqlite3_exec(raw, "commit", nullptr, nullptr, nullptr), raw);
    return written;
  }
};

// The store's Save over the row it updates, keeping the version it wrote.
void storeUpdate(Fixture& f, const ApplicationRecord& record, const QString& key) {
  const SaveOutcome outcome = f.store->save(record, key, f.updateVersion);
  if (outcome.status != SaveOutcome::Status::Saved) std::abort();
  f.updateVersion = outcome.version;
}

void BM_SaveInsert(benchmark::State& state) {
  Fixture& f = fixture();
  const ApplicationRecord record = application(42);
  const std::vector<QString> values = bareValues(record);
  BareSave bare(f.raw, QStringLiteral("insert into Register (%1) values (%2)").arg(f.columns, f.placeholders));
  runPairs(
      state, 1.3,
      [&] {
        if (f.store->saveNew(record).status != SaveOutcome::Status::Saved) std::abort();
      },
      [&] { bare.write(values); });
}

void BM_SaveUpdate(benchmark::State& state) {
  Fixture& f = fixture();
  const ApplicationRecord record = application(43);
  const std::vector<QString> values = bareValues(record);
  const QString key = QString::number(f.updateKey);
  BareSave bare(f.raw,
                QStringLiteral("update Register set %1 where SerialNo = ?51 and RowVersion = ?52").arg(f.assignments));
  sqlite3_int64 bareVersion = bare.version(f.bareUpdateKey);
  runPairs(
      state, 1.3, [&] { storeUpdate(f, record, key); },
      [&] { bareVersion = bare.write(values, f.bareUpdateKey, bareVersion); });
}

// The bare Save before rows had versions: key test, then a plain update.
void BM_SaveUpdateUnversioned(benchmark::State& state) {
  Fixture& f = fixture();
  const ApplicationRecord record = application(43);
  const std::vector<QString> values = bareValues(record);
  const QString key = QString::number(f.updateKey);
  const QString update = QStringLiteral("update Register set %1 where SerialNo = ?51").arg(f.assignments);
  sqlite3_stmt* testSt = nullptr;
  sqlite3_stmt* updateSt = nullptr;
  check(sqlite3_prepare_v2(f.raw, "select SerialNo from Register where SerialNo = ?1", -1, &testSt, nullptr), f.raw);
  check(sqlite3_prepare16_v2(f.raw, update.utf16(), -1, &updateSt, nullptr), f.raw);
  runPairs(
      state, 1.5, [&] { storeUpdate(f, record, key); },
      [&] {
        check(sqlite3_exec(f.raw, "begin", nullptr, nullptr, nullptr), f.raw);
        sqlite3_bind_int(testSt, 1, f.bareUpdateKey);
        check(sqlite3_step(testSt), f.raw, SQLITE_ROW);
        sqlite3_reset(testSt);
        for (int i = 0; i < int(values.size()); ++i) bindText(updateSt, i + 1, values[i]);
        sqlite3_bind_int(updateSt, int(values.size()) + 1, f.bareUpdateKey);
        check(sqlite3_step(updateSt), f.raw, SQLITE_DONE);
        sqlite3_reset(updateSt);
        check(sqlite3_exec(f.raw, "commit", nullptr, nullptr, nullptr), f.raw);
      });
  sqlite3_finalize(testSt);
  sqlite3_finalize(updateSt);
}

// --- Load -------------------------------------------------------------------

// What the bare side reads one application into: the fifty texts, line texts
// without their outer blanks, dates as dates.
struct BareApplication {
  std::array<QString, 50> texts;
  std::array<QDate, 50> dates;
};

void BM_Load(benchmark::State& state) {
  Fixture& f = fixture();
  const QString select = QStringLiteral("select %1, RowVersion from Register where SerialNo = ?1").arg(f.columns);
  sqlite3_stmt* st = nullptr;
  check(sqlite3_prepare16_v2(f.raw, select.utf16(), -1, &st, nullptr), f.raw);
  int key = 0;
  runPairs(
      state, 1.3,
      [&] {
        key = randomKey();
        RowVersion version = 0;
        std::optional<ApplicationRecord> record = f.store->load(key, &version);
        if (!record) std::abort();
        benchmark::DoNotOptimize(record);
        benchmark::DoNotOptimize(version);
      },
      [&] {
        // The same row as the program's run just read.
        sqlite3_bind_int(st, 1, key ? key : 1);
        check(sqlite3_step(st), f.raw, SQLITE_ROW);
        BareApplication read;
        for (int column = 0; column < int(f.kinds.size()); ++column) {
          const QString text = columnText(st, column);
          switch (f.kinds[column]) {
            case 'd': read.dates[column] = QDate::fromString(text.left(10), Qt::ISODate); break;
            case 'm': read.texts[column] = text; break;
            default: read.texts[column] = text.trimmed(); break;
          }
        }
        const sqlite3_int64 version = sqlite3_column_int64(st, int(f.kinds.size()));
        sqlite3_reset(st);
        benchmark::DoNotOptimize(read);
        benchmark::DoNotOptimize(version);
      });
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

// One text condition: the medicine's name, found anywhere in the column.
SearchConditions textCondition() {
  SearchConditions c;
  c.drugName = QString::fromUtf8("胶囊");
  return c;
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

// The dialog's search as the user runs it (查询 pressed), through to the texts of
// the rows the grid shows; beside it the same statement on the bare connection,
// prepared, bound, and as many rows read and kept as the grid's first read.
void searchPairs(benchmark::State& state, const SearchConditions& conditions) {
  Fixture& f = fixture();
  TfrmSearchReg& d = *f.dialog;
  putOnScreen(d, conditions);
  // The bare side takes the statement's text and values as plain data.
  const BoundStatement statement = buildSearchStatement(conditions, DbEngine::Sqlite);
  const QString text = statement.text;
  std::vector<std::pair<QByteArray, QString>> textValues;
  std::vector<std::pair<QByteArray, int>> intValues;
  for (const auto& [name, value] : statement.values) {
    if (value.metaType().id() == QMetaType::Int)
      intValues.emplace_back(name.toUtf8(), value.toInt());
    else
      textValues.emplace_back(name.toUtf8(), value.toString());
  }
  qsizetype shown = 0;
  int rows = 0;
  runPairs(
      state, 1.3,
      [&] {
        d.btnSearchClick();
        // What the grid paints: the visible rows' display texts.
        const int visible = std::min(kVisibleRows, d.Query->rowCount());
        for (int row = 0; row < visible; ++row)
          for (int column = 0; column < kSearchGridColumnCount; ++column)
            shown += d.Query->data(d.Query->index(row, column)).toString().size();
      },
      [&] {
        sqlite3_stmt* st = nullptr;
        check(sqlite3_prepare16_v2(f.raw, text.utf16(), -1, &st, nullptr), f.raw);
        for (const auto& [name, value] : intValues)
          sqlite3_bind_int(st, sqlite3_bind_parameter_index(st, name.constData()), value);
        for (const auto& [name, value] : textValues) bindText(st, sqlite3_bind_parameter_index(st, name.constData()), value);
        // Kept, as a grid keeps the rows it shows.
        std::vector<std::array<QString, kSearchColumnCount>> kept;
        kept.reserve(kGridFirstRead);
        while (static_cast<int>(kept.size()) < kGridFirstRead && sqlite3_step(st) == SQLITE_ROW) {
          auto& row = kept.emplace_back();
          for (int column = 0; column < kSearchColumnCount; ++column) {
            row[column] = columnText(st, column);
            shown += row[column].size();
          }
        }
        rows = static_cast<int>(kept.size());
        sqlite3_finalize(st);
      });
  benchmark::DoNotOptimize(shown);
  state.counters["rows"] = rows;
  d.Query->close();
}

void BM_SearchNone(benchmark::State& state) { searchPairs(state, SearchConditions{}); }
void BM_SearchText(benchmark::State& state) { searchPairs(state, textCondition()); }
void BM_SearchEvery(benchmark::State& state) { searchPairs(state, everyCondition()); }
void BM_SearchSixMonths(benchmark::State& state) { searchPairs(state, sixMonths()); }

BENCHMARK(BM_SaveInsert)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(pairs(400));
BENCHMARK(BM_SaveUpdate)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(pairs(400));
BENCHMARK(BM_SaveUpdateUnversioned)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(pairs(400));
BENCHMARK(BM_Load)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(pairs(4000));
BENCHMARK(BM_SearchNone)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(pairs(1000));
BENCHMARK(BM_SearchText)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(pairs(1000));
BENCHMARK(BM_SearchEvery)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(pairs(100));
BENCHMARK(BM_SearchSixMonths)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(pairs(100));

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  std::fprintf(stderr, "making a database of %d applications...\n", applications());
  QElapsedTimer made;
  made.start();
  theFixture = std::make_unique<Fixture>();
  std::fprintf(stderr, "made in %.1f s\n", made.elapsed() / 1000.0);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  theFixture.reset();  // the dialog goes before the application object
  return 0;
}
