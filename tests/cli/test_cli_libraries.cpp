// The companion loads the office client (UNO) and its libraries for `print`
// alone, Qt's widget libraries never, and the server's client library (libpq)
// for a server alone, the workbooks' library for a workbook alone: on a local
// database every other subcommand starts as a QtCore + QtSql program does. Checked from the dynamic loader's own account (LD_DEBUG=files)
// of each run, and from the executable's needs (ldd).
#include "tests/cli/CliTestKit.h"

namespace ondrevel::testing {
namespace {

// What no subcommand but print may load.
const QStringList kPrintOnly = {"libQt6Widgets", "libQt6Gui", "libuno_", "/libreoffice/", "ondrevel-print.so"};

QStringList printOnlyIn(const QString& loaderAccount) {
  QStringList found;
  for (const QString& name : kPrintOnly)
    if (loaderAccount.contains(name)) found << name;
  return found;
}

class CliLibrariesTest : public CliTest {
 protected:
  // The libraries the loader named while `args` ran.
  QString loaded(const QStringList& args, int expectedExit) {
    const CliRun run = cli(args, {}, {}, [](QProcess& process) {
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      environment.insert("LD_DEBUG", "files");
      process.setProcessEnvironment(environment);
    });
    EXPECT_EQ(run.exitCode, expectedExit) << args.join(' ').toStdString() << "\n" << describe(run);
    EXPECT_TRUE(run.err.contains("calling init:")) << "LD_DEBUG said nothing";
    return run.err;
  }
};

TEST_F(CliLibrariesTest, OnlyPrintLoadsTheOfficeClientAndNothingLoadsTheWidgetLibraries) {
  ASSERT_TRUE(writeExchange("a.xml", fullApplication()));
  const struct {
    QStringList args;
    int exit;
  } cases[] = {
      {{"--help"}, 0},
      {{"import", "--db", "t.db", "a.xml"}, 0},
      {{"list", "--db", "t.db"}, 0},
      {{"show", "--db", "t.db", "1"}, 0},
      {{"export", "--db", "t.db", "1", "-o", "out"}, 0},
      {{"check", "a.xml"}, 0},
      {{"delete", "--db", "t.db", "1", "--yes"}, 0},
      {{"init-db", "--db", "second.db"}, 0},
      // print without anything to print needs no office either
      {{"print", "--db", "t.db", "1", "--pdf-dir", "pdf"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const QString account = loaded(c.args, c.exit);
    EXPECT_EQ(printOnlyIn(account), QStringList{});
    // Nor the server's client library, on a local database, nor the workbooks'
    // library (and the libcrypto it brings) without a workbook to write.
    EXPECT_FALSE(account.contains("libpq")) << "libpq";
    EXPECT_FALSE(account.contains("libxlsxwriter")) << "libxlsxwriter";
  }
  // A workbook loads it, and the workbook is written.
  EXPECT_TRUE(loaded({"list", "--db", "t.db", "--xlsx", "list.xlsx"}, 0).contains("libxlsxwriter"));
  EXPECT_GT(QFileInfo(path("list.xlsx")).size(), 0);

  // print with an application loads the office client (and here finds no office
  // to start); print code shows no window, so not the widget libraries.
  ASSERT_EQ(cli({"import", "--db", "t.db", "a.xml"}).exitCode, 0);
  const QString printing = loaded({"print", "--db", "t.db", "2", "--pdf-dir", "pdf", "--office", path("no-office")}, 1);
  for (const char* name : {"ondrevel-print.so", "libuno_cppu"})
    EXPECT_TRUE(printing.contains(QLatin1StringView(name))) << name;
  for (const char* name : {"libQt6Widgets", "libQt6Gui"})
    EXPECT_FALSE(printing.contains(QLatin1StringView(name))) << name;
}

TEST_F(CliLibrariesTest, TheExecutableNeedsNeitherTheOfficeClientNorWidgets) {
  QProcess ldd;
  ldd.start("ldd", {program()});
  ASSERT_TRUE(ldd.waitForFinished(30000));
  const QString needs = QString::fromLocal8Bit(ldd.readAllStandardOutput());
  ASSERT_TRUE(needs.contains("libQt6Core")) << needs.toStdString();
  EXPECT_TRUE(needs.contains("libQt6Sql")) << needs.toStdString();
  EXPECT_EQ(printOnlyIn(needs), QStringList{}) << needs.toStdString();
  EXPECT_FALSE(needs.contains("libpq")) << needs.toStdString();
  EXPECT_FALSE(needs.contains("libxlsxwriter")) << needs.toStdString();
}

}  // namespace
}  // namespace ondrevel::testing
