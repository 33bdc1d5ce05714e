// One whole print of an application (fifty pairs) against a running headless
// office, beside merely making a new document from the template, and beside the
// filling alone. Times are wall-clock: the work is done in the office process.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "print/FunctionWordRun.h"
#include "print/OfficeBackend.h"
#include "print/PrintApplication.h"
#include "record/ApplicationRecord.h"

using namespace ondrevel;

namespace {

OfficeOptions g_office;
const QString kTemplate = QStringLiteral(ONDREVEL_PROGRAM_DIR "/dot/Ondrevel.dot");

ApplicationRecord benchRecord() {
  ApplicationRecord record = ApplicationRecord::empty(QDate(2005, 1, 1));
  for (const FieldDef& field : fieldCatalogue()) {
    if (field.kind == FieldKind::LineText) record.setText(field.id, QStringLiteral("委托生产测试值") + field.nameText());
    if (field.kind == FieldKind::LongText) {
      record.setText(field.id, QStringLiteral("第一行内容\r\n第二行内容\r\n第三行内容"));
    }
  }
  record.setText(FieldId::EntrustType, kEntrustTypeContract);
  return record;
}

void closeDocument(const ObjectRef& document) { callMethod(document, QStringLiteral("Close"), {false}); }

std::unique_ptr<FunctionWordRun> makeWordRun() {
  auto wordRun = std::make_unique<FunctionWordRun>(std::make_shared<OfficeBackend>(g_office));
  wordRun->setReporter([](const QString& message) { throw OndrevelError(message); });
  return wordRun;
}

// Documents.Add of the template: the floor under any print.
void BM_LoadTemplate(benchmark::State& state) {
  auto backend = std::make_shared<OfficeBackend>(g_office);
  const ObjectRef app = backend->getActiveObject(QStringLiteral("Word.Application"));
  const ObjectRef documents = objectOf(getProperty(app, QStringLiteral("Documents")), QStringLiteral("Documents"));
  for (auto _ : state) {
    const ObjectRef document = objectOf(callMethod(documents, QStringLiteral("Add"), {kTemplate}), QStringLiteral("Add"));
    state.PauseTiming();
    closeDocument(document);
    state.ResumeTiming();
  }
}

// What the Print button does: gather fifty pairs, attach, new document, fill, show.
void BM_WholePrint(benchmark::State& state) {
  const ApplicationRecord record = benchRecord();
  const auto owned = makeWordRun();
  FunctionWordRun& wordRun = *owned;
  for (auto _ : state) {
    printApplication(wordRun, record, kTemplate);
    state.PauseTiming();
    closeDocument(wordRun.WordDoc());
    state.ResumeTiming();
  }
}

// FillBookmarks alone on a new document: five calls per pair.
void BM_FillFiftyPairs(benchmark::State& state) {
  const ApplicationRecord record = benchRecord();
  const auto owned = makeWordRun();
  FunctionWordRun& wordRun = *owned;
  for (const PrintPair& pair : printPairs(record)) wordRun.AddValue(pair.bookmark, pair.text);
  for (auto _ : state) {
    state.PauseTiming();
    if (wordRun.OpenTemplate(kTemplate) != 0) state.SkipWithError("template");
    state.ResumeTiming();
    wordRun.FillBookmarks();
    state.PauseTiming();
    closeDocument(wordRun.WordDoc());
    state.ResumeTiming();
  }
  state.counters["ms_per_pair"] = benchmark::Counter(
      50.0 * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_LoadTemplate)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK(BM_WholePrint)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK(BM_FillFiftyPairs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);

  QTemporaryDir profile;
  g_office.headless = true;
  g_office.profileFolder = profile.path() + QStringLiteral("/profile");
  g_office.pipeName = QStringLiteral("ondrevel_bench_%1").arg(::getpid());
  g_office.startTimeoutMs = 120000;
  OfficeBackend starter(g_office);
  try {
    starter.createObject(QStringLiteral("Word.Application"));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "no office: %s\n", error.what());
    return 1;
  }
  int status = 0;
  try {
    benchmark::RunSpecifiedBenchmarks();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "failed: %s\n", error.what());
    status = 1;
  }
  benchmark::Shutdown();
  starter.stopLaunchedOffice();
  return status;
}
