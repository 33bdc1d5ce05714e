// The installation's settings files as a Windows user writes them: saved by
// Notepad as "Unicode" (UTF-16 with a byte-order mark) or as UTF-8 with a mark, a
// driver= value that names no driver, and the README's own server.ini example
// copied as a user copies it.
#include <gtest/gtest.h>

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include "app/Fdm.h"
#include "db/ConnectionSettings.h"
#include "platform/Errors.h"
#include "platform/IniFile.h"
#include "tests/support/TestSupport.h"

using namespace ondrevel;
using namespace ondrevel::testing;

namespace {

// The text as each editor saves it.
struct Saved {
  const char* how;
  QByteArray (*encode)(const QString&);
};
const Saved kEditors[] = {
    {"UTF-8", [](const QString& t) { return t.toUtf8(); }},
    {"UTF-8 with a mark", [](const QString& t) { return "\xEF\xBB\xBF" + t.toUtf8(); }},
    {"Notepad's Unicode (UTF-16 LE with a mark)",
     [](const QString& t) -> QByteArray { return QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom).encode(t); }},
    {"UTF-16 BE with a mark",
     [](const QString& t) -> QByteArray { return QStringEncoder(QStringConverter::Utf16BE, QStringConverter::Flag::WriteBom).encode(t); }},
};

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The indented block of README.md that follows the line mentioning `afterLine`,
// as the README shows it (indented by four blanks) and as a user copies it from
// the rendered page (without the indentation).
QString readmeBlock(const QString& afterLine, bool indented) {
  const QString readme = QString::fromUtf8(readFile(QStringLiteral(ONDREVEL_SOURCE_DIR "/README.md")));
  const QStringList lines = readme.split(u'\n');
  qsizetype at = 0;
  while (at < lines.size() && !lines[at].contains(afterLine)) ++at;
  while (at < lines.size() && !lines[at].startsWith(QStringLiteral("    "))) ++at;
  QStringList block;
  for (; at < lines.size() && lines[at].startsWith(QStringLiteral("    ")); ++at)
    block << (indented ? lines[at] : lines[at].mid(4));
  return block.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

}  // namespace

TEST(SettingsFiles, EachFileIsReadWhateverEditorSavedIt) {
  for (const Saved& editor : kEditors) {
    SCOPED_TRACE(editor.how);
    QTemporaryDir folder;
    const QString program = folder.path() + u'/';
    ASSERT_TRUE(writeTextFile(program + QStringLiteral("config.ini"),
                              editor.encode(QStringLiteral("[environment]\r\nconnect=access\r\n"))));
    EXPECT_EQ(readConnectionSettings(program).engine, DbEngine::Sqlite);

    ASSERT_TRUE(writeTextFile(program + QStringLiteral("config.ini"),
                              editor.encode(QStringLiteral("[environment]\r\nconnect=server\r\n"))));
    ASSERT_TRUE(writeTextFile(program + QStringLiteral("server.ini"),
                              editor.encode(QString::fromUtf8("; 服务器\r\n[server]\r\ndriver=postgresql\r\n"
                                                              "host=数据库.example\r\nport=5433\r\nuser=ent\r\n"))));
    const ConnectionSettings server = readConnectionSettings(program);
    EXPECT_EQ(server.engine, DbEngine::PostgreSql);
    EXPECT_EQ(server.host, QString::fromUtf8("数据库.example"));
    EXPECT_EQ(server.port, 5433);
    EXPECT_EQ(server.user, QStringLiteral("ent"));

    // install.ini and the program's own files go through the same reader; a value
    // written into a UTF-16 file keeps the file UTF-16 (as Windows keeps it).
    const QString install = program + QStringLiteral("install.ini");
    ASSERT_TRUE(writeTextFile(install, editor.encode(QString::fromUtf8("[download]\r\nwebsite=网站\r\n"))));
    EXPECT_EQ(readIniValue(install, QStringLiteral("download"), QStringLiteral("website")), QString::fromUtf8("网站"));
    ASSERT_TRUE(writeIniValue(install, QStringLiteral("download"), QStringLiteral("email"), QStringLiteral("a@b")));
    EXPECT_EQ(readIniValue(install, QStringLiteral("download"), QStringLiteral("website")), QString::fromUtf8("网站"));
    EXPECT_EQ(readIniValue(install, QStringLiteral("download"), QStringLiteral("email")), QStringLiteral("a@b"));
    const QByteArray rewritten = readFile(install);
    if (QByteArray(editor.how).contains("UTF-16")) {
      EXPECT_EQ(rewritten.left(2), editor.encode(QString()).left(2)) << "the mark stays";
    }
  }
}

TEST(SettingsFiles, ADriverValueThatNamesNoDriverIsAnErrorNamingItAndTheChoices) {
  const struct {
    const char* driver;
    std::optional<DbEngine> engine;
  } cases[] = {
      {"", DbEngine::SqlServer},
      {"sqlserver", DbEngine::SqlServer},
      {"SQLServer", DbEngine::SqlServer},
      {"postgresql", DbEngine::PostgreSql},
      {" PostgreSQL ", DbEngine::PostgreSql},
      {"mysql", std::nullopt},
      {"postgres", std::nullopt},
      {"postgresql ; or sqlserver", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.driver);
    QTemporaryDir folder;
    ASSERT_TRUE(writeTextFile(folder.filePath(QStringLiteral("server.ini")),
                              QByteArray("[server]\ndriver=") + c.driver + "\nhost=h\n"));
    if (c.engine) {
      EXPECT_EQ(readConnectionSettings(folder.path() + u'/').engine, *c.engine);
      continue;
    }
    try {
      readConnectionSettings(folder.path() + u'/');
      ADD_FAILURE() << "no error";
    } catch (const OndrevelError& error) {
      const QString value = QString::fromUtf8(c.driver).trimmed();
      EXPECT_TRUE(error.message().contains(QStringLiteral("“") + value + QStringLiteral("”"))) << error.what();
      EXPECT_TRUE(error.message().contains(QStringLiteral("sqlserver"))) << error.what();
      EXPECT_TRUE(error.message().contains(QStringLiteral("postgresql"))) << error.what();
      EXPECT_TRUE(error.message().contains(QStringLiteral("server.ini"))) << error.what();
    }
  }
}

// At start-up the error is the connection failure's message, and nothing connects.
TEST(SettingsFiles, AnUnknownDriverStopsTheStartWithItsReason) {
  FakeMessages messages;
  QTemporaryDir program;
  ASSERT_TRUE(writeTextFile(program.filePath(QStringLiteral("config.ini")), "[environment]\nconnect=server\n"));
  ASSERT_TRUE(writeTextFile(program.filePath(QStringLiteral("server.ini")), "[server]\ndriver=oracle\n"));
  Tdm data(program.path() + u'/');
  EXPECT_FALSE(ConnectionOk);
  EXPECT_FALSE(data.isConnected());
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_TRUE(messages.shown[0].text.startsWith(kConnectionFailedMessage));
  EXPECT_TRUE(messages.shown[0].text.contains(QStringLiteral("“oracle”"))) << messages.shown[0].text.toStdString();
}

// The README's server.ini, copied into the program folder as it stands in the
// README and as it reads on the rendered page, and saved by each editor, chooses
// the server the README says it does.
TEST(SettingsFiles, TheReadmesServerIniSelectsWhatItSays) {
  for (const bool indented : {true, false}) {
    const QString block = readmeBlock(QStringLiteral("server.ini"), indented);
    ASSERT_TRUE(block.contains(QStringLiteral("[server]"))) << block.toStdString();
    for (const Saved& editor : kEditors) {
      SCOPED_TRACE(editor.how);
      QTemporaryDir folder;
      ASSERT_TRUE(writeTextFile(folder.filePath(QStringLiteral("server.ini")), editor.encode(block)));
      const ConnectionSettings s = readConnectionSettings(folder.path() + u'/');
      EXPECT_EQ(s.engine, DbEngine::PostgreSql) << block.toStdString();
      EXPECT_EQ(s.host, QStringLiteral("db.example.internal"));
      EXPECT_EQ(s.port, 5432);
      EXPECT_EQ(s.user, QStringLiteral("ondrevel"));
      EXPECT_EQ(s.database, QStringLiteral("Ent"));
    }
  }
}
