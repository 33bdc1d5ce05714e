/*
 * Checks the writing half of the exchange from the text of a memo up to the file on disk. Memo
 * breaks are turned into a marker, the record is laid out as GB18030 bytes, and those bytes are
 * compared with hand-written files or spelled-out byte strings. Some of them also go back through
 * ParseExchangeBytes and recordFromRegister, to show that the import recovers the value. The disk
 * tests build on this: they take exchangeFileBytes as the expected content and look at what stands
 * in a temporary folder after a success or a failure.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QTemporaryDir>
#include <unistd.h>

#include "ExchangeTestData.h"
#include "exchange/ExchangeFile.h"
#include "platform/Errors.h"
#include "platform/Gb.h"

using namespace ondrevel;
using namespace ondrevel::testing;

namespace {

QByteArray gb(const char* utf8) { return toGb(QString::fromUtf8(utf8)); }

// The field line of `name` as it stands in the file, line end included.
QByteArray fieldLine(const char* name, const char* valueUtf8) {
  // Indent, tags and line end are part of the match, so a blank left at either end of the value
  // makes a search for this line fail.
  return gb("    <") + name + "><![CDATA[" + gb(valueUtf8) + "]]></" + name + ">\r\n";
}

}  // namespace

// ---- Memo line breaks ------------------------------------------------------------

TEST(MemoText, EncodeDropsCrAndMarksLf) {
  const struct { const char* memo; const char* file; } cases[] = {
      {"", ""},
      {"甲\r\n乙", "甲U乙"},
      {"甲\r\n", "甲U"},
      {"a\nb", "aUb"},       // a lone LF is a break as well
      {"a\rb", "ab"},        // a lone CR is dropped
      {"\r\n\r\n", "UU"},
      {"UV", "UV"},          // a typed U is not told apart from the marker
      {"uv", "uv"},
      {" \t甲 \t", " \t甲 \t"},  // never trimmed
  };
  // In the first break, "甲\r\n乙" loses its CR and its LF becomes U, which gives "甲U乙". That is why
  // a lone LF counts as a break and a lone CR vanishes.
  for (const auto& c : cases)
    EXPECT_EQ(EncodeMemoText(QString::fromUtf8(c.memo)), QString::fromUtf8(c.file)) << c.memo;
}

// Decoding is not a full inverse of encoding: a typed "UV" is written unchanged but comes back as
// "\r\nV".
TEST(MemoText, DecodeTurnsEveryUIntoCrLf) {
  // A real CR LF in the file stays as it is and is not doubled; lower-case u is ordinary text.
  const struct { const char* file; const char* memo; } cases[] = {
      {"", ""},
      {"甲U乙", "甲\r\n乙"},
      {"UV", "\r\nV"},
      {"UU", "\r\n\r\n"},
      {"uv", "uv"},
      {"a\r\nb", "a\r\nb"},
      {"  甲  ", "  甲  "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecodeMemoText(QString::fromUtf8(c.file)), QString::fromUtf8(c.memo)) << c.file;
}

TEST(MemoText, WorksOnCharactersSoNoDoubleByteCharacterIsSplit) {
  // 乁 is 0x81 0x55 in GB18030: its second byte is the letter U.
  const QString yi = QString::fromUtf8("乁");
  // The rest of the test proves something only if the second byte really is 0x55, so a different
  // encoding stops it here.
  ASSERT_EQ(toGb(yi), QByteArray("\x81\x55"));
  const QString memo = yi + QStringLiteral("\r\n") + QString::fromUtf8("镕");
  EXPECT_EQ(EncodeMemoText(memo), yi + u'U' + QString::fromUtf8("镕"));
  // A decoder working on the GB bytes would take the 0x55 inside 乁 for a break and leave a lone
  // 0x81 behind.
  EXPECT_EQ(DecodeMemoText(EncodeMemoText(memo)), memo);
}

// ---- The file, byte for byte -----------------------------------------------------

TEST(ExchangeFileBytes, FullRecordEqualsTheHandWrittenFile) {
  const QByteArray golden = readBytes(exchangeDataPath(QStringLiteral("full.xml")));
  ASSERT_FALSE(golden.isEmpty());
  EXPECT_EQ(exchangeFileBytes(fullRecord()), golden);
}

TEST(ExchangeFileBytes, ClearedWindowEqualsTheHandWrittenFile) {
  const QByteArray golden = readBytes(exchangeDataPath(QStringLiteral("cleared.xml")));
  ASSERT_FALSE(golden.isEmpty());
  // The date given here reaches the file, for instance as IdeaDate2, so it has to match the one in
  // cleared.xml.
  EXPECT_EQ(exchangeFileBytes(ApplicationRecord::empty(QDate(2005, 1, 1))), golden);
}

TEST(ExchangeFileBytes, LayoutHasFiftySevenCrLfLinesAndNoByteOrderMark) {
  const QByteArray bytes = exchangeFileBytes(fullRecord());
  EXPECT_TRUE(bytes.startsWith("<?xml version='1.0' encoding='GB2312'?>\r\n"));
  EXPECT_TRUE(bytes.endsWith("</EntrustRegister>\r\n"));
  // The three counts belong together: with 57 LF, 57 CR and 57 pairs, no CR or LF can stand alone.
  EXPECT_EQ(bytes.count('\n'), 57);
  EXPECT_EQ(bytes.count("\r\n"), 57);
  EXPECT_EQ(bytes.count('\r'), 57);
  // Splitting at LF leaves the CR on each line, so a blank line reads "\r". Counting from 0, these
  // are the third line and the one just before the closing root tag.
  const QList<QByteArray> lines = bytes.split('\n');
  EXPECT_EQ(lines[2], "\r");
  EXPECT_EQ(lines[55], "\r");
  // Dates are 14 bytes: 年 C4 EA, 月 D4 C2, 日 C8 D5.
  EXPECT_TRUE(bytes.contains("<RegisterDate><![CDATA[2004\xC4\xEA" "03\xD4\xC2" "05\xC8\xD5]]></RegisterDate>"));
}

TEST(ExchangeFileBytes, SingleLineValuesAreTrimmedMemosAreNot) {
  // Trimming touches the ends only: "a  b" keeps both inner blanks, and a value of blanks alone
  // becomes an empty section while its line stays. A memo of three blanks keeps all three.
  const struct { FieldId field; const char* name; const char* value; const char* written; } cases[] = {
      {FieldId::EntrustFR, "EntrustFR", "  abc  ", "abc"},
      {FieldId::EntrustFR, "EntrustFR", "\t\x01" "abc\x1f\r\n", "abc"},  // codes 0..32 at both ends
      {FieldId::EntrustFR, "EntrustFR", "a  b", "a  b"},
      {FieldId::EntrustFR, "EntrustFR", "   ", ""},
      {FieldId::EntrustType, "EntrustType", "  药品委托生产 ", "药品委托生产"},
      {FieldId::Memo, "Memo", "  abc  ", "  abc  "},
      {FieldId::Memo, "Memo", "   ", "   "},
  };
  for (const auto& c : cases) {
    ApplicationRecord r = ApplicationRecord::empty(QDate(2005, 1, 1));
    r.setText(c.field, QString::fromUtf8(c.value));
    EXPECT_TRUE(exchangeFileBytes(r).contains(fieldLine(c.name, c.written))) << c.value;
  }
}

TEST(ExchangeFileBytes, LineBreakInsideASingleLineValueGoesOutAsCrLf) {
  ApplicationRecord r = ApplicationRecord::empty(QDate(2005, 1, 1));
  r.setText(FieldId::DrugName, QStringLiteral("a\nb"));
  const QByteArray bytes = exchangeFileBytes(r);
  EXPECT_TRUE(bytes.contains("<DrugName><![CDATA[a\r\nb]]></DrugName>"));
  // One more than the 57 lines of the layout: the lone LF inside the value went out as a full CR
  // LF.
  EXPECT_EQ(bytes.count('\n'), 58);
  EXPECT_EQ(bytes.count("\r\n"), 58);
}

// The declaration says GB2312, but 镕 (E9 46) and 喆 (86 B4) each have a byte below A1, which no
// GB2312 double-byte character has. They must still go out in their GB18030 form, neither replaced
// nor refused.
TEST(ExchangeFileBytes, CharactersBeyondGb2312AreWrittenAsGb18030) {
  ApplicationRecord r = ApplicationRecord::empty(QDate(2005, 1, 1));
  r.setText(FieldId::EntrustFR, QString::fromUtf8("朱镕基"));
  r.setText(FieldId::AcceptFR, QString::fromUtf8("张喆·李"));
  const QByteArray bytes = exchangeFileBytes(r);
  EXPECT_TRUE(bytes.contains("\xD6\xEC\xE9\x46\xBB\xF9"));  // 朱 镕 基
  EXPECT_TRUE(bytes.contains("\xD5\xC5\x86\xB4\xA1\xA4\xC0\xEE"));  // 张 喆 · 李
}

// Every kind of character the file is put together from, byte for byte as the
// platform's GB18030 encoder gives them: ASCII, two-byte, four-byte forms (U+00E9,
// U+20AC and U+3000 lie in different ranges), a pair beyond the basic plane, tab,
// CR and LF in a one-line value and in a memo.
TEST(ExchangeFileBytes, EveryKindOfCharacterIsThePlatformEncodersBytes) {
  // The tab stands before the last character on purpose: at the very end of a one-line value it
  // would be trimmed away.
  const QString mixed = QString::fromUtf8("Ab1 中文，é€\u3000\u00B7\uE000𠀀\t末");
  ApplicationRecord r = ApplicationRecord::empty(QDate(2005, 1, 1));
  r.setText(FieldId::DrugName, mixed);
  r.setText(FieldId::Memo, mixed + QStringLiteral("\r\n") + mixed + QStringLiteral("\n\r"));
  const QByteArray bytes = exchangeFileBytes(r);
  EXPECT_TRUE(bytes.contains("<DrugName><![CDATA[" + toGb(mixed) + "]]></DrugName>\r\n"));
  // "\n\r" gives a single U, because the LF is marked and the CR after it is dropped.
  EXPECT_TRUE(bytes.contains("<Memo><![CDATA[" + toGb(mixed + u'U' + mixed + u'U') + "]]></Memo>\r\n"));
}

TEST(ExchangeFileBytes, ValueHoldingCDataEndIsSplitOverTwoSections) {
  ApplicationRecord r = ApplicationRecord::empty(QDate(2005, 1, 1));
  r.setText(FieldId::DrugName, QStringLiteral("a]]>b"));
  // The memo covers both steps at once. Its break becomes U, giving "]]>U]]]>>", and then each
  // "]]>" is cut between "]]" and ">". The third bracket of "]]]>>" stays in front of the cut, so
  // the second section ends in "]]]" plus its own "]]>".
  r.setText(FieldId::Memo, QStringLiteral("]]>\r\n]]]>>"));
  const QByteArray bytes = exchangeFileBytes(r);
  EXPECT_TRUE(bytes.contains("<DrugName><![CDATA[a]]]]><![CDATA[>b]]></DrugName>\r\n"));
  EXPECT_TRUE(bytes.contains("<Memo><![CDATA[]]]]><![CDATA[>U]]]]]><![CDATA[>>]]></Memo>\r\n"));

  EntrustRegister reg;
  ASSERT_TRUE(ParseExchangeBytes(bytes, reg).ok());
  EXPECT_EQ(reg[FieldId::DrugName], QStringLiteral("a]]>b"));
  // The register still holds the memo with its U marker; the CR LF returns only in
  // recordFromRegister, so the memo is compared there and the drug name directly in the register.
  EXPECT_EQ(recordFromRegister(reg).text(FieldId::Memo), QStringLiteral("]]>\r\n]]]>>"));
}

TEST(ExchangeFileBytes, RefusesValuesThatNoImportCouldReadBack) {
  // These are put together from QChar because a UTF-8 literal can carry neither half a surrogate
  // pair nor, read as a C string, anything after a NUL. The control codes stand inside the value:
  // at the ends of a one-line value they would be trimmed and not refused.
  const QString bad[] = {
      QStringLiteral("a") + QChar(u'\x01') + u'b', QStringLiteral("a") + QChar(u'\x0B') + u'b',
      QStringLiteral("a") + QChar(u'\0') + u'b', QStringLiteral("a") + QChar(u'\xFFFF'),
      QStringLiteral("a") + QChar(u'\xD800') + u'b',  // half a surrogate pair
      QStringLiteral("a") + QChar(u'\xD800'),       // ... at the very end
      QChar(u'\xDC00') + QStringLiteral("a"),       // the second half alone
      QStringLiteral("a") + QChar(u'\xFFFE'),
  };
  for (const QString& value : bad) {
    for (FieldId field : {FieldId::DrugName, FieldId::Memo}) {
      ApplicationRecord r = ApplicationRecord::empty(QDate(2005, 1, 1));
      r.setText(field, value);
      EXPECT_THROW(exchangeFileBytes(r), OndrevelError) << value.toStdString();
    }
  }
  // A null date has nothing to write, and the other two are valid for QDate but do not fit the
  // four-digit year of the file.
  for (QDate date : {QDate(), QDate(10000, 1, 1), QDate(-5, 1, 1)}) {
    ApplicationRecord r = ApplicationRecord::empty(QDate(2005, 1, 1));
    r.setDate(FieldId::IdeaDate1, date);
    EXPECT_THROW(exchangeFileBytes(r), OndrevelError) << date.toString().toStdString();
  }
  ApplicationRecord oldest = ApplicationRecord::empty(QDate(1, 1, 1));
  // Year 1 is the low end and is padded to 0001. The literal is broken after each hex escape
  // because an escape swallows every hex digit that follows it: "\xEA01" would be one escape.
  EXPECT_TRUE(exchangeFileBytes(oldest).contains("<IdeaDate2><![CDATA[0001\xC4\xEA" "01\xD4\xC2" "01\xC8\xD5]]>"));

  ApplicationRecord fine = ApplicationRecord::empty(QDate(2005, 1, 1));
  // Tab is the control code allowed within a line, and a complete surrogate pair passes where
  // either half alone is refused.
  fine.setText(FieldId::Memo, QStringLiteral("a\tb ") + QString::fromUtf8("𠀀"));
  EXPECT_NO_THROW(exchangeFileBytes(fine));
}

// ---- File names -------------------------------------------------------------------

TEST(ExchangeFileName, AppendsXmlUnlessTheLastComponentEndsInXml) {
  // Another extension is kept and added to, never replaced: a.txt becomes a.txt.XML. Trimming has
  // to come before the look at the ending, or "a.xml \t" would not be seen to end in .xml and
  // would gain a second one.
  const struct { const char* chosen; const char* written; } cases[] = {
      {"a.xml", "a.xml"},
      {"a.Xml", "a.Xml"},
      {"/tmp/a.XML", "/tmp/a.XML"},
      {"a.txt", "a.txt.XML"},
      {"report", "report.XML"},
      {"a.xml.bak", "a.xml.bak.XML"},
      {"a.xmll", "a.xmll.XML"},
      {"a.", "a..XML"},
      {"/tmp/dir.xml/report", "/tmp/dir.xml/report.XML"},  // a folder's dot does not count
      {"/tmp/申报.xml", "/tmp/申报.xml"},
      {"  /tmp/a.xml \t", "/tmp/a.xml"},                  // trimmed first
      {" /tmp/a ", "/tmp/a.XML"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(exchangeFileName(QString::fromUtf8(c.chosen)), QString::fromUtf8(c.written)) << c.chosen;
}

// ---- Writing the file -------------------------------------------------------------

TEST(WriteExchangeFile, ReplacesAnExistingFileAndTwoExportsAreByteIdentical) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("a.xml"));
  ASSERT_TRUE(writeTextFile(path, "an older and much longer file than the new one will be ..........."
                                  "...................................................................."
                                  "...................................................................."
                                  "...................................................................."
                                  "...................................................................."));
  writeExchangeFile(path, ApplicationRecord::empty(QDate(2005, 1, 1)));
  EXPECT_EQ(readBytes(path), readBytes(exchangeDataPath(QStringLiteral("cleared.xml"))));

  writeExchangeFile(path, fullRecord());
  const QByteArray first = readBytes(path);
  writeExchangeFile(path, fullRecord());
  EXPECT_EQ(readBytes(path), first);
  EXPECT_EQ(first, exchangeFileBytes(fullRecord()));
  // Hidden files are listed too, so a temporary file left under a dot name would show up here.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.xml")});
}

TEST(WriteExchangeFile, FileThatCannotBeCreatedThrowsWithTheName) {
  QTemporaryDir dir;
  const QString inMissingFolder = dir.filePath(QStringLiteral("missing/a.xml"));
  try {
    writeExchangeFile(inMissingFolder, fullRecord());
    // Reached only if nothing was thrown; FAIL records the failure and returns from the test.
    FAIL() << "no failure reported";
  } catch (const OndrevelError& error) {
    EXPECT_TRUE(error.message().contains(inMissingFolder)) << error.message().toStdString();
  }
  EXPECT_FALSE(QFile::exists(inMissingFolder));
  EXPECT_THROW(writeExchangeFile(dir.path(), fullRecord()), OndrevelError);  // a folder
}

TEST(WriteExchangeFile, ReadOnlyFileIsNotReplaced) {
  // Permission bits do not stop root from writing, so the refusal could not be seen.
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("a.xml"));
  ASSERT_TRUE(writeTextFile(path, "older"));
  // The folder stays writable, and on POSIX that alone is enough to rename another file over this
  // one. The file's own permission therefore has to be respected by the writer.
  QFile::setPermissions(path, QFileDevice::ReadOwner);
  EXPECT_THROW(writeExchangeFile(path, fullRecord()), OndrevelError);
  EXPECT_EQ(readBytes(path), QByteArray("older"));
}

TEST(WriteExchangeFile, FailedWriteKeepsTheOlderFileAndLeavesNothingBehind) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("a.xml"));
  const QByteArray older = readBytes(exchangeDataPath(QStringLiteral("cleared.xml")));
  ASSERT_TRUE(writeTextFile(path, older));
  // The full file must be larger than the limit set below, or the write would succeed and the test
  // would show nothing.
  ASSERT_GT(exchangeFileBytes(fullRecord()).size(), 2048);
  {
    // The limit object lives only in this block, so it is gone before the file and the folder are
    // checked.
    ScopedFileSizeLimit diskFull(2048);
    EXPECT_THROW(writeExchangeFile(path, fullRecord()), OndrevelError);
  }
  EXPECT_EQ(readBytes(path), older);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.xml")});
}

TEST(WriteExchangeFile, ANewFileAppearsWholeWithAnOrdinaryFilesPermissionsOrNotAtAll) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("申报 新.xml"));
  {
    ScopedFileSizeLimit diskFull(2048);
    try {
      writeExchangeFile(path, fullRecord());
      FAIL() << "no failure reported";
    } catch (const OndrevelError& error) {
      EXPECT_TRUE(error.message().contains(path)) << error.message().toStdString();
      // EFBIG is the error of a write past the file size limit; the message must carry the
      // system's reason as well as the path.
      EXPECT_TRUE(error.message().contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << error.message().toStdString();
    }
  }
  // Folders count here as well as files. Without NoDotAndDotDot the list would hold "." and ".."
  // and never be empty.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});

  writeExchangeFile(path, fullRecord());
  EXPECT_EQ(readBytes(path), exchangeFileBytes(fullRecord()));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("申报 新.xml")});
  // umask can be read only by setting it, and it holds for the whole process, so the old value is
  // put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat status {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
  // With a mask of 022 this expects 0644. A file created privately with 0600 and then renamed into
  // place would fail here unless its permissions were widened.
  EXPECT_EQ(status.st_mode & 07777, 0666 & ~mask);
}

TEST(WriteExchangeFile, UnwritableValueLeavesTheOlderFileUntouched) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("a.xml"));
  ASSERT_TRUE(writeTextFile(path, "older"));
  ApplicationRecord r = fullRecord();
  // The code stands at the end of a memo, which is not trimmed, so it reaches the check and is
  // refused.
  r.setText(FieldId::Memo, QStringLiteral("a") + QChar(u'\x07'));
  EXPECT_THROW(writeExchangeFile(path, r), OndrevelError);
  EXPECT_EQ(readBytes(path), QByteArray("older"));
}

TEST(ExchangeFileBytes, EveryCharacterHasThePlatformEncodersBytes) {
  // The whole basic plane that XML admits, and a few characters beyond it, each
  // written with exactly the bytes the platform's GB18030 encoder gives.
  QString all;
  // Surrogates are left out because one alone is refused, and the range stops before U+FFFE and
  // U+FFFF for the same reason.
  for (char32_t c = 0x20; c <= 0xFFFD; ++c)
    if (c < 0xD800 || c > 0xDFFF) all += QChar(char16_t(c));
  all += QString::fromUtf8("𠀀𪚥😀");
  all.remove(u'U');  // the memo marker stays out of it
  ApplicationRecord r = ApplicationRecord::empty(QDate(2005, 1, 1));
  // The text begins with a blank that the expected bytes keep, so this has to be a field that is
  // not trimmed.
  r.setText(FieldId::Idea2, all);
  QString expected = all;
  expected.replace(QStringLiteral("]]>"), QStringLiteral("]]]]><![CDATA[>"));
  EXPECT_TRUE(exchangeFileBytes(r).contains("<Idea2><![CDATA[" + toGb(expected) + "]]></Idea2>"));

  // Read back in pieces that each fit into an exchange file.
  for (qsizetype at = 0; at < all.size(); at += 20000) {
    // The text has 63459 code units, so the pieces start at 0, 20000, 40000 and 60000 and the last
    // is shorter. The surrogate pairs stand at the very end, away from every cut; a pair cut in
    // two would be refused.
    r.setText(FieldId::Idea2, all.mid(at, 20000));
    EntrustRegister reg;
    const ParseResult result = ParseExchangeBytes(exchangeFileBytes(r), reg);
    ASSERT_TRUE(result.ok()) << result.reason.toStdString();
    // The register can be compared without decoding, since the piece holds neither a break nor a
    // U.
    EXPECT_EQ(reg[FieldId::Idea2], r.text(FieldId::Idea2));
  }
}
