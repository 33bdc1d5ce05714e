// `ondrevel-cli import` of 1,000 exchange files into a new local database, beside
// the least that any import must do in the same run: 1,000 bare ParseExchangeFile
// calls and 1,000 raw sqlite3 inserts of the parsed texts, each insert committed
// on its own with the same journal and sync settings (as every import is saved in
// its own transaction). Goal: the companion at most 1.5 x the bare work.
// Both are measured in wall-clock time (the companion runs as its own process,
// started once per batch as its users start it).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include "db/Schema.h"
#include "exchange/ExchangeFile.h"

using namespace ondrevel;

namespace {

constexpr int kFiles = 1000;

// A realistic application: every line text filled with a few words, memos of a
// few lines, the acceptance number counting up.
ApplicationRecord application(int n) {
  ApplicationRecord r = ApplicationRecord::empty(QDate(2004, 3, 5));
  for (const FieldDef& def : fieldCatalogue()) {
    if (def.kind == FieldKind::LineText)
      r.setText(def.id, (QString::fromUtf8(def.accessible_name) + QStringLiteral("第%1号")).arg(n).left(def.input_limit));
    else if (def.kind == FieldKind::LongText)
      r.setText(def.id, QStringLiteral("片剂、硬胶囊剂、颗粒剂（含中药前处理提取）\r\n口服溶液剂；第%1号\r\n").arg(n).repeated(4));
  }
  r.setText(FieldId::SerialNumber, QStringLiteral("苏WT04%1").arg(n, 4, 10, QLatin1Char('0')));
  r.setText(FieldId::EntrustType, n % 2 ? kEntrustTypeContract : kEntrustTypeExtension);
  return r;
}

struct Files {
  QTemporaryDir dir;
  QStringList names;
  Files() {
    for (int i = 0; i < kFiles; ++i) {
      const QString name = QStringLiteral("f%1.xml").arg(i, 4, 10, QLatin1Char('0'));
      writeExchangeFile(dir.filePath(name), application(i));
      names << name;
    }
  }
};

Files& files() {
  static Files f;
  return f;
}

// A new, empty database for one batch (its making is not measured).
QString freshDatabase() {
  static int made = 0;
  const QString path = files().dir.filePath(QStringLiteral("db%1.db").arg(++made));
  QFile::remove(path);
  createLocalDatabase(path);
  return path;
}

void BM_CliImport(benchmark::State& state) {
  Files& f = files();
  for (auto _ : state) {
    state.PauseTiming();
    const QString db = freshDatabase();
    QProcess cli;
    cli.setWorkingDirectory(f.dir.path());
    cli.setStandardOutputFile(QProcess::nullDevice());
    state.ResumeTiming();
    cli.start(QStringLiteral(ONDREVEL_CLI_PROGRAM), QStringList{"import", "--db", db} + f.names);
    if (!cli.waitForFinished(-1) || cli.exitCode() != 0) {
      state.SkipWithError(("ondrevel-cli import failed: " + cli.readAllStandardError()).constData());
      break;
    }
  }
  state.counters["files/s"] = benchmark::Counter(double(kFiles) * state.iterations(), benchmark::Counter::kIsRate);
}

void exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : "sqlite3_exec failed";
    sqlite3_free(error);
    throw std::runtime_error(message);
  }
}

void BM_BareParseAndSqliteInsert(benchmark::State& state) {
  Files& f = files();
  QStringList columns, placeholders;
  for (const FieldDef& def : fieldCatalogue()) {
    columns << def.columnName();
    placeholders << QStringLiteral("?");
  }
  const QByteArray insert = QStringLiteral("insert into Register (%1) values (%2)")
                                .arg(columns.join(u','), placeholders.join(u','))
                                .toUtf8();
  for (auto _ : state) {
    state.PauseTiming();
    const QByteArray path = QFile::encodeName(freshDatabase());
    state.ResumeTiming();
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    try {
      if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open the database");
      sqlite3_busy_timeout(db, 5000);
      exec(db, "pragma journal_mode=WAL");
      exec(db, "pragma synchronous=FULL");
      if (sqlite3_prepare_v2(db, insert.constData(), int(insert.size()), &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
      for (const QString& name : f.names) {
        EntrustRegister reg;
        if (!ParseExchangeFile(f.dir.filePath(name), reg).ok()) throw std::runtime_error("parse failed");
        int column = 1;
        for (const FieldDef& def : fieldCatalogue()) {
          const QByteArray text = reg[def.id].toUtf8();
          sqlite3_bind_text(statement, column++, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        if (sqlite3_step(statement) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_reset(statement);
      }
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
  }
  state.counters["files/s"] = benchmark::Counter(double(kFiles) * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_CliImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BareParseAndSqliteInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  files();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
