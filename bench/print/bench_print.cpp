// Printing in a running headless office, wall-clock (the work is done in the
// office process):
//  - BM_PrintBesideTemplateLoad: what the Print button does (fifty pairs, attach,
//    new document, fill, show) beside merely adding a document from the template
//    in the same office, the floor under any print; interleaved in pairs (load,
//    print, load, print ...). Goal: ratio <= 2 (median of the pairs' ratios).
//    The office's own CPU time in each window is a second figure (cpu_ratio):
//    it moves less than wall time on a shared machine. The writes go through
//    the program's script in the office's private profile.
//  - BM_PrintCallByCallBesideTemplateLoad: the same with the office reached as
//    one whose profile is not ours (the window with a user's office): every
//    write is its own call over the pipe. Shown, not held to the goal.
//  - BM_PdfPerApplication: one application to PDF as the command line prints it
//    (the same print, then the document stored as PDF and closed), in the
//    printer's private office once it runs. Goal: <= 0.5 s.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "print/FunctionWordRun.h"
#include "print/OfficeBackend.h"
#include "print/OfficePdfPrinter.h"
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

using bench::median;
using bench::msSince;

qint64 g_officeGroup = 0;  // process group of the office the benchmark started

// CPU time so far, in ms, of every thread of the office's processes (the
// scheduler's nanosecond account, /proc/PID/task/TID/schedstat).
double officeCpuMs() {
  double ns = 0;
  for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid.toLongLong() <= 0 || !stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 3 || fields[2].toLongLong() != g_officeGroup) continue;  // pgrp
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      QFile schedstat(tasks + QLatin1Char('/') + tid + QStringLiteral("/schedstat"));
      if (schedstat.open(QIODevice::ReadOnly)) ns += schedstat.readAll().split(' ').value(0).toDouble();
    }
  }
  return ns / 1e6;
}

void closeDocument(const ObjectRef& document) { callMethod(document, QStringLiteral("Close"), {false}); }

// `privateProfile`: the office is reached as one on our private profile (the
// writes go through the program's script there); otherwise as an office on a
// profile not ours, as the window may find the user's (the writes call by call).
void printBesideTemplateLoad(benchmark::State& state, bool privateProfile) {
  const ApplicationRecord record = benchRecord();
  OfficeOptions attaching = g_office;
  if (!privateProfile) attaching.profileFolder.clear();
  auto backend = std::make_shared<OfficeBackend>(attaching);
  const ObjectRef app = backend->getActiveObject(QStringLiteral("Word.Application"));
  const ObjectRef documents = objectOf(getProperty(app, QStringLiteral("Documents")), QStringLiteral("Documents"));
  FunctionWordRun wordRun(backend, [](const QString& message) { throw OndrevelError(message); });
  std::vector<double> loads, prints, ratios, loadCpu, printCpu, cpuRatios;
  std::uint64_t roundTrips = 0;
  for (auto _ : state) {
    double cpu = officeCpuMs();
    QElapsedTimer timer;
    timer.start();
    const ObjectRef document = objectOf(callMethod(documents, QStringLiteral("Add"), {kTemplate}), QStringLiteral("Add"));
    const double load = msSince(timer);
    loadCpu.push_back(officeCpuMs() - cpu);
    closeDocument(document);

    const std::uint64_t before = OfficeBackend::roundTrips();
    cpu = officeCpuMs();
    timer.restart();
    printApplication(wordRun, record, kTemplate);
    const double print = msSince(timer);
    printCpu.push_back(officeCpuMs() - cpu);
    roundTrips = OfficeBackend::roundTrips() - before;
    closeDocument(wordRun.WordDoc());

    state.SetIterationTime(print / 1000.0);
    loads.push_back(load);
    prints.push_back(print);
    ratios.push_back(print / load);
    cpuRatios.push_back(printCpu.back() / loadCpu.back());
  }
  state.counters["load_ms"] = median(loads);
  state.counters["print_ms"] = median(prints);
  // Only the private office's figure is held to the goal; the other is shown.
  state.counters[privateProfile ? "ratio" : "call_by_call_ratio"] = median(ratios);
  if (privateProfile) state.counters["goal"] = 2;
  state.counters["load_cpu_ms"] = median(loadCpu);
  state.counters["print_cpu_ms"] = median(printCpu);
  state.counters["cpu_ratio"] = median(cpuRatios);
  state.counters["round_trips"] = double(roundTrips);
}

void BM_PrintBesideTemplateLoad(benchmark::State& state) { printBesideTemplateLoad(state, true); }
void BM_PrintCallByCallBesideTemplateLoad(benchmark::State& state) { printBesideTemplateLoad(state, false); }

void BM_PdfPerApplication(benchmark::State& state) {
  const ApplicationRecord record = benchRecord();
  PdfPrinterSettings settings;
  settings.templatePath = kTemplate;
  settings.startTimeoutMs = 120000;
  OfficePdfPrinter printer(settings);
  // The first print starts the office: not counted.
  if (!printer.print(record).printed) state.SkipWithError("no office");
  std::vector<double> times;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    const PdfPrintOutcome outcome = printer.print(record);
    times.push_back(msSince(timer));
    state.SetIterationTime(times.back() / 1000.0);
    if (!outcome.printed) state.SkipWithError(outcome.failure.toStdString().c_str());
  }
  state.counters["per_application_ms"] = median(times);
}

BENCHMARK(BM_PrintBesideTemplateLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_PrintCallByCallBesideTemplateLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_PdfPerApplication)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);

  QTemporaryDir profile;
  g_office.headless = true;
  g_office.profileFolder = profile.path() + QStringLiteral("/profile");
  g_office.pipeName = QStringLiteral("ondrevel_bench_%1").arg(::getpid());
  g_office.startTimeoutMs = 120000;
  OfficeOptions starting = g_office;
  starting.endWithCaller = true;  // ends with the benchmark, however it ends
  OfficeBackend starter(starting);
  try {
    starter.createObject(QStringLiteral("Word.Application"));
    g_officeGroup = starter.launchedProcessId();  // the office leads a session (and group) of its own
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
