// What the companion meets in place of the files it reads: a link to /dev/zero, a
// pipe, a device, a folder, a file beyond its kind's limit, under the name of every
// file it reads (settings, databases and their journals, exchange files, the print
// template). Each run is bounded in time: one that blocks in open() or reads
// without end is killed and fails with its name, and its peak memory is measured.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>

#include "exchange/ExchangeFile.h"
#include "platform/BoundedFile.h"
#include "print/FunctionWordRun.h"
#include "tests/cli/CliTestKit.h"
#include "tests/support/ChildCases.h"

using namespace ondrevel;
using namespace ondrevel::testing;

namespace {

using namespace std::chrono_literals;

// Far more than a refused file takes on a busy machine (some 50 ms).
constexpr auto kRunTimeBound = 30s;
// The companion's peak with the print plug-in loaded is some 100 MB; reading
// /dev/zero without bound takes gigabytes.
constexpr qint64 kPeakMemoryBoundKb = 400 * 1024;

struct CliFile {
  const char* name;
  const char* relative;  // in the case's folder: "program/..." or "work/..."
  qint64 limit;          // 0: no size limit
  bool followsLinks;
  QStringList command;
  const char* connect;  // config.ini's connect= in the program folder
  bool print;           // the print plug-in and the template beside the program
};

const CliFile kFiles[] = {
    {"config.ini", "program/config.ini", kMaxSettingsFileSize, true, {"list"}, "access", false},
    {"server.ini", "program/server.ini", kMaxSettingsFileSize, true, {"list"}, "server", false},
    {"database given by --db", "work/planted.db", 0, true, {"list", "--db", "planted.db"}, "access", false},
    {"database chosen by config.ini", "work/dbs/EntDBS.db", 0, true, {"list"}, "access", false},
    {"write-ahead log", "work/t.db-wal", 0, false, {"list", "--db", "t.db"}, "access", false},
    {"shared memory", "work/t.db-shm", 0, false, {"list", "--db", "t.db"}, "access", false},
    {"exchange file to import", "work/in/苏WT040123.xml", kMaxExchangeFileSize, true,
     {"import", "--db", "t.db", "in/苏WT040123.xml"}, "access", false},
    {"exchange file to check", "work/in/苏WT040123.xml", kMaxExchangeFileSize, true,
     {"check", "in/苏WT040123.xml"}, "access", false},
    {"print template", "program/dot/Ondrevel.dot", kMaxTemplateFileSize, true,
     {"print", "1", "--db", "t.db", "--pdf", "out.pdf"}, "access", true},
};

struct Case {
  const CliFile* file;
  const Planting* planting;
  QString path;
  unsigned planted = 0;
};

bool copyFile(const QString& from, const QString& to) {
  QDir().mkpath(QFileInfo(to).absolutePath());
  return QFile::copy(from, to);
}

}  // namespace

TEST(CliPlantedFiles, EveryFileTheCompanionReadsRefusesWhatIsPlantedUnderItsNameInBoundedTimeAndMemory) {
  QTemporaryDir root;
  const QString built = builtProgramFolder();
  // One database with one application, copied into every case.
  {
    ASSERT_TRUE(writeTextFile(root.filePath("made/in.xml"), exchangeFileBytes(fullApplication())));
    std::vector<ChildCommand> making;
    making.push_back({"init-db", built + "ondrevel-cli", {"init-db", "--db", "t.db"}, root.filePath("made"), {}});
    ASSERT_TRUE(runBounded(making, kRunTimeBound).front().passed());
    making.front() = {"import", built + "ondrevel-cli", {"import", "--db", "t.db", "in.xml"}, root.filePath("made"), {}};
    const ChildResult imported = runBounded(making, kRunTimeBound).front();
    ASSERT_TRUE(imported.passed()) << imported.output.toStdString();
  }

  std::vector<Case> cases;
  std::vector<ChildCommand> runs;
  for (const CliFile& file : kFiles) {
    for (const Planting& planting : plantings()) {
      if (planting.needsLimit && file.limit == 0) continue;
      const QString folder = root.filePath(QStringLiteral("case%1").arg(cases.size()));
      const QString program = folder + "/program/";
      ASSERT_TRUE(copyFile(built + "ondrevel-cli", program + "ondrevel-cli"));
      if (file.print) {
        ASSERT_TRUE(copyFile(built + "ondrevel-print.so", program + "ondrevel-print.so"));
        ASSERT_TRUE(copyFile(built + "dot/Ondrevel.dot", program + "dot/Ondrevel.dot"));
      }
      ASSERT_TRUE(writeTextFile(program + "config.ini",
                                QByteArray("[environment]\nconnect=") + file.connect + "\n"));
      ASSERT_TRUE(copyFile(root.filePath("made/t.db"), folder + "/work/t.db"));
      ASSERT_TRUE(copyFile(root.filePath("made/t.db"), folder + "/work/dbs/EntDBS.db"));
      Case c{&file, &planting, folder + u'/' + QString::fromUtf8(file.relative)};
      QFile::remove(c.path);
      ASSERT_TRUE(planting.plant(c.path, file.limit)) << c.path.toStdString() << ": " << std::strerror(errno);
      c.planted = typeAt(c.path);
      runs.push_back({QStringLiteral("%1, %2").arg(QString::fromLatin1(file.name), QString::fromLatin1(planting.name)),
                      program + "ondrevel-cli", file.command, folder + "/work", {}});
      cases.push_back(c);
    }
  }

  const std::vector<ChildResult> results = runBounded(runs, kRunTimeBound);
  ASSERT_EQ(results.size(), cases.size());
  qint64 slowest = 0;
  qint64 largest = 0;
  for (const ChildResult& run : results) {
    const Case& c = cases[size_t(std::find_if(runs.begin(), runs.end(), [&](const ChildCommand& s) {
                                   return s.name == run.name;
                                 }) - runs.begin())];
    SCOPED_TRACE((run.name + u'\n' + run.output).toStdString());
    EXPECT_FALSE(run.timedOut) << "still running after " << kRunTimeBound.count() << " s";
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_LT(run.peakKb, kPeakMemoryBoundKb);
    const QString fileName = QFileInfo(c.path).fileName();
    if (c.file->print && c.planted == S_IFDIR) {
      EXPECT_TRUE(run.output.contains(kWordTemplateMissingMessage));
    } else {
      EXPECT_TRUE(run.output.contains(fileName));
      EXPECT_TRUE(run.output.contains(
          QString::fromUtf8(c.file->followsLinks ? c.planting->foundFollowing : c.planting->foundNotFollowing)));
    }
    // Never read, never replaced.
    EXPECT_EQ(typeAt(c.path), c.planted);
    slowest = std::max(slowest, run.elapsedMs);
    largest = std::max(largest, run.peakKb);
  }
  std::cout << results.size() << " runs; the slowest took " << slowest << " ms, the largest " << largest / 1024
            << " MB\n";
}
