// ondrevel-cli print with a real headless office: the stored PDFs hold the
// applications' values where the print template puts them; one office serves a
// batch and nothing of it (office, guard, profile, partial PDF) outlives the run,
// whether the office or the companion is killed in the middle.
#include <sys/file.h>

#include <csignal>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include "tests/cli/CliTestKit.h"

namespace ondrevel::testing {
namespace {

QString pdfText(const QString& pdf) {
  QProcess pdftotext;
  pdftotext.start("pdftotext", {"-enc", "UTF-8", pdf, "-"});
  if (!pdftotext.waitForFinished(60000) || pdftotext.exitCode() != 0) return {};
  return QString::fromUtf8(pdftotext.readAllStandardOutput()).remove(u' ');
}

// The processes of this test's offices: their command lines name the private
// runtime folder that holds their profiles (each test process has its own), and
// the guards that watch them name their process group.
struct OfficeProcesses {
  QList<qint64> offices;  // launchers and soffice.bin
  QList<qint64> groups;   // the offices' process groups
  QList<qint64> guards;
  bool none() const { return offices.isEmpty() && guards.isEmpty(); }
};

QStringList commandLineOf(const QString& pid) {
  QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList parts;
  for (const QByteArray& part : file.readAll().split('\0')) parts << QString::fromLocal8Bit(part);
  return parts;
}

qint64 groupOf(const QString& pid) {
  QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return 0;
  const QByteArray stat = file.readAll();
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  return fields.size() > 2 ? fields[2].toLongLong() : 0;
}

// Every process of ours, with `knownGroups` naming offices seen before (a guard
// outlives its office for a moment).
OfficeProcesses officeProcesses(const QList<qint64>& knownGroups = {}) {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  OfficeProcesses found;
  QList<std::pair<qint64, QStringList>> all;
  for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool number = false;
    const qint64 id = pid.toLongLong(&number);
    if (!number) continue;
    const QStringList line = commandLineOf(pid);
    if (line.join(u' ').contains(runtime + QStringLiteral("/ondrevel-print-"))) {
      found.offices << id;
      if (!found.groups.contains(groupOf(pid))) found.groups << groupOf(pid);
    }
    all.append({id, line});
  }
  for (const auto& [id, line] : all) {
    const int name = line.indexOf(QStringLiteral("office-guard"));
    if (name < 0 || name + 1 >= line.size()) continue;
    const qint64 watched = line[name + 1].toLongLong();
    if (found.groups.contains(watched) || knownGroups.contains(watched)) found.guards << id;
  }
  return found;
}

// Waits until nothing of the offices is left; gives what is left at the end.
OfficeProcesses waitForNoOffice(const QList<qint64>& knownGroups, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    const OfficeProcesses left = officeProcesses(knownGroups);
    if (left.none() || timer.elapsed() > timeoutMs) return left;
    QThread::msleep(100);
  }
}

template <class Condition>
bool waitFor(Condition condition, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    QThread::msleep(50);
  }
  return true;
}

class CliPrintTest : public CliTest {
 protected:
  // Imports one application per (acceptance number, medicine), keys 1, 2, ...
  void importApplications(const QList<std::pair<QString, QString>>& applications) {
    QStringList args{"import", "--db", "t.db"};
    for (int i = 0; i < applications.size(); ++i) {
      ApplicationRecord record = fullApplication();
      record.setText(FieldId::SerialNumber, applications[i].first);
      record.setText(FieldId::DrugName, applications[i].second);
      const QString name = QStringLiteral("a%1.xml").arg(i + 1);
      ASSERT_TRUE(writeExchange(name, record));
      args << name;
    }
    const CliRun imported = cli(args);
    ASSERT_EQ(imported.exitCode, 0) << describe(imported);
  }

  QStringList filesIn(const QString& folder) const {
    return QDir(path(folder)).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  }

  // The private folder the companion keeps its offices' profiles in.
  static QString profilesFolder() {
    return qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/ondrevel-print-%1").arg(::getuid());
  }
  static QStringList profiles() { return QDir(profilesFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }

  void TearDown() override {
    // Never leave an office of this test behind, whatever failed.
    const OfficeProcesses left = officeProcesses();
    for (const qint64 group : left.groups) ::kill(pid_t(-group), SIGKILL);
  }
};

TEST_F(CliPrintTest, PrintStoresTheFilledTemplateAsPdf) {
  ASSERT_TRUE(writeExchange("a.xml", fullApplication()));
  ASSERT_EQ(cli({"import", "--db", "t.db", "a.xml"}).exitCode, 0);

  const CliRun run = cli({"print", "--db", "t.db", "1", "--pdf", "out/a.pdf"}, {}, {},
                         [this](QProcess&) { QDir(work.path()).mkpath("out"); });
  ASSERT_EQ(run.exitCode, 0) << describe(run);
  EXPECT_EQ(run.outLines(), QStringList{"唯一编号 1：out/a.pdf"});
  ASSERT_TRUE(readBytes("out/a.pdf").startsWith("%PDF"));
  // Only the finished PDF is left in the folder.
  EXPECT_EQ(filesIn("out"), QStringList{"a.pdf"});
  const QString text = pdfText(path("out/a.pdf"));
  EXPECT_TRUE(text.contains(QStringLiteral("复方甘草片"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("国药准字H32020001"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("苏WT040123"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("2004年03月05日"))) << text.toStdString();
  EXPECT_TRUE(officeProcesses().none());
  EXPECT_TRUE(profiles().isEmpty()) << profiles().join(' ').toStdString();
}

TEST_F(CliPrintTest, ABatchPrintsEachApplicationInOneOfficeAndGoesOnPastAMissingKey) {
  importApplications({{QStringLiteral("苏WT040123"), QStringLiteral("复方甘草片")},
                      {QStringLiteral("苏WT040124"), QStringLiteral("阿莫西林胶囊")},
                      {QStringLiteral("苏wt040123"), QStringLiteral("维生素C片")}});

  QSet<qint64> officesSeen;
  const CliRun run = cli({"print", "--db", "t.db", "1", "7", "2", "3", "--pdf-dir", "out"}, {},
                         [&officesSeen](QProcess& process) {
                           while (process.state() != QProcess::NotRunning) {
                             for (const qint64 group : officeProcesses().groups) officesSeen.insert(group);
                             process.waitForFinished(100);
                           }
                         });
  EXPECT_EQ(run.exitCode, 1) << describe(run);
  EXPECT_EQ(run.outLines(), (QStringList{"唯一编号 1：out/苏WT040123.pdf", "唯一编号 2：out/苏WT040124.pdf",
                                         "唯一编号 3：out/苏wt040123-SerialNo-3.pdf"}))
      << describe(run);
  EXPECT_EQ(run.errLines(), QStringList{"唯一编号 7：打印不成功：没有唯一编号为7的申报资料"}) << describe(run);
  EXPECT_EQ(officesSeen.size(), 1) << "one office serves the whole run";
  // Each file whole, with its own application; nothing else in the folder.
  EXPECT_EQ(filesIn("out"), (QStringList{"苏WT040123.pdf", "苏WT040124.pdf", "苏wt040123-SerialNo-3.pdf"}));
  const QList<std::pair<QString, QString>> expected = {{"out/苏WT040123.pdf", "复方甘草片"},
                                                       {"out/苏WT040124.pdf", "阿莫西林胶囊"},
                                                       {"out/苏wt040123-SerialNo-3.pdf", "维生素C片"}};
  for (const auto& [file, medicine] : expected) {
    const QString text = pdfText(path(file));
    EXPECT_TRUE(text.contains(medicine)) << file.toStdString() << ": " << text.toStdString();
  }
  EXPECT_TRUE(waitForNoOffice(officesSeen.values(), 15000).none());
  EXPECT_TRUE(profiles().isEmpty()) << profiles().join(' ').toStdString();

  // Again: nothing replaced without --force; the selection options of list choose.
  const QByteArray before = readBytes("out/苏WT040124.pdf");
  const CliRun again = cli({"print", "--db", "t.db", "--drug", "阿莫西林", "--pdf-dir", "out"});
  EXPECT_EQ(again.exitCode, 1) << describe(again);
  EXPECT_TRUE(again.err.contains(QStringLiteral("唯一编号 2：打印不成功：文件“out/苏WT040124.pdf”已存在（加 --force 可替换）")))
      << describe(again);
  EXPECT_EQ(readBytes("out/苏WT040124.pdf"), before);
  const CliRun forced = cli({"print", "--db", "t.db", "--drug", "阿莫西林", "--pdf-dir", "out", "--force"});
  EXPECT_EQ(forced.exitCode, 0) << describe(forced);
  EXPECT_EQ(forced.outLines(), QStringList{"唯一编号 2：out/苏WT040124.pdf"});
  EXPECT_TRUE(pdfText(path("out/苏WT040124.pdf")).contains(QStringLiteral("阿莫西林胶囊")));
  EXPECT_EQ(filesIn("out").size(), 3);
}

// The window's rules in print too: a stored application kind that selects neither
// item prints empty, one that selects an item (blanks, letter case) prints as that
// item; a file is named from a bounded start of a long acceptance number, and two
// applications with that number keep a file each.
TEST_F(CliPrintTest, PrintTakesTheKindByTheWindowsRuleAndNamesFilesFromABoundedStart) {
  const QString longNumber = QStringLiteral("WT") + QString(1000, u'7');
  importApplications({{longNumber, QStringLiteral("复方甘草片")}, {longNumber, QStringLiteral("阿莫西林胶囊")}});
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("kinds"));
    db.setDatabaseName(path("t.db"));
    ASSERT_TRUE(db.open());
    QSqlQuery query(db);
    for (const auto& [key, kind] : {std::pair{1, QStringLiteral("委托加工")}, std::pair{2, QStringLiteral(" 药品委托生产延期\t")}}) {
      ASSERT_TRUE(query.prepare(QStringLiteral("update Register set EntrustType = ? where SerialNo = ?")));
      query.addBindValue(kind);
      query.addBindValue(key);
      ASSERT_TRUE(query.exec());
    }
  }
  QSqlDatabase::removeDatabase(QStringLiteral("kinds"));

  const CliRun run = cli({"print", "--db", "t.db", "1", "2", "--pdf-dir", "out"});
  ASSERT_EQ(run.exitCode, 0) << describe(run);
  const QString base = QStringLiteral("WT") + QString(198, u'7');
  EXPECT_EQ(filesIn("out"), (QStringList{base + QStringLiteral("-SerialNo-2.pdf"), base + QStringLiteral(".pdf")}));
  for (const QString& file : filesIn("out")) EXPECT_LE(file.toUtf8().size(), 255);
  const QString first = pdfText(path(QStringLiteral("out/") + base + QStringLiteral(".pdf")));
  const QString second = pdfText(path(QStringLiteral("out/") + base + QStringLiteral("-SerialNo-2.pdf")));
  EXPECT_TRUE(first.contains(QStringLiteral("复方甘草片"))) << first.toStdString();
  EXPECT_FALSE(first.contains(QStringLiteral("委托加工"))) << first.toStdString();
  EXPECT_FALSE(first.contains(QStringLiteral("药品委托生产延期"))) << first.toStdString();
  EXPECT_TRUE(second.contains(QStringLiteral("阿莫西林胶囊"))) << second.toStdString();
  EXPECT_TRUE(second.contains(QStringLiteral("药品委托生产延期"))) << second.toStdString();
}

TEST_F(CliPrintTest, AnOfficeKilledInTheMiddleOfABatchIsReplacedAndNothingIsLost) {
  // Long enough that the batch is still going when the first PDF is there,
  // however fast the office prints.
  constexpr int kCount = 12;
  QList<std::pair<QString, QString>> applications;
  QStringList args{"print", "--db", "t.db"};
  for (int i = 1; i <= kCount; ++i) {
    applications.append({QStringLiteral("WT%1").arg(i), QStringLiteral("药品%1号").arg(i)});
    args << QString::number(i);
  }
  args << "--pdf-dir" << "out";
  importApplications(applications);
  QList<qint64> killed;
  QSet<qint64> officesSeen;
  const CliRun run = cli(args, {}, [&](QProcess& process) {
    // Once the first PDF is there, the office dies under the next print.
    waitFor([&] { return filesIn("out").contains("WT1.pdf") || process.state() == QProcess::NotRunning; },
            180000);
    for (const qint64 group : officeProcesses().groups) {
      killed << group;
      ::kill(pid_t(-group), SIGKILL);
    }
    while (process.state() != QProcess::NotRunning) {
      for (const qint64 group : officeProcesses().groups) officesSeen.insert(group);
      process.waitForFinished(100);
    }
  });
  ASSERT_FALSE(killed.isEmpty()) << "no office to kill";
  EXPECT_EQ(run.exitCode, 0) << describe(run);
  EXPECT_EQ(run.outLines().size(), kCount) << describe(run);
  for (int i = 1; i <= kCount; ++i) {
    const QString file = QStringLiteral("out/WT%1.pdf").arg(i);
    EXPECT_TRUE(pdfText(path(file)).contains(QStringLiteral("药品%1号").arg(i))) << file.toStdString();
  }
  EXPECT_EQ(filesIn("out").size(), kCount) << filesIn("out").join(' ').toStdString();
  EXPECT_TRUE(std::any_of(officesSeen.begin(), officesSeen.end(), [&](qint64 group) { return !killed.contains(group); }))
      << "a new office took over";
  EXPECT_TRUE(waitForNoOffice(killed + officesSeen.values(), 15000).none());
  EXPECT_TRUE(profiles().isEmpty()) << profiles().join(' ').toStdString();
}

TEST_F(CliPrintTest, AKilledPrintLeavesNoOfficeAndTheNextRunRemovesWhatItLeft) {
  importApplications({{"WT1", "药一"}, {"WT2", "药二"}, {"WT3", "药三"}});
  QList<qint64> groups;
  const CliRun run = cli({"print", "--db", "t.db", "1", "2", "3", "--pdf-dir", "out"}, {}, [&](QProcess& process) {
    // Killed while the office works on an application.
    waitFor([&] { return !officeProcesses().offices.isEmpty() || process.state() == QProcess::NotRunning; },
            180000);
    groups = officeProcesses().groups;
    waitFor([&] { return filesIn("out").contains("WT1.pdf") || process.state() == QProcess::NotRunning; },
            180000);
    ::kill(pid_t(process.processId()), SIGKILL);
  });
  ASSERT_TRUE(run.crashed) << describe(run);
  ASSERT_FALSE(groups.isEmpty());
  const OfficeProcesses left = waitForNoOffice(groups, 20000);
  EXPECT_TRUE(left.none()) << "offices " << left.offices.size() << ", guards " << left.guards.size();

  // The killed run could not remove its profile; a half-written PDF of a killed
  // run, and one that a run still going (this test) holds, lie in the folder too.
  EXPECT_FALSE(profiles().isEmpty());
  ASSERT_TRUE(writeBytes("out/.ondrevel-part-planted", "%PDF-1.7 half"));
  ASSERT_TRUE(writeBytes("out/.ondrevel-part-running", "%PDF-1.7 half"));
  QFile held(path("out/.ondrevel-part-running"));
  ASSERT_TRUE(held.open(QIODevice::ReadOnly));
  ASSERT_EQ(::flock(held.handle(), LOCK_EX), 0);

  // The next run clears the killed run's profile and half-written PDFs, and prints.
  const CliRun next = cli({"print", "--db", "t.db", "3", "--pdf-dir", "out", "--force"});
  EXPECT_EQ(next.exitCode, 0) << describe(next);
  EXPECT_FALSE(QFile::exists(path("out/.ondrevel-part-planted")));
  EXPECT_TRUE(QFile::exists(path("out/.ondrevel-part-running")));
  EXPECT_TRUE(filesIn("out").contains("WT3.pdf"));
  EXPECT_TRUE(profiles().isEmpty()) << profiles().join(' ').toStdString();
  EXPECT_TRUE(waitForNoOffice({}, 15000).none());
}

TEST_F(CliPrintTest, CtrlCFinishesTheCurrentApplicationAndStops) {
  importApplications({{"WT1", "药一"}, {"WT2", "药二"}, {"WT3", "药三"}, {"WT4", "药四"}, {"WT5", "药五"}});
  const CliRun run = cli({"print", "--db", "t.db", "1", "2", "3", "4", "5", "--pdf-dir", "out"}, {},
                         [&](QProcess& process) {
                           waitFor([&] { return filesIn("out").contains("WT1.pdf") ||
                                                process.state() == QProcess::NotRunning; },
                                   180000);
                           ::kill(pid_t(process.processId()), SIGINT);
                         });
  EXPECT_EQ(run.exitCode, 130) << describe(run);
  EXPECT_TRUE(run.err.contains(QStringLiteral("已中断"))) << describe(run);
  const QStringList files = filesIn("out");
  EXPECT_GE(files.size(), 1);
  EXPECT_LT(files.size(), 5) << "the run went on after Ctrl-C";
  EXPECT_EQ(run.outLines().size(), files.size());
  for (const QString& file : files) {
    EXPECT_FALSE(file.startsWith('.')) << file.toStdString();  // nothing half-written
    EXPECT_TRUE(readBytes("out/" + file).startsWith("%PDF")) << file.toStdString();
  }
  EXPECT_TRUE(waitForNoOffice({}, 15000).none());
}

TEST_F(CliPrintTest, WhatToPrintAndWhereMustBeSaidOnceAndPlainly) {
  const QList<QStringList> cases = {
      {"print", "--db", "t.db", "--pdf-dir", "out"},                          // nothing chosen
      {"print", "--db", "t.db", "1", "--drug", "甘草", "--pdf-dir", "out"},    // keys and a selection
      {"print", "--db", "t.db", "1", "2", "--pdf", "a.pdf"},                   // one file for two
      {"print", "--db", "t.db", "--drug", "甘草", "--pdf", "a.pdf"},           // one file for a selection
      {"print", "--db", "t.db", "1", "--pdf", "a.pdf", "--pdf-dir", "out"},    // two places
      {"print", "--db", "t.db", "1"},                                          // no place
      {"print", "--db", "t.db", "1", "--pdf-dir", "out", "--timeout", "0"},
      {"print", "--db", "t.db", "x1", "--pdf-dir", "out"},
      {"print", "--db", "t.db", "--from", "2004/01/01", "--pdf-dir", "out"},
  };
  for (const QStringList& args : cases) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const CliRun run = cli(args);
    EXPECT_EQ(run.exitCode, 2) << describe(run);
    EXPECT_EQ(run.errLines().size(), 1) << describe(run);
  }
  EXPECT_FALSE(QFileInfo::exists(path("out")));
  EXPECT_FALSE(QFileInfo::exists(path("a.pdf")));

  // A selection that finds nothing prints nothing and is no failure.
  const CliRun none = cli({"print", "--db", "t.db", "--drug", "没有这种药", "--pdf-dir", "out"});
  EXPECT_EQ(none.exitCode, 0) << describe(none);
  EXPECT_EQ(none.errLines(), QStringList{"没有符合条件的申报资料"});
}

// No office needed: the office that cannot be had, each in its own way.
TEST_F(CliPrintTest, APrintThatGetsNoOfficeSaysWhyAndStops) {
  importApplications({{"WT1", "药一"}, {"WT2", "药二"}});
  ASSERT_TRUE(writeBytes("plain-file", "not a program\n"));
  ASSERT_TRUE(writeBytes("crashing-office", "#!/bin/sh\nkill -SEGV $$\n"));
  ASSERT_TRUE(writeBytes("hung-office", "#!/bin/sh\nwhile :; do sleep 1; done\n"));
  for (const char* script : {"crashing-office", "hung-office"})
    QFile::setPermissions(path(script), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  const struct {
    QString office;
    QString cause;
  } cases[] = {
      {path("no-such-office"), QStringLiteral("无法启动 LibreOffice（%1）：").arg(path("no-such-office"))},
      {path("plain-file"), QStringLiteral("无法启动 LibreOffice（%1）：").arg(path("plain-file"))},
      {path("crashing-office"), QStringLiteral("LibreOffice 启动后退出（状态 139）。")},
      {path("hung-office"), QStringLiteral("LibreOffice 在 2 秒内没有启动")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.office.toStdString());
    const CliRun run =
        cli({"print", "--db", "t.db", "1", "2", "--pdf-dir", "out", "--office", c.office, "--timeout", "2"});
    EXPECT_EQ(run.exitCode, 1) << describe(run);
    ASSERT_EQ(run.errLines().size(), 2) << describe(run);
    EXPECT_TRUE(run.errLines()[0].startsWith(
        QStringLiteral("唯一编号 1：打印不成功：LibreOffice Writer 启动失败。出错信息[") + c.cause))
        << describe(run);
    EXPECT_TRUE(run.errLines()[0].endsWith(u']')) << describe(run);
    EXPECT_EQ(run.errLines()[1], QStringLiteral("已停止：其余1份申报资料未打印"));
    EXPECT_TRUE(filesIn("out").isEmpty()) << filesIn("out").join(' ').toStdString();
    EXPECT_TRUE(profiles().isEmpty()) << profiles().join(' ').toStdString();
  }
  // The hung office was ended with the run.
  bool hungLeft = false;
  for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs))
    if (commandLineOf(pid).contains(path("hung-office"))) hungLeft = true;
  EXPECT_FALSE(hungLeft);
}

TEST_F(CliPrintTest, ABatchShowsItsProgressOnATerminal) {
  // No application exists: nothing reaches an office, the bar is drawn all the same.
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const CliRun run = cli({"print", "--db", "t.db", "7", "8", "9", "--pdf-dir", "out"}, {}, {},
                         [slave](QProcess& process) {
                           process.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
                         });
  ::close(slave);
  QByteArray shown;
  char buffer[4096];
  for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, got);
  ::close(master);
  EXPECT_EQ(run.exitCode, 1);
  const QString text = QString::fromUtf8(shown);
  EXPECT_TRUE(text.contains(QStringLiteral("0/3"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("2/3"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("唯一编号 9：打印不成功"))) << text.toStdString();
  // Each bar is erased before a line is written, and none is left at the end.
  const QString afterLastErase = text.mid(text.lastIndexOf(QStringLiteral("\x1b[K")) + 3);
  EXPECT_TRUE(afterLastErase.contains(QStringLiteral("唯一编号 9："))) << text.toStdString();
  EXPECT_FALSE(afterLastErase.contains(u'[' )) << text.toStdString();
}

}  // namespace
}  // namespace ondrevel::testing
