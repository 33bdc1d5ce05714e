// Runs GoogleTest inside a Qt application on the offscreen platform, with the
// user's configuration folder moved to a throwaway place so tests never touch
// the real user's settings.
#include <gtest/gtest.h>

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
  return RUN_ALL_TESTS();
}
