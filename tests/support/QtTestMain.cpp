// Runs GoogleTest inside a Qt application on the offscreen platform, with the
// user's configuration folder moved to a throwaway place so tests never touch
// the real user's settings.
//
// A run whose every case was skipped (the server cases without a test server)
// ends with status 77, which ctest shows as skipped rather than passed; a run
// whose filter matches no case at all fails, so a renamed case cannot drop out of
// the suite unseen.
#include <gtest/gtest.h>

#include <cstdio>

#include <QDir>
#include <QTemporaryDir>

#include "platform/ErrorBox.h"
#include "platform/Fonts.h"
#include "platform/Style.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  QDir().mkpath(home.path() + QStringLiteral("/runtime"));
  QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", (home.path() + QStringLiteral("/runtime")).toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
  qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());

  ondrevel::GuardedApplication app(argc, argv);
  ondrevel::applyProgramStyle();
  ondrevel::installFontSubstitutions();
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
  if (run.test_to_run_count() == 0) {
    std::fprintf(stderr, "no test case matches the filter\n");
    return 1;
  }
  if (status == 0 && run.skipped_test_count() == run.test_to_run_count()) return 77;
  return status;
}
