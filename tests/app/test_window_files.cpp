// What the window meets in place of the files it reads: a link to /dev/zero, a
// pipe, a device, a folder, a file beyond its kind's limit, under the name of every
// file the program reads, each in a process of its own with a time bound, so that
// one that blocks in open() or reads without end fails with its name. And where
// the recovery copy is kept: a full disk keeps the older copy, and a folder linked
// elsewhere is not used. The real start-up, windows, database and files; stand-ins
// only for the person answering boxes and choosing files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <cstring>

#include "app/Fdm.h"
#include "app/Main.h"
#include "app/RecoveryFile.h"
#include "app/RecoveryOffer.h"
#include "app/Splash.h"
#include "app/Startup.h"
#include "controls/Digiedit.h"
#include "db/Schema.h"
#include "exchange/ExchangeFile.h"
#include "exchange/ExchangeMessages.h"
#include "platform/BoundedFile.h"
#include "platform/Errors.h"
#include "platform/UserDateFormats.h"
#include "print/FunctionWordRun.h"
#include "tests/app/MainTestSupport.h"
#include "tests/support/ChildCases.h"

using namespace ondrevel;
using namespace ondrevel::testing;

namespace {

using namespace std::chrono_literals;

// Far more than the slowest case on a busy machine needs (about a second).
constexpr auto kCaseTimeBound = 30s;
// What a window's process takes at most with every file refused (some 150 MB);
// a file read without bound takes gigabytes.
constexpr qint64 kPeakMemoryBoundKb = 400 * 1024;

enum class Where { ProgramFolder, WorkingFolder, ConfigFolder, RecoveryFolder };

// How the window meets the file.
enum class Meeting { Start, Print, Import };

// What the user then sees.
enum class Outcome {
  StartFails,     // the start ends with status -1 and the connection message naming the file and what it is
  Told,           // a message names the file and what it is; the program goes on
  LeftAlone,      // nothing is said, the program goes on, the thing is left as it was
  ImportRefused,  // the import's own message; the window keeps what it held
  SetAside,       // a recovery copy: not offered, put aside as unreadable
  Offered,        // a recovery copy's lock: the copy is offered all the same
};

struct WindowFile {
  const char* name;
  Where where;
  const char* relative;
  qint64 limit;       // 0: no size limit
  bool followsLinks;  // a link to a regular file is read through
  Meeting meeting;
  Outcome outcome;
};

const WindowFile kFiles[] = {
    {"config.ini", Where::ProgramFolder, "config.ini", kMaxSettingsFileSize, true, Meeting::Start, Outcome::StartFails},
    {"server.ini", Where::ProgramFolder, "server.ini", kMaxSettingsFileSize, true, Meeting::Start, Outcome::StartFails},
    {"install.ini", Where::ProgramFolder, "install.ini", kMaxSettingsFileSize, true, Meeting::Start, Outcome::Told},
    {"locale.ini", Where::ConfigFolder, "ondrevel/locale.ini", kMaxSettingsFileSize, true, Meeting::Start,
     Outcome::LeftAlone},
    {"skin.ini", Where::ProgramFolder, "skin/skin.ini", kMaxSettingsFileSize, true, Meeting::Start, Outcome::Told},
    {"style sheet", Where::ProgramFolder, "skin/skin.qss", kMaxStyleSheetSize, true, Meeting::Start, Outcome::Told},
    {"splash picture", Where::ProgramFolder, "skin/Plash.bmp", kMaxPictureFileSize, true, Meeting::Start,
     Outcome::Told},
    {"database", Where::WorkingFolder, "dbs/EntDBS.db", 0, true, Meeting::Start, Outcome::StartFails},
    {"write-ahead log", Where::WorkingFolder, "dbs/EntDBS.db-wal", 0, false, Meeting::Start, Outcome::StartFails},
    {"shared memory", Where::WorkingFolder, "dbs/EntDBS.db-shm", 0, false, Meeting::Start, Outcome::StartFails},
    {"print template", Where::ProgramFolder, "dot/Ondrevel.dot", kMaxTemplateFileSize, true, Meeting::Print,
     Outcome::Told},
    {"exchange file", Where::WorkingFolder, "inbox/苏WT040123.xml", kMaxExchangeFileSize, true, Meeting::Import,
     Outcome::ImportRefused},
    {"recovery copy", Where::RecoveryFolder, "window-1-1.json", kMaxRecoveryFileSize, false, Meeting::Start,
     Outcome::SetAside},
    {"recovery lock", Where::RecoveryFolder, "window-1-1.lock", 0, false, Meeting::Start, Outcome::Offered},
};

const QString kKeptDrugName = QStringLiteral("被杀前打的药名");

// What a run that was killed left: the window's application, unsaved.
QByteArray leftCopy(const QString& memo = QStringLiteral("第一行\r\n第二行")) {
  UnsavedWindow window;
  window.record = sampleRecord();
  window.record.setText(FieldId::DrugName, kKeptDrugName);
  window.record.setText(FieldId::Memo, memo);
  return recoveryText(window);
}

// A recovery copy whose memo is `count` line breaks, each as `escaped` in the file.
QByteArray copyWithLineBreaks(qint64 count, const QByteArray& escaped) {
  QByteArray text = leftCopy(QStringLiteral("@@MEMO@@"));
  QByteArray breaks;
  breaks.reserve(qsizetype(count * escaped.size()));
  for (qint64 i = 0; i < count; ++i) breaks += escaped;
  return text.replace("@@MEMO@@", breaks);
}

bool plantBytes(const QString& path, const QByteArray& bytes) { return writeTextFile(path, bytes); }

// The plantings of every file, and those that only some files meet.
struct Plant {
  QString name;
  QString foundFollowing;
  QString foundNotFollowing;
  bool needsLimit;
  std::function<bool(const QString& path, qint64 limit)> plant;
  Outcome outcome;  // for the extra ones: what comes of it (else the file's)
  bool extra = false;
};

std::vector<Plant> plantsFor(const WindowFile& file) {
  std::vector<Plant> list;
  for (const Planting& p : plantings())
    list.push_back({QString::fromLatin1(p.name), QString::fromUtf8(p.foundFollowing),
                    QString::fromUtf8(p.foundNotFollowing), p.needsLimit, p.plant, file.outcome});
  if (file.outcome == Outcome::Offered) {
    // What a power cut or a full disk leaves of a lock, and what no program wrote.
    list.push_back({QStringLiteral("an empty lock file"), {}, {}, false,
                    [](const QString& path, qint64) { return plantBytes(path, {}); }, Outcome::Offered, true});
    list.push_back({QStringLiteral("a garbled lock file"), {}, {}, false,
                    [](const QString& path, qint64) { return plantBytes(path, QByteArray("\x01\xff\xfe garbage", 12)); },
                    Outcome::Offered, true});
    list.push_back({QStringLiteral("a lock naming a process that runs but does not hold it"), {}, {}, false,
                    [](const QString& path, qint64) {
                      return plantBytes(path, QByteArray::number(::getppid()) + "\nondrevel\n\n");
                    },
                    Outcome::Offered, true});
  }
  if (file.outcome == Outcome::SetAside) {
    list.push_back({QStringLiteral("a copy of four million line breaks"), {}, {}, false,
                    [](const QString& path, qint64) { return plantBytes(path, copyWithLineBreaks(4'000'000, "\\r\\n")); },
                    Outcome::SetAside, true});
    list.push_back({QStringLiteral("a copy of more line breaks than an exchange file brings, within the size"), {}, {},
                    false,
                    [](const QString& path, qint64) {
                      return plantBytes(path, copyWithLineBreaks(kMaxRecoveryLineBreaks + 1, "\\n"));
                    },
                    Outcome::SetAside, true});
    list.push_back({QStringLiteral("the copy of the largest window an exchange file brings"), {}, {}, false,
                    [](const QString& path, qint64) {
                      return plantBytes(path, copyWithLineBreaks(kMaxExchangeFileSize - 4096, "\\r\\n"));
                    },
                    Outcome::Offered, true});
  }
  return list;
}

QStringList caseNames() {
  QStringList names;
  for (const WindowFile& file : kFiles)
    for (const Plant& plant : plantsFor(file))
      if (!plant.needsLimit || file.limit > 0) names << QString::fromLatin1(file.name) + u'|' + plant.name;
  return names;
}

struct Seen {
  int status = -2;
  QStringList steps;
  QString drugName;  // the window's, once it showed
  std::vector<MessageRequest> messages;
};

QString describe(const Seen& seen) {
  QStringList lines{QStringLiteral("status %1, steps %2").arg(seen.status).arg(seen.steps.join(u' '))};
  for (const MessageRequest& m : seen.messages) lines << QStringLiteral("box [%1] %2").arg(m.title, m.text);
  return lines.join(u'\n');
}

bool anyMessage(const Seen& seen, const std::function<bool(const QString&)>& matches) {
  for (const MessageRequest& m : seen.messages)
    if (matches(m.text)) return true;
  return false;
}

}  // namespace

// The parent: every case in a child of its own.
TEST(PlantedFiles, EveryFileTheWindowReadsRefusesWhatIsPlantedUnderItsNameInBoundedTimeAndMemory) {
  const QStringList cases = caseNames();
  const std::vector<ChildResult> results =
      runInChildren(QStringLiteral("PlantedFiles.DISABLED_OneCase"), cases, kCaseTimeBound);
  ASSERT_EQ(results.size(), size_t(cases.size()));
  qint64 slowest = 0;
  qint64 largest = 0;
  for (const ChildResult& child : results) {
    SCOPED_TRACE(child.name.toStdString());
    EXPECT_FALSE(child.timedOut) << "still running after " << kCaseTimeBound.count() << " s";
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
    EXPECT_LT(child.peakKb, kPeakMemoryBoundKb);
    slowest = std::max(slowest, child.elapsedMs);
    largest = std::max(largest, child.peakKb);
  }
  std::cout << cases.size() << " cases; the slowest took " << slowest << " ms, the largest " << largest / 1024
            << " MB\n";
}

// One case, in its child.
TEST(PlantedFiles, DISABLED_OneCase) {
  const QString name = childCase();
  ASSERT_FALSE(name.isEmpty()) << "run by the test above";
  const WindowFile* file = nullptr;
  for (const WindowFile& f : kFiles)
    if (name.startsWith(QString::fromLatin1(f.name) + u'|')) file = &f;
  ASSERT_NE(file, nullptr) << name.toStdString();
  std::optional<Plant> plant;
  for (const Plant& p : plantsFor(*file))
    if (name.endsWith(u'|' + p.name)) plant = p;
  ASSERT_TRUE(plant) << name.toStdString();

  QTemporaryDir program;
  QTemporaryDir work;
  copyProgramFiles(program.path());
  createLocalDatabase(work.filePath(QStringLiteral("dbs/EntDBS.db")));
  if (QString::fromLatin1(file->name) == QStringLiteral("server.ini")) {
    ASSERT_TRUE(writeTextFile(program.filePath(QStringLiteral("config.ini")), "[environment]\nconnect=server\n"));
  }
  const QString relative = QString::fromUtf8(file->relative);
  QString path;
  switch (file->where) {
    case Where::ProgramFolder: path = program.filePath(relative); break;
    case Where::WorkingFolder: path = work.filePath(relative); break;
    case Where::ConfigFolder: path = qEnvironmentVariable("XDG_CONFIG_HOME") + u'/' + relative; break;
    case Where::RecoveryFolder: path = recoveryFolder() + u'/' + relative; break;
  }
  QFile::remove(path);
  QDir().mkpath(QFileInfo(path).absolutePath());
  if (file->outcome == Outcome::Offered && !plant->extra) {
    ASSERT_TRUE(writeTextFile(recoveryFolder() + QStringLiteral("/window-1-1.json"), leftCopy()));
  }
  if (plant->outcome == Outcome::Offered && plant->extra && file->outcome == Outcome::Offered) {
    ASSERT_TRUE(writeTextFile(recoveryFolder() + QStringLiteral("/window-1-1.json"), leftCopy()));
  }
  ASSERT_TRUE(plant->plant(path, file->limit)) << path.toStdString() << ": " << std::strerror(errno);
  const unsigned planted = typeAt(path);

  FakeMessages messages;
  messages.choices = {kRestore};  // a copy offered is taken back
  FakeFileChooser files;
  FakeProcessEnder ender;
  files.answers = {path};
  Seen seen;
  {
    VersionText.clear();
    ScopedProgramFolder folder(program.path() + u'/');
    ScopedWorkingDirectory cwd(work.path());
    StartupOptions options;
    options.pause = 0ms;
    options.onStep = [&](const char* step) {
      seen.steps << QString::fromLatin1(step);
      if (seen.steps.last() != QStringLiteral("loop")) return;
      // Once the window is up (and has offered what a killed run left): the rest of
      // its pages, then what the user does.
      QTimer::singleShot(0, qApp, [&] {
        frmMain->completeForm();
        if (file->meeting == Meeting::Print) frmMain->btnPrint->click();
        if (file->meeting == Meeting::Import) frmMain->btnLoad->click();
        seen.drugName = frmMain->edit(FieldId::DrugName)->text();
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
      });
    };
    try {
      seen.status = runStartup(*qApp, options);
    } catch (const ProcessExitRequested& exit) {
      seen.status = exit.status;
    }
  }
  seen.messages = messages.shown;
  SCOPED_TRACE(describe(seen).toStdString());

  const QString fileName = QFileInfo(path).fileName();
  const QString found = file->followsLinks ? plant->foundFollowing : plant->foundNotFollowing;
  const auto namesIt = [&](const QString& text) { return text.contains(fileName) && text.contains(found); };
  switch (plant->outcome) {
    case Outcome::StartFails:
      EXPECT_EQ(seen.status, -1);
      ASSERT_EQ(seen.messages.size(), 1u);
      EXPECT_TRUE(seen.messages[0].text.startsWith(kConnectionFailedMessage));
      EXPECT_TRUE(namesIt(seen.messages[0].text));
      break;
    case Outcome::Told:
      EXPECT_EQ(seen.status, 0);
      EXPECT_TRUE(seen.steps.contains(QStringLiteral("loop")));
      if (file->meeting == Meeting::Print && planted == S_IFDIR)
        EXPECT_TRUE(anyMessage(seen, [](const QString& text) { return text == kWordTemplateMissingMessage; }));
      else
        EXPECT_TRUE(anyMessage(seen, namesIt));
      break;
    case Outcome::LeftAlone:
      EXPECT_EQ(seen.status, 0);
      EXPECT_TRUE(seen.steps.contains(QStringLiteral("loop")));
      EXPECT_TRUE(seen.messages.empty());
      EXPECT_EQ(typeAt(path), planted);
      EXPECT_EQ(shortDateFormat(), kRequiredShortDateFormat);
      break;
    case Outcome::ImportRefused:
      EXPECT_EQ(seen.status, 0);
      EXPECT_TRUE(anyMessage(seen, [](const QString& text) { return text == kImportFailedText; }));
      EXPECT_TRUE(seen.drugName.isEmpty());
      break;
    case Outcome::SetAside:
      EXPECT_EQ(seen.status, 0);
      EXPECT_TRUE(seen.messages.empty());
      EXPECT_EQ(typeAt(path), 0u);
      EXPECT_EQ(typeAt(path + QStringLiteral(".unreadable")), planted);
      break;
    case Outcome::Offered:
      EXPECT_EQ(seen.status, 0);
      ASSERT_EQ(seen.messages.size(), 1u);
      EXPECT_TRUE(seen.messages[0].text.startsWith(kLeftByCrashText)) << seen.messages[0].text.toStdString();
      EXPECT_EQ(seen.drugName, kKeptDrugName);
      break;
  }
}

// ---- Where the recovery copy is kept ----------------------------------------------

namespace {

class DataHomeAt {
 public:
  explicit DataHomeAt(const QString& folder) : m_previous(qgetenv("XDG_DATA_HOME")) {
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder));
  }
  ~DataHomeAt() { qputenv("XDG_DATA_HOME", m_previous); }

 private:
  QByteArray m_previous;
};

unsigned modeOf(const QString& path) {
  struct stat info {};
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? unsigned(info.st_mode & 07777) : 0u;
}

}  // namespace

TEST(RecoveryFolder, AFolderLinkedElsewhereIsNeitherUsedNorChangedNorOffersWhatLiesThere) {
  QTemporaryDir data;
  QTemporaryDir outside;
  DataHomeAt dataFolder(data.path());
  ASSERT_TRUE(QFile::setPermissions(outside.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                        QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                        QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                        QFileDevice::ExeOther));
  ASSERT_TRUE(writeTextFile(outside.filePath(QStringLiteral("window-1-1.json")), leftCopy()));
  ASSERT_TRUE(QDir().mkpath(data.filePath(QStringLiteral("ondrevel"))));
  ASSERT_TRUE(QFile::link(outside.path(), recoveryFolder()));

  FakeMessages messages;
  ProgramEnvironment environment;
  TfrmMain window;
  frmMain = &window;
  window.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(messages.shown.empty()) << messages.texts().join(u'\n').toStdString();
  window.writeRecord(sampleRecord());
  for (int i = 0; i < 3; ++i) {
    window.edit(FieldId::DrugName)->setText(QStringLiteral("药名%1").arg(i));
    window.keepRecovery();
  }
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_TRUE(messages.shown[0].text.startsWith(QStringLiteral("无法保存恢复文件")));
  EXPECT_TRUE(messages.shown[0].text.contains(QStringLiteral("符号链接"))) << messages.shown[0].text.toStdString();
  EXPECT_EQ(modeOf(outside.path()), 0755u);
  EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("window-1-1.json")});
  frmMain = nullptr;
}

// The recovery folder on a file system that fills up: the copy written before
// stays whole, the user is warned once, and after a kill the next start offers it.
// Each of the two runs is a process of its own inside one private mount.
TEST(RecoveryFolder, AFullDiskKeepsTheOlderCopyWarnsOnceAndTheNextStartOffersIt) {
  QTemporaryDir small;
  qputenv("ONDREVEL_TEST_SMALL_DISK", QFile::encodeName(small.path()));
  const QStringList wrapper{
      QStringLiteral("unshare"), QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
      QStringLiteral("mount -t tmpfs -o size=256k tmpfs \"$ONDREVEL_TEST_SMALL_DISK\" || exit 99; "
                     "ONDREVEL_TEST_RUN=killed \"$0\" \"$@\"; status=$?; "
                     "[ $status -eq 137 ] || { echo \"the first run ended with $status\"; exit 1; }; "
                     "ONDREVEL_TEST_RUN=restarted exec \"$0\" \"$@\"")};
  const std::vector<ChildResult> results =
      runInChildren(QStringLiteral("RecoveryFolder.DISABLED_OnASmallDisk"), {QStringLiteral("full disk")},
                    kCaseTimeBound, wrapper);
  qunsetenv("ONDREVEL_TEST_SMALL_DISK");
  ASSERT_EQ(results.size(), 1u);
  if (results[0].exitCode == 99) GTEST_SKIP() << "cannot mount a file system here";
  EXPECT_TRUE(results[0].passed()) << results[0].output.toStdString();
}

TEST(RecoveryFolder, DISABLED_OnASmallDisk) {
  const QString disk = qEnvironmentVariable("ONDREVEL_TEST_SMALL_DISK");
  const QString run = qEnvironmentVariable("ONDREVEL_TEST_RUN");
  ASSERT_FALSE(disk.isEmpty()) << "run by the test above";
  DataHomeAt dataFolder(disk);
  FakeMessages messages;
  messages.choices = {kRestore};  // the copy offered at the restart is taken back
  ProgramEnvironment environment;
  auto window = std::make_unique<TfrmMain>();
  frmMain = window.get();
  window->show();
  QCoreApplication::processEvents();

  ApplicationRecord kept = sampleRecord();
  kept.setText(FieldId::DrugName, kKeptDrugName);
  if (run == QStringLiteral("killed")) {
    ASSERT_TRUE(messages.shown.empty());
    window->writeRecord(kept);
    window->keepRecovery();
    ASSERT_TRUE(messages.shown.empty()) << messages.texts().join(u'\n').toStdString();
    const QString copy = window->recoveryFile()->path();
    const QByteArray before = readWholeFile(copy, kMaxRecoveryFileSize);

    // The disk fills up.
    {
      QFile filler(disk + QStringLiteral("/filler"));
      ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
      const QByteArray block(4096, 'x');
      while (filler.write(block) == block.size() && filler.flush()) {
      }
    }
    for (int i = 0; i < 3; ++i) {
      window->edit(FieldId::DrugName)->setText(QStringLiteral("磁盘满后打的药名%1").arg(i));
      window->keepRecovery();
    }
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Warning);
    EXPECT_TRUE(messages.shown[0].text.startsWith(QStringLiteral("无法保存恢复文件")));
    EXPECT_TRUE(messages.shown[0].text.contains(systemReason(ENOSPC))) << messages.shown[0].text.toStdString();
    EXPECT_EQ(readWholeFile(copy, kMaxRecoveryFileSize), before);
    if (::testing::Test::HasFailure()) return;
    // A kill: nothing is cleaned up.
    std::raise(SIGKILL);
  }

  // The next start, on the disk still full: the copy is offered and put back; this
  // window cannot keep a copy of its own, says so, and the left copy stays.
  ASSERT_EQ(run, QStringLiteral("restarted"));
  ASSERT_EQ(messages.shown.size(), 2u) << messages.texts().join(u'\n').toStdString();
  EXPECT_TRUE(messages.shown[0].text.startsWith(kLeftByCrashText)) << messages.shown[0].text.toStdString();
  EXPECT_TRUE(messages.shown[1].text.contains(systemReason(ENOSPC))) << messages.shown[1].text.toStdString();
  EXPECT_EQ(window->edit(FieldId::DrugName)->text(), kKeptDrugName);
  const QStringList left = QDir(recoveryFolder()).entryList({QStringLiteral("window-*.json")}, QDir::Files);
  ASSERT_EQ(left.size(), 1);
  EXPECT_EQ(recoveryFromText(readWholeFile(recoveryFolder() + u'/' + left[0], kMaxRecoveryFileSize))->record.text(
                FieldId::DrugName),
            kKeptDrugName);
  // Room again: the window keeps its copy, without another word.
  ASSERT_TRUE(QFile::remove(disk + QStringLiteral("/filler")));
  window->edit(FieldId::DrugName)->setText(QStringLiteral("有空间后打的药名"));
  window->keepRecovery();
  EXPECT_EQ(messages.shown.size(), 2u);
  ASSERT_TRUE(window->recoveryFile()->exists());
  EXPECT_EQ(recoveryFromText(readWholeFile(window->recoveryFile()->path(), kMaxRecoveryFileSize))
                ->record.text(FieldId::DrugName),
            QStringLiteral("有空间后打的药名"));
  window.reset();
  frmMain = nullptr;
}

// The lock is the system's lock on the file, which earlier versions (QLockFile)
// take too: a copy whose window still runs is never offered, whichever version it
// is, and one whose window is gone is, whatever its lock file says.
TEST(RecoveryLock, ACopyIsOfferedExactlyWhenNoRunningWindowOfAnyVersionHoldsItsLock) {
  QTemporaryDir folder;
  const QString copy = folder.filePath(QStringLiteral("window-1-1.json"));
  const QString lock = folder.filePath(QStringLiteral("window-1-1.lock"));
  ASSERT_TRUE(writeTextFile(copy, leftCopy()));
  {
    QLockFile earlier(lock);
    earlier.setStaleLockTime(0);
    ASSERT_TRUE(earlier.tryLock(0));
    EXPECT_EQ(LeftRecovery::claimNewest(folder.path()), nullptr);
    EXPECT_TRUE(QFile::exists(copy));
  }
  ASSERT_TRUE(writeTextFile(lock, "garbage, as a power cut may leave it"));
  const std::unique_ptr<LeftRecovery> left = LeftRecovery::claimNewest(folder.path());
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->window().record.text(FieldId::DrugName), kKeptDrugName);
  // Claimed by this run: neither an earlier version nor another window takes it.
  QLockFile earlier(lock);
  earlier.setStaleLockTime(0);
  EXPECT_FALSE(earlier.tryLock(0));
  EXPECT_EQ(LeftRecovery::claimNewest(folder.path()), nullptr);
}
