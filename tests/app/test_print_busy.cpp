// The main window while a print runs: a busy cursor, a Print button that cannot
// be pressed, a second press dropped rather than kept for later, and a notice
// until a print has reached the word processor once. The word processor is a
// recording one that lets the test act in the middle of the print.
//
// Offscreen, the second press is a click queued for the window while the print
// holds it, and a click and Alt+P sent in the middle. On a private X
// display (test_print_busy_x11) it is a real click and a real Alt+P, sent with
// xdotool and queued by the X server meanwhile.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QMouseEvent>

#include "app/Main.h"
#include "app/PrintBusy.h"
#include "platform/ErrorBox.h"
#include "print/FunctionWordRun.h"
#include "print/RecordingBackend.h"
#include "tests/app/MainWindowTest.h"

using namespace ondrevel;
using namespace ondrevel::testing;

namespace {

// What the window showed at one moment of a print.
struct Seen {
  bool busyCursor = false;
  bool printEnabled = true;
  bool noticeShown = false;
  QString noticeText;
};

bool onRealDisplay() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace

class PrintBusyTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    backend = std::make_shared<RecordingBackend>();
    window->WordRun()->setBackend(backend);
    // The hook of the print: runs inside each call the print makes.
    backend->failWhen(
        [this](const RecordedCall& call) {
          if (call.member == QLatin1String("Add") && duringAdd) duringAdd();
          return false;
        },
        {});
  }
  Seen seeNow() const {
    Seen seen;
    const QCursor* cursor = QGuiApplication::overrideCursor();
    seen.busyCursor = cursor && cursor->shape() == Qt::WaitCursor;
    seen.printEnabled = window->btnPrint->isEnabled();
    if (const auto* notice = window->findChild<QLabel*>(QStringLiteral("lblPrintNotice"))) {
      seen.noticeShown = notice->isVisible();
      seen.noticeText = notice->text();
    }
    return seen;
  }

  int documentsAdded() const {
    int added = 0;
    for (const RecordedCall& call : backend->calls())
      if (call.member == QLatin1String("Add") && !call.failed) ++added;
    return added;
  }

  // A person pressing Print again (a click, then Alt+P) while the print holds the window.
  void pressPrintAgain() {
    const QPoint centre = window->btnPrint->mapToGlobal(window->btnPrint->rect().center());
    if (onRealDisplay()) {
      QProcess::execute(QStringLiteral("xdotool"),
                        {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(centre.x()),
                         QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1"),
                         QStringLiteral("key"), QStringLiteral("alt+p")});
      QThread::msleep(200);  // the print goes on meanwhile; the X server has queued the input
      return;
    }
    const QPointF inButton = QPointF(window->btnPrint->rect().center());
    QCoreApplication::postEvent(window->btnPrint, new QMouseEvent(QEvent::MouseButtonPress, inButton, QPointF(centre),
                                                                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(window->btnPrint, new QMouseEvent(QEvent::MouseButtonRelease, inButton,
                                                                  QPointF(centre), Qt::LeftButton, Qt::NoButton,
                                                                  Qt::NoModifier));
    // A click sent to the button itself in the middle is refused just as well.
    QTest::mouseClick(window->btnPrint, Qt::LeftButton);
    QTest::keyClick(window.get(), Qt::Key_P, Qt::AltModifier);
    window->btnPrint->click();
  }

  // Lets whatever input is still on its way arrive.
  static void settle() {
    for (int i = 0; i < 10; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      QThread::msleep(20);
    }
  }

  FakeMessages messages;
  std::shared_ptr<RecordingBackend> backend;
  std::function<void()> duringAdd;
};

TEST_F(PrintBusyTest, ASecondPressDuringAPrintIsDroppedWhileTheWindowShowsItIsBusy) {
  std::vector<Seen> seen;
  duringAdd = [&] {
    seen.push_back(seeNow());
    if (seen.size() == 1) pressPrintAgain();
  };
  window->btnPrint->click();
  settle();

  ASSERT_EQ(seen.size(), 1u) << "the second press started another print";
  EXPECT_EQ(documentsAdded(), 1);
  EXPECT_TRUE(seen[0].busyCursor);
  EXPECT_FALSE(seen[0].printEnabled);
  // The first print reaches the word processor: the notice says so meanwhile.
  EXPECT_TRUE(seen[0].noticeShown);
  EXPECT_EQ(seen[0].noticeText, kPrintStartingNotice);
  EXPECT_TRUE(messages.shown.empty()) << messages.texts().join(u'\n').toStdString();

  // Afterwards everything is as before, and Print prints again, without the notice.
  const Seen after = seeNow();
  EXPECT_FALSE(after.busyCursor);
  EXPECT_TRUE(after.printEnabled);
  EXPECT_FALSE(after.noticeShown);
  duringAdd = [&] { seen.push_back(seeNow()); };
  window->btnPrint->click();
  settle();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(documentsAdded(), 2);
  EXPECT_TRUE(seen[1].busyCursor);
  EXPECT_FALSE(seen[1].noticeShown);
}

TEST_F(PrintBusyTest, TheNoticeStaysForTheNextPrintWhileTheWordProcessorCouldNotBeStarted) {
  std::vector<Seen> atStart;
  backend->failWhen(
      [&](const RecordedCall& call) {
        if (call.kind == CallKind::GetActiveObject) atStart.push_back(seeNow());
        return false;
      },
      {});
  backend->failCall(QStringLiteral("Word.Application"), CallKind::GetActiveObject, QStringLiteral("没有运行"));
  backend->failCall(QStringLiteral("Word.Application"), CallKind::CreateObject, QStringLiteral("无法启动"));
  window->btnPrint->click();
  settle();
  ASSERT_EQ(messages.texts(), QStringList{QStringLiteral("LibreOffice Writer 启动失败。")});
  EXPECT_FALSE(seeNow().busyCursor);
  EXPECT_TRUE(seeNow().printEnabled);
  EXPECT_FALSE(seeNow().noticeShown);

  window->btnPrint->click();
  settle();
  ASSERT_EQ(atStart.size(), 2u);
  EXPECT_TRUE(atStart[0].noticeShown);
  EXPECT_TRUE(atStart[1].noticeShown) << "the word processor was never reached";
}

TEST_F(PrintBusyTest, AFailureWhileShowingEndsTheBusyStateToo) {
  // ShowWord's failure reaches the standard error box; the window is usable after it.
  backend->failCall(QStringLiteral("Visible"), CallKind::PropertyPut, QStringLiteral("窗口无法显示"));
  window->btnPrint->click();
  settle();
  EXPECT_EQ(documentsAdded(), 1);
  EXPECT_FALSE(seeNow().busyCursor);
  EXPECT_TRUE(seeNow().printEnabled);
  EXPECT_FALSE(seeNow().noticeShown);
}
