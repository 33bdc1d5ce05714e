// A window killed with SIGKILL in the middle of its Saves, on a slow disk, again
// and again: whatever the kill left, the next start never offers a copy whose
// restore and Save would double a row or ask "该申报资料已于[…]被修改" about the
// window's own Save. The window runs in a child process (this test program,
// started again) that saves on and on, with every sync slowed down by a
// preloaded library that can also kill the process right after a given sync;
// the next start is a real window on the same database and recovery folder.
#include <gtest/gtest.h>

#include <link.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QThread>
#include <iostream>

#include "app/Fdm.h"
#include "app/Main.h"
#include "app/RecoveryOffer.h"
#include "app/SaveMessages.h"
#include "controls/Digiedit.h"
#include "db/Database.h"
#include "db/RegisterStore.h"
#include "platform/ErrorBox.h"
#include "tests/app/Installation.h"
#include "tests/app/MainTestSupport.h"

using namespace ondrevel;
using namespace ondrevel::testing;
namespace text = ondrevel::saveMessages;

namespace {

// The slow disk, preloaded into the child; under the address sanitizer its
// runtime has to come before it, as it does in this process.
QString preloadedLibraries() {
  QString sanitizer;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* found) {
        const QString name = QString::fromLocal8Bit(info->dlpi_name);
        if (name.contains(QStringLiteral("libclang_rt.asan")) || name.contains(QStringLiteral("/libasan.so")))
          *static_cast<QString*>(found) = name;
        return 0;
      },
      &sanitizer);
  const QString slowSync = QStringLiteral(ONDREVEL_SLOW_SYNC_LIBRARY);
  return sanitizer.isEmpty() ? slowSync : sanitizer + u':' + slowSync;
}


const QString kEnterprise = QStringLiteral("华北制药厂");

ApplicationRecord application(const QString& drug) {
  ApplicationRecord record = sampleRecord();
  record.setText(FieldId::DrugName, drug);
  return record;
}

QStringList recoveryFiles() { return QDir(recoveryFolder()).entryList({QStringLiteral("*.json")}, QDir::Files); }

// Medicine names that more than one row holds (each Save of the child names its
// application afresh, so any is a doubled row).
QStringList doubledRows(Database& database) {
  QSqlQuery query(database.connection());
  query.setForwardOnly(true);
  query.prepare(QStringLiteral("select DrugName, count(*) from Register group by DrugName having count(*) > 1"));
  database.exec(query);
  QStringList doubled;
  while (database.next(query)) doubled << query.value(0).toString() + u'x' + query.value(1).toString();
  return doubled;
}

}  // namespace

// Runs only as the child of the test below: one window that saves on and on
// (every third Save a new application, the others changes of it) until it is
// killed.
TEST(KillInSave, ChildSavesOnAndOn) {
  const QString folder = qEnvironmentVariable("ONDREVEL_TEST_KILL_CHILD");
  if (folder.isEmpty())
    GTEST_SKIP() << "the child of KillInSave.NoKillLeavesACopyThatDoublesARowOrRaisesAFalseConflict";
  qputenv("XDG_DATA_HOME", qgetenv("ONDREVEL_TEST_KILL_CHILD_DATA"));
  ScopedWorkingDirectory working(folder + QStringLiteral("/work"));
  ScopedProgramFolder program(folder + QStringLiteral("/program/"));
  FakeMessages messages;  // Yes to every question
  Tdm data(folder + QStringLiteral("/program/"));
  ASSERT_TRUE(data.isConnected());
  dm = &data;
  TfrmMain window;
  frmMain = &window;
  window.show();
  QCoreApplication::processEvents();
  const QString round = qEnvironmentVariable("ONDREVEL_TEST_KILL_ROUND");
  std::cout << "ready" << std::endl;
  for (int i = 0; i < 100000; ++i) {
    if (i % 3 == 0) {
      window.btnClear->click();
      window.writeRecord(application(QStringLiteral("R%1-N%2").arg(round).arg(i)));
    } else {
      window.edit(FieldId::DrugName)->setText(QStringLiteral("R%1-U%2").arg(round).arg(i));
    }
    window.keepRecovery();  // as the timer would
    window.btnSave->click();
  }
  ADD_FAILURE() << "never killed";
}

TEST(KillInSave, NoKillLeavesACopyThatDoublesARowOrRaisesAFalseConflict) {
  Installation installation(DbEngine::Sqlite);
  FakeMessages messages;
  constexpr int kKills = 30;
  constexpr int kSyncDelayMs = 15;
  int afterCommit = 0, notOffered = 0, offeredAsSaved = 0, offeredUnsaved = 0;
  QRandomGenerator random(20240317);
  for (int round = 0; round < kKills; ++round) {
    SCOPED_TRACE(round);
    // Most kills right after one sync after another (a copy written, a Save's
    // copy written, a commit on the disk); every fourth after a random time.
    const bool timed = round % 4 == 3;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ONDREVEL_TEST_KILL_CHILD"), QFileInfo(installation.workingFolder()).path());
    environment.insert(QStringLiteral("ONDREVEL_TEST_KILL_CHILD_DATA"), qEnvironmentVariable("XDG_DATA_HOME"));
    environment.insert(QStringLiteral("ONDREVEL_TEST_KILL_ROUND"), QString::number(round));
    environment.insert(QStringLiteral("LD_PRELOAD"), preloadedLibraries());
    environment.insert(QStringLiteral("ONDREVEL_TEST_SYNC_DELAY_MS"), QString::number(kSyncDelayMs));
    if (!timed) environment.insert(QStringLiteral("ONDREVEL_TEST_KILL_AT_SYNC"), QString::number(3 + round));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=KillInSave.ChildSavesOnAndOn")});
    ASSERT_TRUE(child.waitForStarted(10000));
    if (timed) {
      while (!child.canReadLine() && child.state() == QProcess::Running) child.waitForReadyRead(100);
      QThread::msleep(50 + random.bounded(1500));
      child.kill();
    }
    ASSERT_TRUE(child.waitForFinished(60000)) << "the child was not killed";
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();

    // What the kill left, and whether that was after a Save's commit.
    const QStringList left = recoveryFiles();
    ASSERT_LE(left.size(), 1);
    if (!left.isEmpty()) {
      QFile file(recoveryFolder() + u'/' + left.first());
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      const std::optional<UnsavedWindow> copy = recoveryFromText(file.readAll());
      ASSERT_TRUE(copy);
      if (copy->saving) {
        std::unique_ptr<Database> observer = installation.connect();
        const std::optional<StoredApplication> row = RegisterStore(*observer).loadStored(copy->saving->serialNo);
        if (row && copy->saving->proves(row->stamp)) ++afterCommit;
      }
    }

    // The next start: whatever it offers is taken, and saved.
    messages.clear();
    messages.choices = {0};  // restore, or open the saved one
    TfrmMain& window = installation.start();
    ASSERT_LE(messages.shown.size(), 1u) << messages.texts().join(u'\n').toStdString();
    if (messages.shown.empty()) {
      ++notOffered;
    } else {
      const QString offer = messages.shown[0].text;
      if (offer.startsWith(savedMeanwhileText(0).left(10))) {
        ++offeredAsSaved;
      } else {
        ASSERT_TRUE(offer.startsWith(kLeftByCrashText)) << offer.toStdString();
        ++offeredUnsaved;
        // A copy of a saved application is offered only for what the database lacks.
        if (window.loadedRow()) {
          std::unique_ptr<Database> observer = installation.connect();
          const std::optional<ApplicationRecord> stored = RegisterStore(*observer).load(window.loadedRow()->serialNo);
          if (stored) {
            EXPECT_NE(*stored, storedForm(window.readRecord())) << offer.toStdString();
          }
        }
      }
      messages.clear();
      window.btnSave->click();
      EXPECT_EQ(messages.texts().join(u'\n').toStdString(),
                (QStringList{text::confirm(kEnterprise), text::saved(kEnterprise)}).join(u'\n').toStdString())
          << "offered: " << offer.toStdString();
    }
    {
      std::unique_ptr<Database> observer = installation.connect();
      EXPECT_EQ(doubledRows(*observer).join(u' ').toStdString(), "");
    }
    messages.clear();
    installation.exitNormally();
    EXPECT_TRUE(recoveryFiles().isEmpty());
  }
  std::cout << kKills << " kills: " << afterCommit << " after a Save's commit; next start offered nothing "
            << notOffered << " times, the saved application " << offeredAsSaved << " times, unsaved work "
            << offeredUnsaved << " times" << std::endl;
  // The kills did land between a commit and the window's next step.
  EXPECT_GT(afterCommit, 0);
  EXPECT_GT(offeredAsSaved, 0);
}
