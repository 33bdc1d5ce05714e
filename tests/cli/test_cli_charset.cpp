// ondrevel-cli on a terminal whose character set is not UTF-8: a zh_CN.GB18030
// locale (and zh_CN.GBK, which lacks characters) made for the test with localedef
// in a private folder (LOCPATH). What the companion writes is read back in the
// locale's character set by Qt's own converter; its arguments and answers are
// given in it.
#include <pty.h>
#include <unistd.h>

#include <QProcess>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include "tests/cli/CliTestKit.h"

namespace ondrevel::testing {
namespace {

struct Locale {
  const char* name;     // LC_ALL
  const char* source;   // localedef -i
  const char* charmap;  // localedef -f, and the name Qt decodes it by
};
constexpr Locale kGb18030{"zh_CN.GB18030", "zh_CN", "GB18030"};
constexpr Locale kGbk{"zh_CN.GBK", "zh_CN", "GBK"};

// The folder holding both locales, made once for the whole run; empty when
// localedef failed (the reason is in `failure`).
const QString& localeFolder(QString* failure) {
  static QTemporaryDir folder;
  static QString why;
  static const bool made = [] {
    QList<QProcess*> runs;
    for (const Locale& locale : {kGb18030, kGbk}) {
      auto* run = new QProcess;
      run->setProcessChannelMode(QProcess::MergedChannels);
      run->start(QStringLiteral("localedef"), {QStringLiteral("-i"), QString::fromLatin1(locale.source),
                                               QStringLiteral("-f"), QString::fromLatin1(locale.charmap),
                                               folder.filePath(QString::fromLatin1(locale.name))});
      runs << run;
    }
    for (QProcess* run : runs) {
      const bool started = run->waitForStarted(10000);
      run->waitForFinished(120000);
      // 1: warnings about the locale's sources, the locale is written all the same.
      if (!started || run->exitStatus() != QProcess::NormalExit || run->exitCode() > 1)
        why += QStringLiteral("localedef %1 failed (scripts/setup.sh installs the locales package): %2 %3\n")
                   .arg(run->arguments().join(u' '), run->errorString(), QString::fromLocal8Bit(run->readAll()));
      delete run;
    }
    for (const Locale& locale : {kGb18030, kGbk})
      if (!QFile::exists(folder.filePath(QString::fromLatin1(locale.name) + QStringLiteral("/LC_CTYPE"))))
        why += QStringLiteral("no %1 made\n").arg(QString::fromLatin1(locale.name));
    return why.isEmpty();
  }();
  static const QString path = made ? folder.path() : QString();
  if (failure) *failure = why;
  return path;
}

struct RawRun {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

QString decoded(const QByteArray& bytes, const char* charmap) {
  QStringDecoder decoder(charmap);
  const QString text = decoder.decode(bytes);
  EXPECT_FALSE(decoder.hasError()) << charmap << " cannot read: " << bytes.toHex(' ').toStdString();
  return text;
}

QByteArray encoded(const QString& text, const char* charmap) {
  QStringEncoder encoder(charmap);
  return encoder.encode(text);
}

// Terminal columns of the table's text: two for the Chinese characters and full-width
// punctuation it holds, one for the rest.
int columns(const QString& text) {
  int width = 0;
  for (const char32_t c : text.toUcs4())
    width += (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xFF00 && c <= 0xFF60) || c >= 0x20000 ? 2 : 1;
  return width;
}

// A shell word that gives exactly `bytes`, whatever they are.
QString shellBytes(const QByteArray& bytes) {
  QString word = QStringLiteral("$'");
  for (const char c : bytes) word += QStringLiteral("\\x%1").arg(uint(uchar(c)), 2, 16, QLatin1Char('0'));
  return word + u'\'';
}

class CliCharsetTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    QString failure;
    locales = localeFolder(&failure);
    ASSERT_FALSE(locales.isEmpty()) << failure.toStdString();
    ApplicationRecord sample = application({"苏WT040123", "甲药业", "乙制药", "复方甘草片", "国药准字H1", "片剂", false,
                                            QDate(2004, 3, 5)});
    ApplicationRecord other = application({"WT040124", "丙药业", "丁制药", "维生素C片", "H2", "胶囊剂", true,
                                           QDate(2004, 3, 6)});
    // A character neither GBK nor GB2312 holds, beyond the 16-bit range.
    other.setText(FieldId::DrugJX, QString::fromUtf8("𠮷剂"));
    ASSERT_TRUE(writeExchange("a.xml", sample));
    ASSERT_TRUE(writeExchange("b.xml", other));
    const CliRun imported = cli({"import", "--db", "t.db", "a.xml", "b.xml"});
    ASSERT_EQ(imported.exitCode, 0) << describe(imported);
  }

  // The companion under LC_ALL=`locale` ("C.UTF-8" or one of the made ones), its
  // arguments given as bytes through a shell; `typed` goes to stdin on a terminal.
  RawRun run(const char* locale, const QList<QByteArray>& args, const QByteArray& typed = {}) const {
    QString script = QStringLiteral("exec \"$0\"");
    for (const QByteArray& arg : args) script += u' ' + shellBytes(arg);
    QProcess process;
    process.setWorkingDirectory(work.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(locale));
    environment.insert(QStringLiteral("LOCPATH"), locales);
    environment.remove(QStringLiteral("LANGUAGE"));
    process.setProcessEnvironment(environment);
    int master = -1;
    int slave = -1;
    if (!typed.isEmpty()) {
      EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
      process.setChildProcessModifier([slave] { ::dup2(slave, STDIN_FILENO); });
    }
    process.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), script, program()});
    RawRun result;
    if (process.waitForStarted(30000)) {
      if (!typed.isEmpty()) (void)!::write(master, typed.constData(), size_t(typed.size()));
      process.closeWriteChannel();
      process.waitForFinished(120000);
      result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
      result.out = process.readAllStandardOutput();
      result.err = process.readAllStandardError();
    }
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
    return result;
  }

  QString locales;
};

std::string describe(const RawRun& run, const char* charmap) {
  return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3")
      .arg(run.exitCode)
      .arg(QStringDecoder(charmap).decode(run.out), QStringDecoder(charmap).decode(run.err))
      .toStdString();
}

TEST_F(CliCharsetTest, MessagesHelpAndErrorsAreWrittenInGb18030) {
  const QByteArray gbName = encoded(QStringLiteral("甘草"), kGb18030.charmap);
  const struct {
    const char* label;
    QList<QByteArray> args;
    int exit;
    bool onStdout;
    QString expected;
  } cases[] = {
      {"overview", {"--help"}, 0, true, QStringLiteral("用法：ondrevel-cli <命令> [选项] [参数]\n")},
      {"a subcommand's help", {"list", "--help"}, 0, true, QStringLiteral("按唯一编号排序")},
      {"an argument in GB18030", {gbName}, 2, false, QStringLiteral("ondrevel-cli: 未知命令“甘草”\n")},
      {"the system's reason", {"list", "--db", "loop"}, 1, false,
       QStringLiteral("无法打开数据库文件“loop”：") + QString::fromUtf8("符号连接的层数过多")},
      {"a file name in GB18030", {"import", "--db", "t.db", gbName + ".xml"}, 1, false, QStringLiteral("甘草.xml")},
      {"a result", {"show", "--db", "t.db", "1"}, 0, true, QStringLiteral("复方甘草片")},
  };
  ASSERT_TRUE(QFile::link(QStringLiteral("loop"), path(QStringLiteral("loop"))));
  const bool chineseLibc = QFile::exists(QStringLiteral("/usr/share/locale/zh_CN/LC_MESSAGES/libc.mo"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const RawRun result = run(kGb18030.name, c.args);
    EXPECT_EQ(result.exitCode, c.exit) << describe(result, kGb18030.charmap);
    const QByteArray& bytes = c.onStdout ? result.out : result.err;
    const QString text = decoded(bytes, kGb18030.charmap);
    // The system's reason is in Chinese only where the C library's translations are.
    const QString expected = !chineseLibc && QByteArrayView(c.label) == "the system's reason"
                                 ? QStringLiteral("无法打开数据库文件“loop”：")
                                 : c.expected;
    EXPECT_TRUE(text.contains(expected)) << describe(result, kGb18030.charmap);
    EXPECT_FALSE(text.contains(QChar::ReplacementCharacter)) << describe(result, kGb18030.charmap);
    // Not UTF-8 that happened to pass: the Chinese is there in GB18030's bytes.
    EXPECT_TRUE(bytes.contains(encoded(expected, kGb18030.charmap))) << describe(result, kGb18030.charmap);
  }
}

TEST_F(CliCharsetTest, EveryFormReadsBackAsUnderUtf8AndJsonStaysUtf8) {
  const QByteArray gbDrug = encoded(QStringLiteral("甘草"), kGb18030.charmap);
  const struct {
    const char* label;
    QList<QByteArray> gbArgs;     // as typed on the GB18030 terminal
    QList<QByteArray> utf8Args;   // the same on a UTF-8 one
    bool json;
  } cases[] = {
      {"table", {"list", "--db", "t.db"}, {"list", "--db", "t.db"}, false},
      {"table with a condition", {"list", "--db", "t.db", "--drug", gbDrug},
       {"list", "--db", "t.db", "--drug", "甘草"}, false},
      {"tab-separated", {"list", "--db", "t.db", "--tsv"}, {"list", "--db", "t.db", "--tsv"}, false},
      {"tab-separated with a condition", {"list", "--db", "t.db", "--tsv", "--entrust", encoded("丙", "GB18030")},
       {"list", "--db", "t.db", "--tsv", "--entrust", "丙"}, false},
      {"show", {"show", "--db", "t.db", "2"}, {"show", "--db", "t.db", "2"}, false},
      {"check", {"check", "--saved", "--db", "t.db"}, {"check", "--saved", "--db", "t.db"}, false},
      {"no row", {"list", "--db", "t.db", "--drug", encoded("没有", "GB18030")},
       {"list", "--db", "t.db", "--drug", "没有"}, false},
      {"list --json", {"list", "--db", "t.db", "--json", "--drug", gbDrug},
       {"list", "--db", "t.db", "--json", "--drug", "甘草"}, true},
      {"show --json", {"show", "--db", "t.db", "2", "--json"}, {"show", "--db", "t.db", "2", "--json"}, true},
      {"check --json", {"check", "--saved", "--db", "t.db", "--json"}, {"check", "--saved", "--db", "t.db", "--json"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const RawRun gb = run(kGb18030.name, c.gbArgs);
    const RawRun utf8 = run("C.UTF-8", c.utf8Args);
    ASSERT_FALSE(utf8.out.isEmpty() && utf8.err.isEmpty()) << describe(utf8, "UTF-8");
    EXPECT_EQ(gb.exitCode, utf8.exitCode) << describe(gb, kGb18030.charmap);
    if (c.json) {
      EXPECT_EQ(gb.out, utf8.out) << "JSON is UTF-8 on every terminal";
      EXPECT_EQ(decoded(gb.err, kGb18030.charmap), QString::fromUtf8(utf8.err));
    } else {
      EXPECT_EQ(decoded(gb.out, kGb18030.charmap), QString::fromUtf8(utf8.out)) << describe(gb, kGb18030.charmap);
      EXPECT_EQ(decoded(gb.err, kGb18030.charmap), QString::fromUtf8(utf8.err)) << describe(gb, kGb18030.charmap);
      // GB18030 holds every character: nothing of the UTF-8 output needed an escape.
      EXPECT_FALSE(gb.out.contains("\\U")) << describe(gb, kGb18030.charmap);
    }
  }
}

TEST_F(CliCharsetTest, CharactersTheCharsetLacksAreEscapedNotLost) {
  const QString escaped = QStringLiteral("\\U00020bb7剂");
  const struct {
    const char* label;
    QList<QByteArray> args;
    QString expected;
  } cases[] = {
      {"table", {"list", "--db", "t.db"}, escaped},
      {"tab-separated value", {"list", "--db", "t.db", "--tsv"}, QStringLiteral("\t") + escaped + u'\t'},
      {"show", {"show", "--db", "t.db", "2"}, escaped},
      {"the argument echoed", {"show", "--db", "t.db", encoded(QStringLiteral("𠮷"), "GB18030")}, QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const RawRun result = run(kGbk.name, c.args);
    const QString out = decoded(result.out, kGbk.charmap);
    if (c.expected.isEmpty()) {
      // Bytes GBK does not define (GB18030's four-byte form) are no character:
      // the usage error says so with the replacement character, never with raw bytes.
      EXPECT_EQ(result.exitCode, 2) << describe(result, kGbk.charmap);
      const QString err = decoded(result.err, kGbk.charmap);
      EXPECT_TRUE(err.contains(QStringLiteral("不是唯一编号"))) << describe(result, kGbk.charmap);
      EXPECT_TRUE(err.contains(QStringLiteral("\\ufffd"))) << describe(result, kGbk.charmap);
      continue;
    }
    EXPECT_EQ(result.exitCode, 0) << describe(result, kGbk.charmap);
    EXPECT_TRUE(out.contains(c.expected)) << describe(result, kGbk.charmap);
  }

  // The table lines its columns up with the escape as it shows: the column after
  // the form starts at the same terminal column in the title line and the rows.
  const QStringList lines = decoded(run(kGbk.name, {"list", "--db", "t.db"}).out, kGbk.charmap).split(u'\n');
  ASSERT_GE(lines.size(), 3);
  const auto columnOf = [](const QString& line, const QString& text) {
    const qsizetype at = line.indexOf(text);
    return at < 0 ? -1 : columns(line.left(at));
  };
  EXPECT_EQ(columnOf(lines[0], QStringLiteral("受托方企业名称")), columnOf(lines[2], QStringLiteral("丁制药")))
      << lines.join(u'\n').toStdString();

  // JSON holds the character itself.
  const RawRun json = run(kGbk.name, {"show", "--db", "t.db", "2", "--json"});
  EXPECT_TRUE(QString::fromUtf8(json.out).contains(QString::fromUtf8("𠮷剂"))) << json.out.toStdString();
}

TEST_F(CliCharsetTest, AnAnswerTypedInGb18030IsUnderstood) {
  const RawRun kept = run(kGb18030.name, {"delete", "--db", "t.db", "1"}, encoded(QStringLiteral("否\n"), "GB18030"));
  EXPECT_EQ(kept.exitCode, 0) << describe(kept, kGb18030.charmap);
  EXPECT_TRUE(decoded(kept.err, kGb18030.charmap).contains(QStringLiteral("是否删除[甲药业]企业的委托生产申报资料？")))
      << describe(kept, kGb18030.charmap);
  EXPECT_TRUE(decoded(kept.err, kGb18030.charmap).contains(QStringLiteral("唯一编号 1：已保留")));

  const RawRun deleted = run(kGb18030.name, {"delete", "--db", "t.db", "1"}, encoded(QStringLiteral("是\n"), "GB18030"));
  EXPECT_EQ(deleted.exitCode, 0) << describe(deleted, kGb18030.charmap);
  EXPECT_EQ(decoded(deleted.out, kGb18030.charmap), QStringLiteral("唯一编号 1：已删除\n"));
  EXPECT_EQ(listedKeys(), QList<int>{2});
}

TEST_F(CliCharsetTest, WithoutALocaleTheCompanionWritesUtf8) {
  // The C locale names plain ASCII; scripts and services run so, and get UTF-8.
  for (const char* locale : {"C", "POSIX", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    const RawRun result = run(locale, {"show", "--db", "t.db", "2"});
    EXPECT_EQ(result.exitCode, 0);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(result.out);
    EXPECT_FALSE(utf8.hasError());
    EXPECT_TRUE(text.contains(QString::fromUtf8("𠮷剂"))) << result.out.toStdString();
  }
}

}  // namespace
}  // namespace ondrevel::testing
