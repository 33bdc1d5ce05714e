// The window starts without the office client (UNO) and its libraries: they come
// with the print plug-in at the first print (tests/print/test_print_window.cpp).
// Checked from the executables' needs (ldd) and from the dynamic loader's own
// account (LD_DEBUG=files) of a start-up up to the main window shown.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "db/Schema.h"
#include "tests/support/TestSupport.h"

namespace {

// What the window may load only when it prints.
QStringList officeClientIn(const QString& libraries) {
  QStringList found;
  for (const char* name : {"libuno_", "/libreoffice/", "libreglo", "libstorelo", "ondrevel-print.so"})
    if (libraries.contains(QLatin1String(name))) found << QLatin1String(name);
  return found;
}

QString needsOf(const QString& executable) {
  QProcess ldd;
  ldd.start(QStringLiteral("ldd"), {executable});
  if (!ldd.waitForFinished(30000)) return {};
  return QString::fromLocal8Bit(ldd.readAllStandardOutput());
}

TEST(StartupLibrariesTest, TheWindowsExecutablesNeedNoOfficeClient) {
  QStringList executables{ondrevel::testing::builtProgramFolder() + QStringLiteral("ondrevel")};
#ifdef ONDREVEL_STARTUP_PROBE
  executables << QStringLiteral(ONDREVEL_STARTUP_PROBE);
#endif
  for (const QString& executable : executables) {
    SCOPED_TRACE(executable.toStdString());
    const QString needs = needsOf(executable);
    ASSERT_TRUE(needs.contains("libQt6Widgets")) << needs.toStdString();
    EXPECT_EQ(officeClientIn(needs), QStringList{}) << needs.toStdString();
  }
}

#ifdef ONDREVEL_STARTUP_PROBE
// The start-up as the user meets it, to the main window shown and painted, in a
// program folder of its own with a new local database.
TEST(StartupLibrariesTest, StartingUpToTheMainWindowLoadsNoOfficeClient) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  ondrevel::testing::copyProgramFiles(folder.path());
  QFile::copy(ondrevel::testing::builtProgramFolder() + "install.ini", folder.filePath("install.ini"));
  ondrevel::createLocalDatabase(folder.filePath("dbs/EntDBS.db"));
  QDir().mkpath(folder.filePath("runtime"));
  QFile::setPermissions(folder.filePath("runtime"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

  QProcess probe;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("XDG_RUNTIME_DIR", folder.filePath("runtime"));
  environment.insert("XDG_CONFIG_HOME", folder.filePath("config"));
  environment.insert("XDG_DATA_HOME", folder.filePath("data"));
  environment.insert("LD_DEBUG", "files");
  probe.setProcessEnvironment(environment);
  probe.setWorkingDirectory(folder.path());
  probe.start(QStringLiteral(ONDREVEL_STARTUP_PROBE), {QStringLiteral("main"), folder.path() + u'/'});
  ASSERT_TRUE(probe.waitForFinished(60000));
  const QString shown = QString::fromLocal8Bit(probe.readAllStandardOutput());
  const QString account = QString::fromLocal8Bit(probe.readAllStandardError());
  ASSERT_TRUE(shown.startsWith("shown ")) << shown.toStdString() << account.right(2000).toStdString();
  ASSERT_TRUE(account.contains("calling init:") && account.contains("libQt6Widgets")) << "LD_DEBUG said nothing";
  EXPECT_EQ(officeClientIn(account), QStringList{});
}
#endif

}  // namespace
