// The data module's creation: configuration, the connection on each engine, the
// failure message, and the user's date formats.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "app/Fdm.h"
#include "db/ConnectionSettings.h"
#include "db/Database.h"
#include "db/Schema.h"
#include "platform/Errors.h"
#include "platform/IniFile.h"
#include "platform/UserDateFormats.h"
#include "tests/support/TestSupport.h"

using namespace ondrevel;
using namespace ondrevel::testing;

namespace {

// One config.ini and the engine it should lead to. The label is printed when the case fails.
struct ConfigCase {
  const char* label;
  std::optional<QByteArray> config;  // nullopt: no config.ini at all
  DbEngine expected;
};

}  // namespace

// Section and key names match in any case, and blanks and quotes around the value are dropped, but
// the value itself is compared exactly. Access with a capital therefore does not choose the local
// file. With no server.ini present, whatever is not recognised ends as SqlServer.
TEST(ConnectionSettings, ConfigIniIsReadAsTheWindowsProfileReaderDoes) {
  const ConfigCase cases[] = {
      {"no file", std::nullopt, DbEngine::SqlServer},
      {"access", QByteArray("[environment]\nconnect=access\n"), DbEngine::Sqlite},
      {"names in other case", QByteArray("[ENVIRONMENT]\r\nCONNECT=access\r\n"), DbEngine::Sqlite},
      {"blanks and quotes", QByteArray("[environment]\n  connect =  \"access\"  \n"), DbEngine::Sqlite},
      {"single quotes", QByteArray("[environment]\nconnect='access'\n"), DbEngine::Sqlite},
      {"value compared exactly", QByteArray("[environment]\nconnect=Access\n"), DbEngine::SqlServer},
      {"other value", QByteArray("[environment]\nconnect=sqlserver\n"), DbEngine::SqlServer},
      {"no section", QByteArray("connect=access\n"), DbEngine::SqlServer},
      {"other section", QByteArray("[other]\nconnect=access\n"), DbEngine::SqlServer},
      {"first key wins", QByteArray("[environment]\nconnect=server\nconnect=access\n"), DbEngine::SqlServer},
      {"comment skipped", QByteArray("[environment]\n;connect=server\nconnect=access\n"), DbEngine::Sqlite},
      {"malformed", QByteArrayLiteral("\x00\xff[[[=\n=\n[environment\nconnect"), DbEngine::SqlServer},
      {"empty file", QByteArray(), DbEngine::SqlServer},
  };
  for (const ConfigCase& c : cases) {
    // A new folder for each case, so the case without a file cannot pick up the config.ini of the
    // one before.
    QTemporaryDir folder;
    if (c.config) {
      ASSERT_TRUE(writeTextFile(folder.filePath(QStringLiteral("config.ini")), *c.config));
    }
    // The folder is passed with its trailing slash, as in the other calls here.
    const ConnectionSettings s = readConnectionSettings(folder.path() + u'/');
    EXPECT_EQ(s.engine, c.expected) << c.label;
    if (s.engine == DbEngine::Sqlite) {
      // The path is relative. The data module tests below show that it is resolved against the
      // working directory, not the program folder.
      EXPECT_EQ(s.sqlitePath, QStringLiteral("dbs/EntDBS.db"));
    }
  }
}

// There is no config.ini here, so the server settings apply, and the driver value picks PostgreSQL
// although its letter case differs from the other tests.
TEST(ConnectionSettings, ServerIniNamesTheServerButNeverThePassword) {
  QTemporaryDir folder;
  writeTextFile(folder.filePath(QStringLiteral("server.ini")),
                "[Server]\ndriver=PostgreSQL\nhost=db.internal\nport=5433\nuser=ent\npassword=secret\n");
  const ConnectionSettings s = readConnectionSettings(folder.path() + u'/');
  EXPECT_EQ(s.engine, DbEngine::PostgreSql);
  EXPECT_EQ(s.host, QStringLiteral("db.internal"));
  EXPECT_EQ(s.port, 5433);
  EXPECT_EQ(s.user, QStringLiteral("ent"));
  // The file has no database line, so this is the default name.
  EXPECT_EQ(s.database, QStringLiteral("Ent"));

  // With neither file present the engine falls back to SqlServer.
  QTemporaryDir bare;
  EXPECT_EQ(readConnectionSettings(bare.path() + u'/').engine, DbEngine::SqlServer);
}

// Three writes cover the three situations: a key that exists, a new key in an existing section,
// and a new section. The reads afterwards check that the untouched values came through all of
// them.
TEST(IniFile, WriteReplacesOneValueAndKeepsTheRest) {
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("a/b.ini"));
  writeTextFile(path, "; mine\n[International]\nsShortDate=d/M/yyyy\niFirstDay=1\n[Other]\nx=1\n");
  // Section and key are given in another case than in the file, yet have to replace the existing
  // line. The read below would still see d/M/yyyy if a second line were added after it, as the
  // first key wins.
  ASSERT_TRUE(writeIniValue(path, QStringLiteral("international"), QStringLiteral("SSHORTDATE"),
                            QStringLiteral("yyyy-MM-dd")));
  ASSERT_TRUE(writeIniValue(path, QStringLiteral("International"), QStringLiteral("sLongDate"),
                            QStringLiteral("long")));
  ASSERT_TRUE(writeIniValue(path, QStringLiteral("New"), QStringLiteral("k"), QStringLiteral("v")));
  EXPECT_EQ(readIniValue(path, QStringLiteral("International"), QStringLiteral("sShortDate")),
            QStringLiteral("yyyy-MM-dd"));
  EXPECT_EQ(readIniValue(path, QStringLiteral("International"), QStringLiteral("iFirstDay")), QStringLiteral("1"));
  EXPECT_EQ(readIniValue(path, QStringLiteral("International"), QStringLiteral("sLongDate")), QStringLiteral("long"));
  EXPECT_EQ(readIniValue(path, QStringLiteral("Other"), QStringLiteral("x")), QStringLiteral("1"));
  EXPECT_EQ(readIniValue(path, QStringLiteral("New"), QStringLiteral("k")), QStringLiteral("v"));
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  // The comment at the top is neither key nor section, and survives three rewrites of the file.
  EXPECT_TRUE(file.readAll().startsWith("; mine\n"));
}

// A program folder with config.ini and a working directory, each a temporary folder.
class DataModuleTest : public ::testing::Test {
 protected:
  // The user's formats file lies outside the two temporary folders and is shared by the tests, so
  // it is removed before each one.
  void SetUp() override {
    ASSERT_TRUE(writeTextFile(program.filePath(QStringLiteral("config.ini")), "[environment]\nconnect=access\n"));
    QFile::remove(userDateFormatsPath());
  }
  // Gives an empty array for a missing file as well as for an empty one.
  QByteArray userFormatsFile() {
    QFile file(userDateFormatsPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  QTemporaryDir program;
  QTemporaryDir work;
  // Collects the messages in place of showing them, so a test can check how many there were and
  // what they said.
  FakeMessages messages;
};

TEST_F(DataModuleTest, OpensTheLocalDatabaseUnderTheWorkingDirectory) {
  createLocalDatabase(work.filePath(QStringLiteral("dbs/EntDBS.db")));
  // Has to come before the Tdm, whose constructor opens the database by its relative path.
  ScopedWorkingDirectory cwd(work.path());
  Tdm data(program.path() + u'/');
  // ConnectionOk is not a member of data but a global, so it can still be read after the Tdm is
  // gone.
  EXPECT_TRUE(ConnectionOk);
  EXPECT_TRUE(messages.shown.empty());
  ASSERT_TRUE(data.isConnected());
  EXPECT_EQ(data.Connection().engine(), DbEngine::Sqlite);
  QSqlQuery query(data.Connection().connection());
  ASSERT_TRUE(query.exec(QStringLiteral("select count(*) from Province")));
  ASSERT_TRUE(query.next());
  // The new database comes with its provinces filled in, not just with empty tables.
  EXPECT_EQ(query.value(0).toInt(), 34);
  query.exec(QStringLiteral("pragma journal_mode"));
  query.next();
  // In SQLite's write-ahead log mode readers and a writer do not block each other.
  EXPECT_EQ(query.value(0).toString(), QStringLiteral("wal"));
}

TEST_F(DataModuleTest, AMissingDatabaseFailsWithTheMessageAndIsNeverCreated) {
  // The database lies under the program folder, not under the working directory.
  createLocalDatabase(program.filePath(QStringLiteral("dbs/EntDBS.db")));
  ScopedWorkingDirectory cwd(work.path());
  Tdm data(program.path() + u'/');
  EXPECT_FALSE(ConnectionOk);
  EXPECT_FALSE(data.isConnected());
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_TRUE(messages.shown[0].text.startsWith(QStringLiteral("数据库连接失败，程序启动不成功.错误消息:")));
  // Longer than the fixed opening, so a reason has to follow it.
  EXPECT_GT(messages.shown[0].text.size(), QStringLiteral("数据库连接失败，程序启动不成功.错误消息:").size());
  EXPECT_EQ(messages.shown[0].title, QStringLiteral("信息"));
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::Information);
  // SQLite's default is to create a missing file on opening. An empty database made that way would
  // hide the wrong folder from the user, so neither the file nor its folder may appear.
  EXPECT_FALSE(QFileInfo::exists(work.filePath(QStringLiteral("dbs/EntDBS.db"))));
  EXPECT_FALSE(QFileInfo::exists(work.filePath(QStringLiteral("dbs"))));
  // The formats are written only once the connection stands.
  EXPECT_TRUE(userFormatsFile().isEmpty()) << "the user's formats are not touched on failure";
}

// The file exists but has no SQLite header. SQLite reads the file only at first use, so opening
// alone does not show the fault and something has to be read before the start counts as connected.
TEST_F(DataModuleTest, AFileThatIsNotADatabaseFails) {
  writeTextFile(work.filePath(QStringLiteral("dbs/EntDBS.db")), QByteArray(4096, 'x'));
  ScopedWorkingDirectory cwd(work.path());
  Tdm data(program.path() + u'/');
  EXPECT_FALSE(ConnectionOk);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_TRUE(messages.shown[0].text.startsWith(QStringLiteral("数据库连接失败")));
}

TEST_F(DataModuleTest, AnUnreachableSqlServerFails) {
  // Replaces the config.ini that SetUp wrote, which had chosen the local file.
  writeTextFile(program.filePath(QStringLiteral("config.ini")), "[environment]\nconnect=server\n");
  // Without a driver line the engine is SqlServer. Port 1 on the local machine is not expected to
  // answer, so no real server is needed.
  writeTextFile(program.filePath(QStringLiteral("server.ini")), "[server]\nhost=127.0.0.1\nport=1\nuser=sa\n");
  Tdm data(program.path() + u'/');
  EXPECT_FALSE(ConnectionOk);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_TRUE(messages.shown[0].text.startsWith(QStringLiteral("数据库连接失败")));
}

TEST_F(DataModuleTest, UserDateFormatsAreWrittenOnlyWhenTheyDiffer) {
  createLocalDatabase(work.filePath(QStringLiteral("dbs/EntDBS.db")));
  ScopedWorkingDirectory cwd(work.path());
  // The short format differs from the program's and the long one is already equal, so one value
  // needs writing and the other does not.
  writeTextFile(userDateFormatsPath(), "[International]\nsShortDate=d/M/yyyy\nsLongDate=yyyy'年'MM'月'dd'日'\n");
  { Tdm data(program.path() + u'/'); }
  // Compared byte for byte: only the sShortDate line may change.
  EXPECT_EQ(userFormatsFile(), QByteArray("[International]\nsShortDate=yyyy-MM-dd\nsLongDate=yyyy'年'MM'月'dd'日'\n"));
  EXPECT_EQ(shortDateFormat(), QStringLiteral("yyyy-MM-dd"));
  EXPECT_EQ(longDateFormat(), QStringLiteral("yyyy'年'MM'月'dd'日'"));

  // A second start finds both equal and writes nothing: a read-only file stays as it is.
  const QByteArray before = userFormatsFile();
  // A write would now be refused, and the start still has to succeed with the file in this state.
  QFile::setPermissions(userDateFormatsPath(), QFileDevice::ReadOwner);
  QFileInfo info(userDateFormatsPath());
  // Contents alone would not reveal a rewrite with equal values, so the time of the last change is
  // kept too.
  const QDateTime modified = info.lastModified();
  { Tdm data(program.path() + u'/'); }
  EXPECT_TRUE(ConnectionOk);
  EXPECT_EQ(userFormatsFile(), before);
  // Asks through a new QFileInfo, since info keeps what it has already read from the disk.
  EXPECT_EQ(QFileInfo(userDateFormatsPath()).lastModified(), modified);
  // Made writable again so that later tests can replace or remove it; Windows does not delete a
  // read-only file.
  QFile::setPermissions(userDateFormatsPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST(LocalDatabase, CreationRefusesAnExistingFileAndLeavesNoPartialFile) {
  QTemporaryDir work;
  const QString path = work.filePath(QStringLiteral("dbs/EntDBS.db"));
  createLocalDatabase(path);
  // Read inside a lambda so that the file is closed again before the second creation is tried.
  const QByteArray original = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
  EXPECT_THROW(createLocalDatabase(path), OndrevelError);
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  EXPECT_EQ(f.readAll(), original);
  // The folder holds the database alone: neither the creation nor the refused attempt left a
  // working file beside it.
  EXPECT_EQ(QDir(work.filePath(QStringLiteral("dbs"))).entryList(QDir::Files), QStringList{QStringLiteral("EntDBS.db")});
}

TEST(LocalDatabase, KeysAreNeverReusedAndStampsAreKeptByTheDatabase) {
  QTemporaryDir work;
  ConnectionSettings settings;
  // The characters ?, # and % have a meaning in a URI. The name has to be taken literally both
  // when creating and when opening.
  settings.sqlitePath = work.filePath(QStringLiteral("odd ?#% name.db"));
  createLocalDatabase(settings.sqlitePath);
  auto db = Database::open(settings);
  QSqlQuery q(db->connection());
  ASSERT_TRUE(q.exec(QStringLiteral("insert into Register (EnterpriseName) values ('a')")));
  ASSERT_TRUE(q.exec(QStringLiteral("insert into Register (EnterpriseName) values ('b')")));
  // Deletes the highest key. A plain SQLite rowid would hand out 2 again for the next row, whereas
  // the check below expects 3.
  ASSERT_TRUE(q.exec(QStringLiteral("delete from Register where SerialNo = 2")));
  ASSERT_TRUE(q.exec(QStringLiteral("insert into Register (EnterpriseName) values ('c')")));
  ASSERT_TRUE(q.exec(QStringLiteral("select SerialNo, WriteDate, RegDate from Register where EnterpriseName = 'c'")));
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toInt(), 3);
  // The insert named neither stamp, so both were filled in by the database.
  EXPECT_FALSE(q.value(1).isNull());
  EXPECT_FALSE(q.value(2).isNull());
  // Two updates: this one sets RegDate by hand, the next does not mention it. Whatever the first
  // leaves in the column, the old date must be gone after the second.
  ASSERT_TRUE(q.exec(QStringLiteral("update Register set RegDate = '2000-01-01 00:00:00', EnterpriseName = 'd' where SerialNo = 3")));
  ASSERT_TRUE(q.exec(QStringLiteral("update Register set EnterpriseName = 'e' where SerialNo = 3")));
  ASSERT_TRUE(q.exec(QStringLiteral("select RegDate from Register where SerialNo = 3")));
  ASSERT_TRUE(q.next());
  EXPECT_NE(q.value(0).toString(), QStringLiteral("2000-01-01 00:00:00")) << "every write renews RegDate";
}

// The server path against the throwaway PostgreSQL of the test script.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ONDREVEL_NEED_TEST_SERVER();
    settings.engine = DbEngine::PostgreSql;
    settings.host = qEnvironmentVariable("ONDREVEL_TEST_PGHOST");
    settings.port = qEnvironmentVariableIntValue("ONDREVEL_TEST_PGPORT");
    settings.user = qEnvironmentVariable("ONDREVEL_TEST_PGUSER");
    password = qEnvironmentVariable("ONDREVEL_TEST_PGPASSWORD");
    // The password travels by the environment, not in the settings, and has to be there before the
    // first open below.
    qputenv("ONDREVEL_DB_PASSWORD", password.toUtf8());
    static int counter = 0;
    // Process id and counter keep the names apart between parallel runs and between tests of one
    // run: process 1234 gets ent_conn_1234_1, then ent_conn_1234_2. Lower case, digits and
    // underscores need no quoting in SQL.
    settings.database = QStringLiteral("ent_conn_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    ConnectionSettings admin = settings;
    // The test's database does not exist yet, so the connection goes to postgres, which a
    // PostgreSQL server has by default.
    admin.database = QStringLiteral("postgres");
    auto db = Database::open(admin);
    // PostgreSQL refuses to create a database inside a transaction, so this has to run outside
    // one.
    db->exec(QStringLiteral("create database ") + settings.database);
  }
  // Keeps the password from reaching later tests in the same process.
  void TearDown() override { qunsetenv("ONDREVEL_DB_PASSWORD"); }
  // Points a program folder at this test's database. The password is left out of server.ini and
  // still comes from the environment.
  void writeServerFiles(const QTemporaryDir& program) {
    writeTextFile(program.filePath(QStringLiteral("config.ini")), "[environment]\nconnect=server\n");
    writeTextFile(program.filePath(QStringLiteral("server.ini")),
                  QStringLiteral("[server]\ndriver=postgresql\nhost=%1\nport=%2\nuser=%3\ndatabase=%4\n")
                      .arg(settings.host).arg(settings.port).arg(settings.user, settings.database).toUtf8());
  }
  ConnectionSettings settings;
  QString password;
};

TEST_F(ServerTest, CreatesTheSchemaAndConnectsThroughTheDataModule) {
  {
    // In a block of its own, so that this connection is closed before the data module opens one.
    auto db = Database::open(settings);
    createSchema(*db);
  }
  QTemporaryDir program;
  writeServerFiles(program);
  FakeMessages messages;
  Tdm data(program.path() + u'/');
  ASSERT_TRUE(ConnectionOk) << messages.texts().join(u'\n').toStdString();
  EXPECT_EQ(data.Connection().engine(), DbEngine::PostgreSql);
  QSqlQuery q(data.Connection().connection());
  ASSERT_TRUE(q.exec(QStringLiteral("select ProvinceName from Province order by ProvinceId")));
  ASSERT_TRUE(q.next());
  // Also shows that Chinese text comes back from the server unharmed.
  EXPECT_EQ(q.value(0).toString(), QStringLiteral("北京市"));
  // RETURNING hands back the key and stamps that the server itself gave the row.
  ASSERT_TRUE(q.exec(QStringLiteral("insert into Register (EnterpriseName) values ('甲') returning SerialNo, WriteDate, RegDate")));
  ASSERT_TRUE(q.next());
  EXPECT_GE(q.value(0).toInt(), 1);
  EXPECT_FALSE(q.value(1).isNull());
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(ServerTest, ARefusedPasswordFailsWithoutShowingThePassword) {
  QTemporaryDir program;
  writeServerFiles(program);
  // The process id makes the text distinctive, so finding it in the message could not be chance.
  const QString wrong = QStringLiteral("wrong-password-%1").arg(QCoreApplication::applicationPid());
  // Replaces the password only after SetUp has used the right one to create the database. The test
  // server has to check passwords, or the start would succeed.
  qputenv("ONDREVEL_DB_PASSWORD", wrong.toUtf8());
  FakeMessages messages;
  Tdm data(program.path() + u'/');
  EXPECT_FALSE(ConnectionOk);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_TRUE(messages.shown[0].text.startsWith(QStringLiteral("数据库连接失败，程序启动不成功.错误消息:")));
  EXPECT_FALSE(messages.shown[0].text.contains(wrong));
}
