// The start-up sequence behind the splash window, run in-process with the real
// data module, windows and a real local database.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>

#include "app/Fdm.h"
#include "app/Gauge.h"
#include "app/Searchreg.h"
#include "controls/Comboboxex.h"
#include "app/Main.h"
#include "app/Splash.h"
#include "app/Startup.h"
#include "db/Schema.h"
#include "db/SearchResultModel.h"
#include "platform/Clock.h"
#include "platform/ErrorBox.h"
#include "tests/support/TestSupport.h"

using namespace ondrevel;
using namespace ondrevel::testing;

namespace {

struct Observed {
  QStringList steps;
  QList<int> percents;  // the gauge at each step (-1 once the splash is gone)
  bool mainCreatedBeforeSearch = false;
  bool mainVisibleAtLoop = false;
  bool searchVisibleAtLoop = true;
  QString splashTitle;
  bool splashHasPicture = false;
};

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    copyProgramFiles(program.path());
    createLocalDatabase(work.filePath(QStringLiteral("dbs/EntDBS.db")));
  }

  // Runs the start-up in the program folder, without its pause, calling `onStep`
  // after each step with the step's name.
  int run(const std::function<void(const QString& step)>& onStep) {
    VersionText.clear();  // as at the start of a process
    ScopedProgramFolder folder(program.path());
    ScopedWorkingDirectory cwd(work.path());
    StartupOptions options;
    options.pause = std::chrono::milliseconds(0);
    options.onStep = [&onStep](const char* step) { onStep(QString::fromLatin1(step)); };
    return runStartup(*qApp, options);
  }

  int start(Observed& seen) {
    return run([&seen](const QString& step) {
      seen.steps << step;
      seen.percents << (frmSplash ? frmSplash->ProcessBar->percentDone() : -1);
      if (seen.steps.last() == QStringLiteral("splash")) {
        seen.splashTitle = frmSplash->Label2->text();
        seen.splashHasPicture = !frmSplash->Image->pixmap().isNull();
      }
      if (seen.steps.last() == QStringLiteral("search")) seen.mainCreatedBeforeSearch = frmMain != nullptr;
      if (seen.steps.last() == QStringLiteral("loop")) {
        seen.mainVisibleAtLoop = frmMain->isVisible();
        seen.searchVisibleAtLoop = frmSearchReg->isVisible();
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
      }
    });
  }

  QTemporaryDir program;
  QTemporaryDir work;
  FakeMessages messages;
};

}  // namespace

TEST_F(StartupTest, RunsItsStepsInOrderWithTheGaugeAndEndsWithStatusZero) {
  Observed seen;
  EXPECT_EQ(start(seen), 0);
  EXPECT_EQ(seen.steps, QStringList({"splash", "title", "dm", "main", "search", "pause", "splash-gone", "loop"}));
  EXPECT_EQ(seen.percents, QList<int>({0, 0, 0, 33, 66, 100, -1, -1}));
  EXPECT_TRUE(seen.mainCreatedBeforeSearch);
  EXPECT_TRUE(seen.mainVisibleAtLoop);
  EXPECT_FALSE(seen.searchVisibleAtLoop);
  EXPECT_EQ(seen.splashTitle, QStringLiteral("Ondrevel电子填报系统(Version 1.0.0.0)"));
  EXPECT_EQ(applicationTitle(), QStringLiteral("Ondrevel电子填报系统"));
  // Qt would append a display name to every window title on X11.
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
  EXPECT_TRUE(messages.shown.empty()) << messages.texts().join(u'\n').toStdString();
  // The application object destroyed everything it owned.
  EXPECT_EQ(frmMain, nullptr);
  EXPECT_EQ(frmSearchReg, nullptr);
  EXPECT_EQ(frmSplash, nullptr);
  EXPECT_EQ(dm, nullptr);
}

TEST_F(StartupTest, AFailedConnectionEndsWithMinusOneBeforeAnyWindowIsCreated) {
  QFile::remove(work.filePath(QStringLiteral("dbs/EntDBS.db")));
  Observed seen;
  EXPECT_EQ(start(seen), -1);
  EXPECT_EQ(seen.steps, QStringList({"splash", "title", "dm"}));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_TRUE(messages.shown[0].text.startsWith(QStringLiteral("数据库连接失败，程序启动不成功.错误消息:")));
  EXPECT_EQ(frmMain, nullptr);
  EXPECT_EQ(frmSearchReg, nullptr);
}

TEST_F(StartupTest, TheSplashPictureIsLookedUpInTheProgramFolderOnly) {
  QImage picture(515, 328, QImage::Format_RGB32);
  picture.fill(Qt::darkBlue);
  // Only under the working directory: not found.
  ASSERT_TRUE(
              (QDir().mkpath(work.filePath(QStringLiteral("skin"))) &&
               picture.save(work.filePath(QStringLiteral("skin/Plash.bmp")), "BMP")));
  Observed without;
  EXPECT_EQ(start(without), 0);
  EXPECT_FALSE(without.splashHasPicture);
  EXPECT_EQ(without.splashTitle, QStringLiteral("Ondrevel电子填报系统(Version 1.0.0.0)"));

  ASSERT_TRUE(picture.save(program.filePath(QStringLiteral("skin/Plash.bmp")), "BMP"));
  Observed with;
  EXPECT_EQ(start(with), 0);
  EXPECT_TRUE(with.splashHasPicture);
}

TEST_F(StartupTest, ASplashPictureThatIsNoBitmapIsReportedAndStartUpGoesOn) {
  ASSERT_TRUE(writeTextFile(program.filePath(QStringLiteral("skin/Plash.bmp")), "not a bitmap"));
  Observed seen;
  EXPECT_EQ(start(seen), 0);
  ASSERT_GE(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
  EXPECT_TRUE(messages.shown[0].text.endsWith(u'.'));
  EXPECT_EQ(seen.splashTitle, QStringLiteral("Ondrevel电子填报系统")) << "the labels keep their design captions";
  EXPECT_TRUE(VersionText.isEmpty());
  EXPECT_EQ(seen.steps.last(), QStringLiteral("loop"));
}

TEST_F(StartupTest, WithoutTheSkinTheProgramEndsWithStatusZeroBeforeShowingTheMainWindow) {
  QFile::remove(program.filePath(QStringLiteral("skin/skin.ini")));
  FakeProcessEnder ender;
  Observed seen;
  int status = -2;
  try {
    start(seen);
  } catch (const ProcessExitRequested& exit) {
    status = exit.status;
  }
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(seen.steps.contains(QStringLiteral("main")));
  ASSERT_FALSE(messages.shown.empty());
  EXPECT_EQ(messages.shown.back().text, QStringLiteral("所需界面图片信息未找到,程序载入不成功!"));
}

namespace {

// Notes the percentage the gauge shows each time it is painted.
class PaintWatcher : public QObject {
 public:
  explicit PaintWatcher(TCGauge* gauge) : m_gauge(gauge) { gauge->installEventFilter(this); }
  QList<int> painted;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_gauge && event->type() == QEvent::Paint) {
      const int percent = m_gauge->percentDone();
      if (painted.isEmpty() || painted.last() != percent) painted << percent;
    }
    return false;
  }

 private:
  TCGauge* m_gauge;
};

}  // namespace

// Only the cover is built before the main window is first painted; right after
// that the other pages follow, with every control under its name, the lookup
// lists in their boxes and the empty application in every field.
TEST_F(StartupTest, TheMainWindowShowsItsCoverFirstAndHasEveryControlOnceOnTheScreen) {
  bool completeWhenCreated = true;
  bool completedByItself = false;
  QStringList missing;
  int provinces = 0;
  QDate ideaDate;
  const auto onStep = [&](const QString& name) {
    if (name == QStringLiteral("main")) completeWhenCreated = frmMain->isFormComplete();
    if (name != QStringLiteral("loop")) return;
    auto* poll = new QTimer(qApp);
    QElapsedTimer waited;
    waited.start();
    QObject::connect(poll, &QTimer::timeout, qApp, [&, poll, waited] {
      if (!frmMain->isFormComplete() && waited.elapsed() < 10000) return;
      poll->stop();
      completedByItself = frmMain->isFormComplete();
      for (const FieldDef& def : fieldCatalogue()) {
        auto* control = frmMain->findChild<QWidget*>(def.controlName());
        if (!control || control->accessibleName() != def.accessibleName()) missing << def.controlName();
      }
      provinces = frmMain->combo(FieldId::EntrustProvince)->count();
      ideaDate = frmMain->datePicker(FieldId::IdeaDate1)->date();
      QCoreApplication::exit(0);
    });
    poll->start(10);
  };
  EXPECT_EQ(run(onStep), 0);
  EXPECT_FALSE(completeWhenCreated);
  EXPECT_TRUE(completedByItself);
  EXPECT_TRUE(missing.isEmpty()) << missing.join(u' ').toStdString();
  EXPECT_GT(provinces, 0);
  EXPECT_EQ(ideaDate, ondrevel::today());
  EXPECT_TRUE(messages.shown.empty()) << messages.texts().join(u'\n').toStdString();
}

namespace {
// The named controls of a window with their accessible names.
QStringList namedControls(const QWidget* window) {
  QStringList named;
  for (const QWidget* child : window->findChildren<QWidget*>())
    if (!child->objectName().isEmpty() && !child->objectName().startsWith(QStringLiteral("qt_")))
      named << child->objectName() + u'=' + child->accessibleName();
  named.sort();
  return named;
}
}  // namespace

TEST_F(StartupTest, TheSearchDialogMakesItsControlsWhenFirstShownAndListsTheSavedApplications) {
  bool madeWhenCreated = true;
  QStringList shown, whole;
  int rows = -1;
  const auto onStep = [&](const QString& name) {
    if (name == QStringLiteral("search")) madeWhenCreated = frmSearchReg->DBGrid != nullptr;
    if (name != QStringLiteral("loop")) return;
    QTimer::singleShot(0, qApp, [&] {
      frmSearchReg->show();
      shown = namedControls(frmSearchReg);
      rows = frmSearchReg->Query->isOpen() ? frmSearchReg->Query->rowCount() : -1;
      frmSearchReg->hide();
      TfrmSearchReg made;  // built whole on the same connection
      whole = namedControls(&made);
      QCoreApplication::exit(0);
    });
  };
  EXPECT_EQ(run(onStep), 0);
  EXPECT_FALSE(madeWhenCreated);
  EXPECT_GE(shown.size(), 19);
  EXPECT_EQ(shown, whole);
  EXPECT_EQ(rows, 0);  // the first showing ran the search on the empty database
  EXPECT_TRUE(messages.shown.empty()) << messages.texts().join(u'\n').toStdString();
}

TEST_F(StartupTest, EveryStepOfTheGaugeIsPaintedWhenItIsReached) {
  // The thread is busy from one step to the next: a step that is only scheduled
  // for painting never shows.
  std::unique_ptr<PaintWatcher> watcher;
  QList<int> paintedAtStep;
  const auto onStep = [&](const QString& name) {
    if (name == QStringLiteral("splash")) watcher = std::make_unique<PaintWatcher>(frmSplash->ProcessBar);
    // What the gauge last painted when each step ends, before any event is handled.
    if (watcher && frmSplash) paintedAtStep << (watcher->painted.isEmpty() ? -1 : watcher->painted.last());
    if (name == QStringLiteral("splash-gone")) watcher.reset();
    if (name == QStringLiteral("loop")) QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
  };
  EXPECT_EQ(run(onStep), 0);
  // splash (0% painted before the watch began), title, dm, main, search, pause.
  EXPECT_EQ(paintedAtStep, QList<int>({-1, -1, -1, 33, 66, 100}));
}

TEST(Gauge, ShowsTheFlooredPercentage) {
  TCGauge gauge;
  gauge.setMaxValue(3);
  const int expected[] = {0, 33, 66, 100};
  for (int progress = 0; progress <= 3; ++progress) {
    gauge.setProgress(progress);
    EXPECT_EQ(gauge.percentDone(), expected[progress]);
  }
}
