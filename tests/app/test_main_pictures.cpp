// Saves pictures of the main window's four pages into the build folder, so the
// form can be looked at without a display: the window as shown (one picture per
// page) and each page's whole sheet (its full scroll extent).
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QTabWidget>
#include <QTest>

#include "app/FunctionResizeTools.h"
#include "app/Main.h"
#include "tests/app/MainTestSupport.h"

using namespace ondrevel::testing;

TEST(MainWindowPictures, SavesEveryPage) {
  FakeMessages messages;
  ProgramEnvironment environment;
  TfrmMain window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QCoreApplication::processEvents();

  const QString folder = QStringLiteral(ONDREVEL_PICTURE_DIR);
  QDir().mkpath(folder);
  for (int i = 0; i < 4; ++i) {
    window.sptabRegister->setCurrentIndex(i);
    QCoreApplication::processEvents();
    const QString shown = folder + QStringLiteral("/main-page%1.png").arg(i + 1);
    const QString sheet = folder + QStringLiteral("/main-sheet%1.png").arg(i + 1);
    ASSERT_TRUE(window.grab().save(shown));
    ASSERT_TRUE(window.ScrollBox[i]->sheet()->grab().save(sheet));
    const QImage image(shown);
    EXPECT_EQ(image.size(), window.size());
  }
  EXPECT_TRUE(messages.shown.empty()) << messages.texts().join(u'\n').toStdString();
}
