// What a start-up that cannot open its database tells the user: the text it has
// always started with and the driver's words, then the database it tried (a
// local file by its full path), the reason in Chinese, and what to do.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>

#include "app/Fdm.h"
#include "db/ConnectionReport.h"
#include "db/Schema.h"
#include "tests/support/TestSupport.h"

using namespace ondrevel;
using namespace ondrevel::testing;

namespace {

// Keeps the program's folder apart from the working folder, so a path in a message shows which of
// the two it came from: the settings files stand in `program`, while the local database is looked
// for under `work`, the current directory during the start.
class StartupFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(writeTextFile(program.filePath(QStringLiteral("config.ini")), "[environment]\nconnect=access\n"));
  }
  // The one message of a failed start in `folder`.
  QString failedStartIn(const QString& folder) {
    ScopedWorkingDirectory cwd(folder);
    Tdm data(program.path() + u'/');
    EXPECT_FALSE(ConnectionOk);
    // Counts the messages since the last clear, so a test that starts more than once must call
    // messages.clear() in between.
    EXPECT_EQ(messages.shown.size(), 1u);
    return messages.shown.empty() ? QString() : messages.shown.back().text;
  }
  QTemporaryDir program;
  QTemporaryDir work;
  FakeMessages messages;
};

}  // namespace

TEST_F(StartupFailureTest, EachLocalFailureNamesTheFileTheReasonAndTheRemedy) {
  const QString database = work.filePath(QStringLiteral("dbs/EntDBS.db"));
  struct Case {
    const char* what;
    std::function<void()> prepare;
    QStringList said;
  };
  const Case cases[] = {
      {"no database", [] {},
       {QStringLiteral("原因：数据库文件不存在"),
        QStringLiteral("在文件夹“%1”中运行“ondrevel-cli init-db”创建数据库").arg(work.path()),
        QStringLiteral("启动器 ondrevel")}},
      {"a folder in its place", [&] { QDir().mkpath(database); },
       {QStringLiteral("原因：这是一个文件夹，不是数据库文件")}},
      {"dbs is a file", [&] { writeTextFile(work.filePath(QStringLiteral("dbs")), "x"); },
       {QStringLiteral("原因：数据库文件不存在"), QStringLiteral("ondrevel-cli init-db")}},
      {"not a database", [&] { writeTextFile(database, QByteArray(4096, 'x')); },
       {QStringLiteral("原因：文件存在，但数据库引擎无法打开它")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The path stays the same, but the folder goes with whatever the last case left in it and is
    // made anew. Otherwise the folder that the second case puts at dbs/EntDBS.db would still
    // occupy `dbs` when the third case wants a plain file of that name.
    QDir(work.path()).removeRecursively();
    QDir().mkpath(work.path());
    messages.clear();
    c.prepare();
    const QString text = failedStartIn(work.path());
    EXPECT_TRUE(text.startsWith(kConnectionFailedMessage)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("数据库文件：") + database)) << text.toStdString();
    for (const QString& part : c.said) EXPECT_TRUE(text.contains(part)) << part.toStdString() << "\n" << text.toStdString();
  }
}

TEST_F(StartupFailureTest, AServerFailureNamesTheServerAndItsSettingsNeverAPassword) {
  writeTextFile(program.filePath(QStringLiteral("config.ini")), "[environment]\nconnect=server\n");
  // No database is named here, yet the message is expected to say Ent. The test relies on nothing
  // answering at port 1 of the local machine.
  writeTextFile(program.filePath(QStringLiteral("server.ini")),
                "[server]\ndriver=postgresql\nhost=127.0.0.1\nport=1\nuser=clerk\ntimeout=2\n");
  qputenv("ONDREVEL_DB_PASSWORD", "s3cret-word");
  const QString text = failedStartIn(work.path());
  // The variable belongs to the whole process, so it is removed before the checks and later tests
  // start without it.
  qunsetenv("ONDREVEL_DB_PASSWORD");
  EXPECT_TRUE(text.startsWith(kConnectionFailedMessage)) << text.toStdString();
  for (const QString& part : {QStringLiteral("PostgreSQL服务器 127.0.0.1:1 上的数据库 Ent（用户 clerk）"),
                              program.path() + QStringLiteral("/server.ini"), QStringLiteral("connect=access")})
    EXPECT_TRUE(text.contains(part)) << part.toStdString() << "\n" << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("s3cret-word")));
}

TEST(ChineseSystemReason, TheUsualReasonsAreInChineseTheRestAsTheSystemSaysThem) {
  for (const int error : {ENOENT, EACCES, EROFS, ENOSPC, ENOTDIR, EISDIR}) {
    SCOPED_TRACE(error);
    const QString reason = chineseSystemReason(error);
    ASSERT_FALSE(reason.isEmpty());
    // The CJK blocks begin at U+2E80, so an English text such as "No such file", whose N is 0x4E,
    // fails here. The emptiness check has to come first, because front() needs a character.
    EXPECT_GT(reason.front().unicode(), 0x2E7F) << reason.toStdString();
  }
  EXPECT_FALSE(chineseSystemReason(EHOSTUNREACH).isEmpty());
}
