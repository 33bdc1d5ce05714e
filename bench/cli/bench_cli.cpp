// `ondrevel-cli import` of 1,000 exchange files into a new local database beside
// the least that any import must do, in pairs run in turn (bare, companion, ...):
// libxml2 parsing each file, its two keys for finding earlier submissions of it
// looked up among the saved ones, and sqlite3 inserting its texts and its keys,
// each file in a transaction of its own, in WAL mode with synchronous=FULL, as the companion
// saves it. The bare side uses libxml2 and sqlite3 alone (the field catalogue only
// names the columns beforehand). Goal: the median of the pairs' ratios <= 1.5.
// The companion runs as its own process, started once per batch as users start it.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sqlite3.h>

#include <string>
#include <unordered_map>
#include <vector>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>

#include "bench/support/BenchApplications.h"
#include "bench/support/BenchSupport.h"
#include "db/Schema.h"
#include "exchange/ExchangeFile.h"

using namespace ondrevel;

namespace {

constexpr int kFiles = 1000;

using bench::realisticApplication;

struct Files {
  QTemporaryDir dir;
  QStringList names;
  Files() {
    for (int i = 0; i < kFiles; ++i) {
      const QString name = QStringLiteral("f%1.xml").arg(i, 4, 10, QLatin1Char('0'));
      writeExchangeFile(dir.filePath(name), realisticApplication(i));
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

// `ondrevel-cli import` of the whole batch, as its users start it.
double companionBatch(const QString& db) {
  QStringList arguments{"import", "--db", db};
  for (const QString& name : files().names) arguments << files().dir.filePath(name);
  const bench::ChildRun run = bench::runChild(QStringLiteral(ONDREVEL_CLI_PROGRAM), arguments);
  if (!run.ok) throw std::runtime_error("ondrevel-cli import failed");
  return run.ms;
}

void exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : "sqlite3_exec failed";
    sqlite3_free(error);
    throw std::runtime_error(message);
  }
}

// What finds a name again however it was typed: NFKC, no blanks, case-folded.
QString folded(const QString& value) {
  QString key = value.normalized(QString::NormalizationForm_KC);
  key.removeIf([](QChar c) { return c.isSpace(); });
  return key.toCaseFolded();
}

QByteArray halfDigest(const QString& text) {
  return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).left(16).toHex();
}

void bindKey(sqlite3_stmt* statement, int parameter, const QByteArray& key) {
  if (key.isEmpty()) sqlite3_bind_null(statement, parameter);
  else sqlite3_bind_text(statement, parameter, key.constData(), int(key.size()), SQLITE_TRANSIENT);
}

const char kEarlier[] =
    "select k.SerialNo, r.SerialNumber, r.DrugWH, r.EntrustEntName, r.AcceptEntName "
    "from SubmissionKey k join Register r on r.SerialNo = k.SerialNo where k.NumberKey = ?1 "
    "union all select k.SerialNo, r.SerialNumber, r.DrugWH, r.EntrustEntName, r.AcceptEntName "
    "from SubmissionKey k join Register r on r.SerialNo = k.SerialNo where k.SubjectKey = ?2 order by 1 desc";
const char kKeys[] = "insert into SubmissionKey (SerialNo, NumberKey, SubjectKey) values (?1, ?2, ?3)";

// The same batch with libxml2 and sqlite3 alone: each file parsed, the texts of the
// Register element's children bound by element name, its two keys (the acceptance
// number, and the approval number with both parties: each folded, half of its
// SHA-256) looked up among the saved applications, and the texts and keys inserted
// in a transaction of its own, in WAL mode with synchronous=FULL, as the companion
// saves each file.
struct Bare {
  QByteArray insert;
  std::unordered_map<std::string, int> parameterOf;  // element name -> parameter
  std::vector<QByteArray> paths;
  std::string numberElement, drugElement, entrustingElement, entrustedElement;
  Bare() {
    QStringList columns, placeholders;
    int parameter = 0;
    for (const FieldDef& def : fieldCatalogue()) {
      columns << def.columnName();
      placeholders << QStringLiteral("?");
      parameterOf[def.name] = ++parameter;
      if (def.id == FieldId::SerialNumber) numberElement = def.name;
      if (def.id == FieldId::DrugWH) drugElement = def.name;
      if (def.id == FieldId::EntrustEntName) entrustingElement = def.name;
      if (def.id == FieldId::AcceptEntName) entrustedElement = def.name;
    }
    insert = QStringLiteral("insert into Register (%1) values (%2)").arg(columns.join(u','), placeholders.join(u',')).toUtf8();
    for (const QString& name : files().names) paths.push_back(QFile::encodeName(files().dir.filePath(name)));
  }

  double batch(const QByteArray& path) const {
    QElapsedTimer timer;
    timer.start();
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    sqlite3_stmt* earlier = nullptr;
    sqlite3_stmt* keys = nullptr;
    const auto close = [&] {
      sqlite3_finalize(statement);
      sqlite3_finalize(earlier);
      sqlite3_finalize(keys);
      sqlite3_close(db);
    };
    try {
      if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open the database");
      sqlite3_busy_timeout(db, 5000);
      exec(db, "pragma journal_mode=WAL");
      exec(db, "pragma synchronous=FULL");
      if (sqlite3_prepare_v2(db, insert.constData(), int(insert.size()), &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
      if (sqlite3_prepare_v2(db, kEarlier, -1, &earlier, nullptr) != SQLITE_OK ||
          sqlite3_prepare_v2(db, kKeys, -1, &keys, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
      for (const QByteArray& file : paths) {
        QString number, drug, entrusting, entrusted;
        xmlDocPtr doc = xmlReadFile(file.constData(), nullptr, XML_PARSE_NONET);
        if (!doc) throw std::runtime_error("parse failed");
        xmlNodePtr reg = xmlDocGetRootElement(doc)->children;
        while (reg && !(reg->type == XML_ELEMENT_NODE && xmlStrEqual(reg->name, BAD_CAST "Register"))) reg = reg->next;
        for (xmlNodePtr field = reg ? reg->children : nullptr; field; field = field->next) {
          if (field->type != XML_ELEMENT_NODE) continue;
          const auto found = parameterOf.find(reinterpret_cast<const char*>(field->name));
          if (found == parameterOf.end()) continue;
          xmlChar* text = xmlNodeGetContent(field);
          sqlite3_bind_text(statement, found->second, reinterpret_cast<const char*>(text), -1, SQLITE_TRANSIENT);
          const char* name = reinterpret_cast<const char*>(field->name);
          if (name == numberElement) number = QString::fromUtf8(reinterpret_cast<const char*>(text));
          else if (name == drugElement) drug = QString::fromUtf8(reinterpret_cast<const char*>(text));
          else if (name == entrustingElement) entrusting = QString::fromUtf8(reinterpret_cast<const char*>(text));
          else if (name == entrustedElement) entrusted = QString::fromUtf8(reinterpret_cast<const char*>(text));
          xmlFree(text);
        }
        xmlFreeDoc(doc);
        number = folded(number), drug = folded(drug), entrusting = folded(entrusting), entrusted = folded(entrusted);
        const QByteArray numberKey = number.isEmpty() ? QByteArray() : halfDigest(number);
        const QByteArray subjectKey = drug.isEmpty() || entrusting.isEmpty() || entrusted.isEmpty()
                                          ? QByteArray()
                                          : halfDigest(drug + u'\n' + entrusting + u'\n' + entrusted);
        bindKey(earlier, 1, numberKey);
        bindKey(earlier, 2, subjectKey);
        int found = 0, step = SQLITE_ROW;
        while ((step = sqlite3_step(earlier)) == SQLITE_ROW) found += sqlite3_column_int(earlier, 0) > 0;
        if (step != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_reset(earlier);
        benchmark::DoNotOptimize(found);
        exec(db, "begin");
        if (sqlite3_step(statement) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_bind_int64(keys, 1, sqlite3_last_insert_rowid(db));
        bindKey(keys, 2, numberKey);
        bindKey(keys, 3, subjectKey);
        if (sqlite3_step(keys) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_reset(keys);
        exec(db, "commit");
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
      }
    } catch (...) {
      close();
      throw;
    }
    close();
    return bench::msSince(timer);
  }
};

void BM_ImportBesideBareLibxml2Sqlite(benchmark::State& state) {
  const Bare bare;
  std::vector<double> companion, baseline, ratios;
  try {
    for (auto _ : state) {
      const double b = bare.batch(QFile::encodeName(freshDatabase()));
      const double c = companionBatch(freshDatabase());
      state.SetIterationTime(c / 1000.0);
      baseline.push_back(b);
      companion.push_back(c);
      ratios.push_back(c / b);
    }
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  state.counters["companion_ms"] = bench::median(companion);
  state.counters["bare_ms"] = bench::median(baseline);
  state.counters["ratio"] = bench::median(ratios);
  state.counters["goal"] = 1.5;
}

}  // namespace

BENCHMARK(BM_ImportBesideBareLibxml2Sqlite)
    ->Iterations(bench::pairCount(3, 1))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return runBenchmarks(argc, argv); }
