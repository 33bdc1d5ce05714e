// `ondrevel-cli print --pdf-dir` of 100 saved applications, as the acceptance
// office runs it: one process, one office for the batch. Each PDF's line is
// taken with its time as the companion writes it. Goal: each application after
// the first <= 0.5 s whole (the first one also starts the office). Counters:
// time to the first PDF, the median time per application after it, and the
// batch's mean per application after the first.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "db/Database.h"
#include "db/RegisterStore.h"
#include "db/Schema.h"

using namespace ondrevel;

namespace {

constexpr int kApplications = 100;

// Applications with every field filled and numbered (each PDF differs).
QString databaseOfApplications(const QTemporaryDir& dir) {
  const QString path = dir.filePath(QStringLiteral("batch.db"));
  createLocalDatabase(path);
  ConnectionSettings settings;
  settings.engine = DbEngine::Sqlite;
  settings.sqlitePath = path;
  const auto database = Database::open(settings);
  RegisterStore store(*database);
  for (int n = 1; n <= kApplications; ++n) {
    ApplicationRecord record = ApplicationRecord::empty(QDate(2004, 3, 5));
    for (const FieldDef& def : fieldCatalogue()) {
      if (def.kind == FieldKind::LineText) record.setText(def.id, def.nameText().left(8) + QString::number(n));
      if (def.kind == FieldKind::LongText) record.setText(def.id, QStringLiteral("第一行%1\r\n第二行").arg(n));
    }
    record.setText(FieldId::SerialNumber, QStringLiteral("苏WT04%1").arg(n, 4, 10, QLatin1Char('0')));
    record.setText(FieldId::EntrustType, kEntrustTypeContract);
    if (store.saveNew(record).status != SaveOutcome::Status::Saved) qFatal("could not save application %d", n);
  }
  return path;
}

void BM_BatchOfHundredToPdf(benchmark::State& state) {
  QTemporaryDir dir;
  const QString database = databaseOfApplications(dir);
  int round = 0;
  for (auto _ : state) {
    const QString out = dir.filePath(QStringLiteral("out%1").arg(++round));
    QProcess companion;
    companion.setWorkingDirectory(dir.path());
    QElapsedTimer timer;
    timer.start();
    companion.start(QStringLiteral(ONDREVEL_CLI_PROGRAM),
                    {QStringLiteral("print"), QStringLiteral("--db"), database, QStringLiteral("--serial-from"),
                     QStringLiteral("1"), QStringLiteral("--pdf-dir"), out});
    std::vector<double> done;  // ms since the start at which each PDF's line came
    QByteArray pending;
    while (companion.state() != QProcess::NotRunning || companion.bytesAvailable() > 0) {
      companion.waitForReadyRead(100);
      pending += companion.readAllStandardOutput();
      for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1))
        done.push_back(bench::msSince(timer));
    }
    if (companion.exitCode() != 0 || int(done.size()) != kApplications) {
      state.SkipWithError(companion.readAllStandardError().toStdString().c_str());
      break;
    }
    std::vector<double> gaps;
    for (std::size_t i = 1; i < done.size(); ++i) gaps.push_back(done[i] - done[i - 1]);
    std::sort(gaps.begin(), gaps.end());
    state.SetIterationTime(done.back() / 1000.0);
    state.counters["first_pdf_ms"] = done.front();
    state.counters["per_application_ms"] = gaps[gaps.size() / 2];
    state.counters["mean_after_first_ms"] = (done.back() - done.front()) / double(kApplications - 1);
    QDir(out).removeRecursively();
  }
}

BENCHMARK(BM_BatchOfHundredToPdf)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return runBenchmarks(argc, argv); }
