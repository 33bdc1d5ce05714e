// The companion as the installed program runs it: its version, the database it
// takes from the launcher's data folder, and saying which database it opens.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcessEnvironment>

#include "tests/cli/CliTestKit.h"

using namespace ondrevel::testing;

namespace {

std::function<void(QProcess&)> withDataFolder(const QString& folder) {
  return [folder](QProcess& process) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ONDREVEL_DATA_FOLDER"), folder);
    process.setProcessEnvironment(environment);
  };
}

}  // namespace

TEST_F(CliTest, VersionIsTheProgramsAndNeedsNoDatabase) {
  const CliRun run = cli({"--version"});
  EXPECT_EQ(run.exitCode, 0) << describe(run);
  EXPECT_EQ(run.out, QStringLiteral("ondrevel-cli " ONDREVEL_TEST_PROJECT_VERSION "\n"));
  EXPECT_TRUE(run.err.isEmpty()) << describe(run);
}

TEST_F(CliTest, TheLaunchersDataFolderHoldsTheDatabaseWhateverTheWorkingFolder) {
  const QString data = path("data");
  const QString database = data + QStringLiteral("/dbs/EntDBS.db");
  const CliRun created = cli({"init-db"}, {}, {}, withDataFolder(data));
  ASSERT_EQ(created.exitCode, 0) << describe(created);
  EXPECT_EQ(created.out, QStringLiteral("已创建数据库文件“%1”\n").arg(database));
  EXPECT_FALSE(QFileInfo::exists(path("dbs"))) << "no second database in the working folder";

  ASSERT_TRUE(writeExchange("a.xml", fullApplication()));  // a file named relative to the working folder
  const CliRun imported = cli({"import", "a.xml"}, {}, {}, withDataFolder(data));
  EXPECT_EQ(imported.exitCode, 0) << describe(imported);
  const CliRun listed = cli({"list", "--tsv", "--verbose"}, {}, {}, withDataFolder(data));
  EXPECT_EQ(listed.outLines().size(), 2) << describe(listed);
  EXPECT_EQ(listed.err, QStringLiteral("数据库：本地数据库文件 %1\n").arg(database));

  // init-db again creates nothing and says which file is there.
  const CliRun again = cli({"init-db"}, {}, {}, withDataFolder(data));
  EXPECT_EQ(again.exitCode, 1) << describe(again);
  EXPECT_TRUE(again.err.contains(database)) << describe(again);
  EXPECT_FALSE(QFileInfo::exists(path("dbs")));

  // --db still names a file relative to the working folder; a relative data
  // folder (which would depend on the working folder again) is not taken.
  const CliRun named = cli({"list", "--db", "t.db", "--verbose"}, {}, {}, withDataFolder(data));
  EXPECT_TRUE(named.err.startsWith(QStringLiteral("数据库：本地数据库文件 %1\n").arg(path("t.db")))) << describe(named);
  const CliRun relative = cli({"init-db"}, {}, {}, withDataFolder(QStringLiteral("data")));
  EXPECT_EQ(relative.exitCode, 0) << describe(relative);
  EXPECT_EQ(relative.out, QStringLiteral("已创建数据库文件“%1”\n").arg(path("dbs/EntDBS.db")));
}

TEST_F(CliTest, EveryCommandOnTheDatabaseCanSayWhichOne) {
  for (const char* command : {"import", "export", "check", "list", "report", "show", "delete", "print"}) {
    SCOPED_TRACE(command);
    const CliRun help = cli({command, "--help"});
    EXPECT_TRUE(help.out.contains(QStringLiteral("--verbose"))) << describe(help);
  }
}
