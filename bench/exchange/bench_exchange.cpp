// Export and import of one full application, each beside the least that any
// implementation must do: writing the same bytes with one fwrite (and fsync, as a
// file that must survive a power cut is written), and libxml2 merely parsing the
// same file. The *Beside* entries run them in pairs in turn and give the ratios;
// goals: export at most 1.3x fwrite + fsync, both into a new file (the usual
// export) and over an older file of the same name, import at most 2x the bare parse.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <cstdio>
#include <unistd.h>

#include "bench/support/BenchSupport.h"
#include "exchange/ExchangeFile.h"

using namespace ondrevel;

namespace {

// Every field filled to about its input limit; memos of many lines.
ApplicationRecord fullApplication() {
  const QString line = QString::fromUtf8("片剂、硬胶囊剂、颗粒剂（含中药前处理提取），口服溶液剂；");
  ApplicationRecord r;
  for (const FieldDef& def : fieldCatalogue()) {
    switch (def.kind) {
      case FieldKind::Date: r.setDate(def.id, QDate(2004, 3, 5)); break;
      case FieldKind::Choice: r.setText(def.id, kEntrustTypeExtension); break;
      case FieldKind::LineText: {
        QString text = QString::fromUtf8("江苏恒远药业有限公司") + QStringLiteral("WT040123");
        while (text.size() + 10 < def.input_limit / 2) text += text;
        r.setText(def.id, text.left(def.input_limit / 2));
        break;
      }
      case FieldKind::LongText: {
        QString text;
        while (text.size() + line.size() + 2 <= def.input_limit) text += line + QStringLiteral("\r\n");
        r.setText(def.id, text);
        break;
      }
    }
  }
  return r;
}

struct Fixture {
  QTemporaryDir dir;
  ApplicationRecord record = fullApplication();
  QByteArray bytes = exchangeFileBytes(record);
  QString path = dir.filePath(QStringLiteral("application.xml"));
  QByteArray nativePath = QFile::encodeName(path);
  Fixture() { writeExchangeFile(path, record); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_Export(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) writeExchangeFile(f.path, f.record);
  state.SetBytesProcessed(state.iterations() * f.bytes.size());
}

void BM_ExportBytesOnly(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(exchangeFileBytes(f.record));
  state.SetBytesProcessed(state.iterations() * f.bytes.size());
}

void BM_Fwrite(benchmark::State& state) {
  Fixture& f = fixture();
  const QByteArray target = QFile::encodeName(f.dir.filePath(QStringLiteral("fwrite.xml")));
  for (auto _ : state) {
    FILE* file = std::fopen(target.constData(), "wb");
    std::fwrite(f.bytes.constData(), 1, size_t(f.bytes.size()), file);
    std::fclose(file);
  }
  state.SetBytesProcessed(state.iterations() * f.bytes.size());
}

// The same with the sync to disk that a safe replacement of the older file makes.
void BM_FwriteFsync(benchmark::State& state) {
  Fixture& f = fixture();
  const QByteArray target = QFile::encodeName(f.dir.filePath(QStringLiteral("fwrite.xml")));
  for (auto _ : state) {
    FILE* file = std::fopen(target.constData(), "wb");
    std::fwrite(f.bytes.constData(), 1, size_t(f.bytes.size()), file);
    std::fflush(file);
    fsync(fileno(file));
    std::fclose(file);
  }
  state.SetBytesProcessed(state.iterations() * f.bytes.size());
}

void BM_Import(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    EntrustRegister reg;
    if (!ParseExchangeFile(f.path, reg).ok()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(recordFromRegister(reg));
  }
  state.SetBytesProcessed(state.iterations() * f.bytes.size());
}

void BM_LibxmlParse(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadFile(f.nativePath.constData(), nullptr, XML_PARSE_NONET);
    if (!doc) state.SkipWithError("parse failed");
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(state.iterations() * f.bytes.size());
}

// The ratios: export over an older file beside fwrite + fsync of the same bytes
// over one (goal 1.3), beside a bare safe replacement and a bare fwrite (shown), import beside a bare libxml2 parse (goal 2), each the median
// of pairs run in turn.
void writeAndSync(const QByteArray& target, const QByteArray& bytes, bool sync) {
  FILE* file = std::fopen(target.constData(), "wb");
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file);
  std::fflush(file);
  if (sync) fsync(fileno(file));
  std::fclose(file);
}

// The least that any replacement safe against a kill can do, with nothing of the
// program: the bytes into an unnamed file in the folder, synced, linked under a
// temporary name and renamed over the older file. Beside it, what the program adds
// to a replacement shows apart from what the file system charges for making a new
// file and freeing the older one, which an in-place rewrite never pays.
void replaceSafely(const QByteArray& folder, const QByteArray& target, const QByteArray& bytes) {
  const int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size() && ::fdatasync(fd) == 0) {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    const QByteArray part = folder + "/.bare-part";
    if (::linkat(AT_FDCWD, self, AT_FDCWD, part.constData(), AT_SYMLINK_FOLLOW) == 0) ::rename(part.constData(), target.constData());
  }
  ::close(fd);
}

using bench::runPairs;

void BM_ExportBesideFwriteFsync(benchmark::State& state) {
  Fixture& f = fixture();
  const QByteArray target = QFile::encodeName(f.dir.filePath(QStringLiteral("fwrite.xml")));
  runPairs(state, [&] { writeExchangeFile(f.path, f.record); }, [&] { writeAndSync(target, f.bytes, true); }, 1.3);
}

// The usual export: a file of a new name (the command line refuses to replace one
// without --force, the window asks first). Each pair writes two new files.
void BM_ExportNewFileBesideFwriteFsync(benchmark::State& state) {
  Fixture& f = fixture();
  int pair = 0;
  QByteArray target;
  QString path;
  runPairs(
      state,
      [&] { writeExchangeFile(path, f.record); },
      [&] {
        ++pair;
        target = QFile::encodeName(f.dir.filePath(QStringLiteral("fwrite-%1.xml").arg(pair)));
        path = f.dir.filePath(QStringLiteral("application-%1.xml").arg(pair));
        writeAndSync(target, f.bytes, true);
      },
      1.3);
}

void BM_ExportBesideBareSafeReplacement(benchmark::State& state) {
  Fixture& f = fixture();
  const QByteArray folder = QFile::encodeName(f.dir.path());
  const QByteArray target = QFile::encodeName(f.dir.filePath(QStringLiteral("replaced.xml")));
  writeAndSync(target, f.bytes, true);
  runPairs(state, [&] { writeExchangeFile(f.path, f.record); }, [&] { replaceSafely(folder, target, f.bytes); }, 0);
}

void BM_ExportBesideFwrite(benchmark::State& state) {
  Fixture& f = fixture();
  const QByteArray target = QFile::encodeName(f.dir.filePath(QStringLiteral("fwrite.xml")));
  runPairs(state, [&] { writeExchangeFile(f.path, f.record); }, [&] { writeAndSync(target, f.bytes, false); }, 0);
}

void BM_ImportBesideLibxmlParse(benchmark::State& state) {
  Fixture& f = fixture();
  runPairs(
      state,
      [&] {
        EntrustRegister reg;
        if (!ParseExchangeFile(f.path, reg).ok()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(recordFromRegister(reg));
      },
      [&] { xmlFreeDoc(xmlReadFile(f.nativePath.constData(), nullptr, XML_PARSE_NONET)); }, 2.0);
}

}  // namespace

BENCHMARK(BM_Export);
BENCHMARK(BM_Fwrite);
BENCHMARK(BM_FwriteFsync);
BENCHMARK(BM_ExportBytesOnly);
BENCHMARK(BM_Import);
BENCHMARK(BM_LibxmlParse);
BENCHMARK(BM_ExportBesideFwriteFsync)->Iterations(bench::pairCount(200, 20))->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExportNewFileBesideFwriteFsync)->Iterations(bench::pairCount(200, 20))->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExportBesideBareSafeReplacement)->Iterations(bench::pairCount(200, 20))->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExportBesideFwrite)->Iterations(bench::pairCount(200, 20))->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImportBesideLibxmlParse)->Iterations(bench::pairCount(200, 20))->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) { return runBenchmarks(argc, argv); }
