/*
 * Pins down the export side of the exchange: how memo line breaks are marked, which bytes a record
 * becomes, how the chosen name gets its ending and how the file lands on disk. Expected bytes come
 * from hand-written files, from literals or from the platform's GB encoder, and some results are
 * also read back through the import parser. The disk tests compare the written file with the bytes
 * built in memory, so they rest on the byte tests above them. The replacement test lists a folder
 * before and after the export, and derives the expected second list from the first.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include <QDir>
#include <QDirIterator>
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
  // The value goes in exactly as given, neither trimmed nor split at "]]>", so callers pass the
  // form that should stand in the file and not the one set in the record.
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
  for (const auto& c : cases)
    EXPECT_EQ(EncodeMemoText(QString::fromUtf8(c.memo)), QString::fromUtf8(c.file)) << c.memo;
}

TEST(MemoText, DecodeTurnsEveryUIntoCrLf) {
  // Decoding does not undo encoding for every text. "a\nb" is written as "aUb" and comes back as
  // "a\r\nb", and a typed "UV" comes back as "\r\nV". Only text whose breaks are all CR LF and
  // which holds no capital U survives the round trip unchanged.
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
  // The test depends on this character ending in the byte of the letter U. With any other bytes
  // the checks below would pass even for an encoder that replaces bytes instead of characters.
  ASSERT_EQ(toGb(yi), QByteArray("\x81\x55"));
  const QString memo = yi + QStringLiteral("\r\n") + QString::fromUtf8("镕");
  EXPECT_EQ(EncodeMemoText(memo), yi + u'U' + QString::fromUtf8("镕"));
  EXPECT_EQ(DecodeMemoText(EncodeMemoText(memo)), memo);
}

// ---- The file, byte for byte -----------------------------------------------------

TEST(ExchangeFileBytes, FullRecordEqualsTheHandWrittenFile) {
  const QByteArray golden = readBytes(exchangeDataPath(QStringLiteral("full.xml")));
  // Stops here if the hand-written file gave no bytes, so that the failure points to the test data
  // and not to the export.
  ASSERT_FALSE(golden.isEmpty());
  EXPECT_EQ(exchangeFileBytes(fullRecord()), golden);
}

TEST(ExchangeFileBytes, ClearedWindowEqualsTheHandWrittenFile) {
  const QByteArray golden = readBytes(exchangeDataPath(QStringLiteral("cleared.xml")));
  ASSERT_FALSE(golden.isEmpty());
  EXPECT_EQ(exchangeFileBytes(ApplicationRecord::empty(QDate(2005, 1, 1))), golden);
}

TEST(ExchangeFileBytes, LayoutHasFiftySevenCrLfLinesAndNoByteOrderMark) {
  const QByteArray bytes = exchangeFileBytes(fullRecord());
  EXPECT_TRUE(bytes.startsWith("<?xml version='1.0' encoding='GB2312'?>\r\n"));
  EXPECT_TRUE(bytes.endsWith("</EntrustRegister>\r\n"));
  // The three equal counts belong together: as many CR LF pairs as LFs means that no LF stands
  // alone, and as many pairs as CRs means the same for CR.
  EXPECT_EQ(bytes.count('\n'), 57);
  EXPECT_EQ(bytes.count("\r\n"), 57);
  EXPECT_EQ(bytes.count('\r'), 57);
  const QList<QByteArray> lines = bytes.split('\n');
  EXPECT_EQ(lines[2], "\r");
  EXPECT_EQ(lines[55], "\r");
  // Dates are 14 bytes: 年 C4 EA, 月 D4 C2, 日 C8 D5.
  EXPECT_TRUE(bytes.contains("<RegisterDate><![CDATA[2004\xC4\xEA" "03\xD4\xC2" "05\xC8\xD5]]></RegisterDate>"));
}

TEST(ExchangeFileBytes, SingleLineValuesAreTrimmedMemosAreNot) {
  // Trimming comes before the check for forbidden characters: 0x01 at the start and 0x1F at the
  // end of a one-line value vanish, while the same kind of code between two letters makes the
  // export throw. A memo gets no such trimming, so a control code at its end is refused too.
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
    // A new record for each case, so that no value set by an earlier one can satisfy the search.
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
  // The layout has 57 line ends and the break inside the value adds one. The equal count of pairs
  // below shows that the lone LF was written with a CR.
  EXPECT_EQ(bytes.count('\n'), 58);
  EXPECT_EQ(bytes.count("\r\n"), 58);
}

TEST(ExchangeFileBytes, CharactersBeyondGb2312AreWrittenAsGb18030) {
  ApplicationRecord r = ApplicationRecord::empty(QDate(2005, 1, 1));
  r.setText(FieldId::EntrustFR, QString::fromUtf8("朱镕基"));
  r.setText(FieldId::AcceptFR, QString::fromUtf8("张喆·李"));
  const QByteArray bytes = exchangeFileBytes(r);
  // The second byte of 镕 is 0x46, an ASCII letter, which no GB2312 character has. The header still
  // names GB2312, so a reader has to take that label as the wider family.
  EXPECT_TRUE(bytes.contains("\xD6\xEC\xE9\x46\xBB\xF9"));  // 朱 镕 基
  EXPECT_TRUE(bytes.contains("\xD5\xC5\x86\xB4\xA1\xA4\xC0\xEE"));  // 张 喆 · 李
}

// Every kind of character the file is put together from, byte for byte as the
// platform's GB18030 encoder gives them: ASCII, two-byte, four-byte forms (U+00E9,
// U+20AC and U+3000 lie in different ranges), a pair beyond the basic plane, tab,
// CR and LF in a one-line value and in a memo.
TEST(ExchangeFileBytes, EveryKindOfCharacterIsThePlatformEncodersBytes) {
  // The tab stands before the last character because trimming would remove it at the end. There is
  // no capital U in the text, so each U in the expected memo is a line break marker.
  const QString mixed = QString::fromUtf8("Ab1 中文，é€\u3000\u00B7\uE000𠀀\t末");
  ApplicationRecord r = ApplicationRecord::empty(QDate(2005, 1, 1));
  r.setText(FieldId::DrugName, mixed);
  r.setText(FieldId::Memo, mixed + QStringLiteral("\r\n") + mixed + QStringLiteral("\n\r"));
  const QByteArray bytes = exchangeFileBytes(r);
  EXPECT_TRUE(bytes.contains("<DrugName><![CDATA[" + toGb(mixed) + "]]></DrugName>\r\n"));
  // The memo ends in LF CR: the LF becomes the second marker and the CR after it is dropped.
  EXPECT_TRUE(bytes.contains("<Memo><![CDATA[" + toGb(mixed + u'U' + mixed + u'U') + "]]></Memo>\r\n"));
}

// The writer ends the section after "]]" and starts a new one with ">", so the three characters
// never stand together inside a section. "a]]>b" becomes a section holding "a]]" and one holding
// ">b", which the parser joins again.
TEST(ExchangeFileBytes, ValueHoldingCDataEndIsSplitOverTwoSections) {
  ApplicationRecord r = ApplicationRecord::empty(QDate(2005, 1, 1));
  r.setText(FieldId::DrugName, QStringLiteral("a]]>b"));
  // In "]]]>>" only the last two brackets and the first ">" form the end mark, so the cut falls
  // after the third bracket. The file then shows five brackets in a row, three from the value and
  // two that close the section.
  r.setText(FieldId::Memo, QStringLiteral("]]>\r\n]]]>>"));
  const QByteArray bytes = exchangeFileBytes(r);
  EXPECT_TRUE(bytes.contains("<DrugName><![CDATA[a]]]]><![CDATA[>b]]></DrugName>\r\n"));
  EXPECT_TRUE(bytes.contains("<Memo><![CDATA[]]]]><![CDATA[>U]]]]]><![CDATA[>>]]></Memo>\r\n"));

  EntrustRegister reg;
  ASSERT_TRUE(ParseExchangeBytes(bytes, reg).ok());
  EXPECT_EQ(reg[FieldId::DrugName], QStringLiteral("a]]>b"));
  // The register keeps a memo as it stands in the file, with U for a break. Only
  // recordFromRegister turns the marker back into CR LF, so the comparison goes through the
  // record.
  EXPECT_EQ(recordFromRegister(reg).text(FieldId::Memo), QStringLiteral("]]>\r\n]]]>>"));
}

TEST(ExchangeFileBytes, RefusesValuesThatNoImportCouldReadBack) {
  // XML 1.0 admits no control codes below 0x20 except tab, CR and LF, no half surrogate pairs, and
  // neither U+FFFE nor U+FFFF. Each bad character sits where trimming cannot take it away.
  const QString bad[] = {
      QStringLiteral("a") + QChar(u'\x01') + u'b', QStringLiteral("a") + QChar(u'\x0B') + u'b',
      QStringLiteral("a") + QChar(u'\0') + u'b', QStringLiteral("a") + QChar(u'\xFFFF'),
      QStringLiteral("a") + QChar(u'\xD800') + u'b',  // half a surrogate pair
      QStringLiteral("a") + QChar(u'\xD800'),       // ... at the very end
      QChar(u'\xDC00') + QStringLiteral("a"),       // the second half alone
      QStringLiteral("a") + QChar(u'\xFFFE'),
  };
  for (const QString& value : bad) {
    // One field of each kind, because one-line values are trimmed and memos have their breaks
    // encoded, and the refusal must hold on both ways.
    for (FieldId field : {FieldId::DrugName, FieldId::Memo}) {
      ApplicationRecord r = ApplicationRecord::empty(QDate(2005, 1, 1));
      r.setText(field, value);
      EXPECT_THROW(exchangeFileBytes(r), OndrevelError) << value.toStdString();
    }
  }
  // A date is written with a four-digit year, so an invalid date, a five-digit year and a negative
  // year have no form in the file.
  for (QDate date : {QDate(), QDate(10000, 1, 1), QDate(-5, 1, 1)}) {
    ApplicationRecord r = ApplicationRecord::empty(QDate(2005, 1, 1));
    r.setDate(FieldId::IdeaDate1, date);
    EXPECT_THROW(exchangeFileBytes(r), OndrevelError) << date.toString().toStdString();
  }
  ApplicationRecord oldest = ApplicationRecord::empty(QDate(1, 1, 1));
  // Year 1 is padded to 0001. The literal is cut after each byte pair because a hex escape takes
  // in all hex digits that follow: "\xEA01" would be read as one character.
  EXPECT_TRUE(exchangeFileBytes(oldest).contains("<IdeaDate2><![CDATA[0001\xC4\xEA" "01\xD4\xC2" "01\xC8\xD5]]>"));

  // The other side of the rule: a tab is a control code that XML admits, and a complete surrogate
  // pair is a valid character, so neither may be refused.
  ApplicationRecord fine = ApplicationRecord::empty(QDate(2005, 1, 1));
  fine.setText(FieldId::Memo, QStringLiteral("a\tb ") + QString::fromUtf8("𠀀"));
  EXPECT_NO_THROW(exchangeFileBytes(fine));
}

// ---- File names -------------------------------------------------------------------

TEST(ExchangeFileName, AppendsXmlUnlessTheLastComponentEndsInXml) {
  // An ending in any mixture of cases is kept as typed. Otherwise ".XML" is added to the whole
  // name, even after another extension or a final dot, so "a." gives "a..XML".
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
  // Hidden files are listed too, so a temporary file left beside the export would show up here.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.xml")});
}

TEST(WriteExchangeFile, FileThatCannotBeCreatedThrowsWithTheName) {
  QTemporaryDir dir;
  const QString inMissingFolder = dir.filePath(QStringLiteral("missing/a.xml"));
  // Caught by hand instead of with EXPECT_THROW because the message has to be examined: it must
  // name the path.
  try {
    writeExchangeFile(inMissingFolder, fullRecord());
    FAIL() << "no failure reported";
  } catch (const OndrevelError& error) {
    EXPECT_TRUE(error.message().contains(inMissingFolder)) << error.message().toStdString();
  }
  EXPECT_FALSE(QFile::exists(inMissingFolder));
  EXPECT_THROW(writeExchangeFile(dir.path(), fullRecord()), OndrevelError);  // a folder
}

namespace {

// Everything under `folder`, one line an entry: its kind, permissions and what it
// holds ("<the export>" for the export's bytes) or where a link points.
QStringList snapshot(const QString& folder) {
  const QByteArray exported = exchangeFileBytes(fullRecord());
  QStringList entries;
  // QDir::System is needed for links that lead nowhere, which Qt otherwise leaves out of the
  // listing.
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    // lstat describes the link itself. stat would follow it, and would fail on a dangling one.
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    // The mask removes the file type and keeps the permission bits, printed in octal: 0640 gives
    // "640". The replacement test builds its expected entries in the same form.
    const QString mode = QString::number(status.st_mode & 07777, 8);
    QString entry = QDir(folder).relativeFilePath(path) + QStringLiteral(": ");
    if (S_ISLNK(status.st_mode)) {
      entry += QStringLiteral("link to ") + QFile::symLinkTarget(path);
    } else if (S_ISDIR(status.st_mode)) {
      entry += QStringLiteral("folder ") + mode;
    } else {
      const QByteArray bytes = readBytes(path);
      entry += QStringLiteral("file ") + mode + u' ' +
               (bytes == exported ? QStringLiteral("<the export>") : QString::fromUtf8(bytes));
    }
    entries << entry;
  }
  // The iterator promises no order, so without sorting two lists of the same folder could differ.
  entries.sort();
  return entries;
}

// What `work` gave back, run as a user who holds no privilege: in a child process
// as nobody when the tests run as root (who may write anything), else here.
QString asPlainUser(const std::function<QString()>& work) {
  // Root passes the permission checks, so the cases that expect EACCES could not fail as they
  // should without the change of user.
  if (::geteuid() != 0) return work();
  int out[2];
  if (::pipe(out) != 0) return QStringLiteral("no pipe");
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    // The groups go first and the user last, since after setuid the process may no longer change
    // its groups. The child leaves by _exit so that it neither runs on into the remaining tests
    // nor cleans up what belongs to the parent.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const QByteArray said = work().toUtf8();
    const bool sent = ::write(out[1], said.constData(), size_t(said.size())) == said.size();
    ::_exit(sent ? 0 : 3);
  }
  ::close(out[1]);
  QByteArray said;
  char buffer[4096];
  // The loop ends when no process holds the writing end open, which is why the parent closes its
  // own copy first. Reading comes before waitpid because a child with more to say than the pipe
  // holds would otherwise wait forever.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // An empty answer means success to the caller, so a child that failed must be noticed here.
  // Status 2 means it could not give up its privileges, 3 that its answer was not sent whole.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return QString::fromUtf8(said);
}

// Opens the folders again after a test has closed them, so that the temporary folder can be
// removed. The top folder comes first because its contents are reached through it. Links are
// skipped, as chmod would act on what they lead to.
void chmodTree(const QString& folder, mode_t folderMode) {
  ::chmod(QFile::encodeName(folder).constData(), folderMode);
  QDirIterator it(folder, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDirIterator::Subdirectories);
  while (it.hasNext()) ::chmod(QFile::encodeName(it.next()).constData(), folderMode);
}

}  // namespace

// An export over a name that something has already: what the window's Export has
// always replaced (QSaveFile's way: a link leads to its file), with the older
// file's permissions, and nothing else in the folder touched or left behind. What
// cannot be replaced is refused with the system's reason, and nothing changes.
TEST(WriteExchangeFile, ReplacesWhatTheNameLeadsToOrChangesNothing) {
  enum class As { Here, OnAFullDisk, PlainUser };
  // The mask can only be read by setting another, so it is set to 0 for a moment and put back at
  // once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The explicit chmod makes the permissions exact, since those given at creation are reduced by
  // the umask.
  const auto file = [](const QString& path, const char* bytes, mode_t mode) {
    ASSERT_TRUE(writeTextFile(path, bytes));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
  };
  // The target is stored as given, so a relative one counts from the folder the link lies in, not
  // from the working directory.
  const auto link = [](const QString& target, const QString& path) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
  };
  // The first message stands for a refusal before any data is written, the second for a failure
  // while writing. Both name the path the user chose, even when a link leads elsewhere.
  const QString cannotCreate = QStringLiteral("无法创建文件“%1”：%2");
  const QString cannotWrite = QStringLiteral("写入文件“%1”失败：%2");
  // Renaming a new file over an old one needs write permission on the folder only. The case with
  // mode 0444 therefore shows that the older file's own permissions are respected as well.
  const struct {
    const char* what;
    std::function<void(const QDir&)> setUp;
    As as;
    const char* target;   // the name exported to
    const char* written;  // what takes the export, or nullptr when refused
    mode_t mode;          // its permissions then
    const QString* form;  // the message when refused
    int reason;
  } cases[] = {
      {"a file", [&](const QDir& d) { file(d.filePath("a.xml"), "older", 0640); }, As::Here, "a.xml", "a.xml", 0640, nullptr, 0},
      {"a file of two names (only this one is replaced)",
       [&](const QDir& d) {
         file(d.filePath("a.xml"), "older", 0604);
         // Both names share one file here. Writing into it would change b.xml too, so the expected
         // "older" under b.xml shows that a new file takes the place of a.xml alone.
         ASSERT_EQ(::link(QFile::encodeName(d.filePath("a.xml")).constData(), QFile::encodeName(d.filePath("b.xml")).constData()), 0);
       },
       As::Here, "a.xml", "a.xml", 0604, nullptr, 0},
      {"a link",
       [&](const QDir& d) {
         d.mkdir("sub");
         file(d.filePath("sub/t.xml"), "older", 0600);
         link("sub/t.xml", d.filePath("a.xml"));
       },
       As::Here, "a.xml", "sub/t.xml", 0600, nullptr, 0},
      {"a chain of links, one absolute",
       [&](const QDir& d) {
         d.mkdir("sub");
         file(d.filePath("sub/t.xml"), "older", 0664);
         link(d.filePath("sub/t.xml"), d.filePath("b.xml"));
         link("b.xml", d.filePath("a.xml"));
       },
       As::Here, "a.xml", "sub/t.xml", 0664, nullptr, 0},
      {"a dangling link", [&](const QDir& d) { link("new.xml", d.filePath("a.xml")); }, As::Here, "a.xml", "new.xml",
       0666 & ~mask, nullptr, 0},
      {"a link into a missing folder", [&](const QDir& d) { link("missing/x.xml", d.filePath("a.xml")); }, As::Here,
       "a.xml", nullptr, 0, &cannotCreate, ENOENT},
      {"a folder",
       [&](const QDir& d) {
         d.mkdir("a.xml");
         // The file inside shows that a refused export leaves the folder's contents as they were.
         file(d.filePath("a.xml/inside"), "older", 0644);
       },
       As::Here, "a.xml", nullptr, 0, &cannotCreate, EISDIR},
      {"a link to a folder",
       [&](const QDir& d) {
         d.mkdir("sub");
         link("sub", d.filePath("a.xml"));
       },
       As::Here, "a.xml", nullptr, 0, &cannotCreate, EISDIR},
      {"a file on a full disk", [&](const QDir& d) { file(d.filePath("a.xml"), "older", 0640); }, As::OnAFullDisk,
       "a.xml", nullptr, 0, &cannotWrite, EFBIG},
      {"a file the user may not write", [&](const QDir& d) { file(d.filePath("a.xml"), "older", 0444); },
       As::PlainUser, "a.xml", nullptr, 0, &cannotCreate, EACCES},
      {"a file in a folder the user may not write",
       [&](const QDir& d) {
         d.mkdir("ro");
         file(d.filePath("ro/a.xml"), "older", 0644);
       },
       As::PlainUser, "ro/a.xml", nullptr, 0, &cannotCreate, EACCES},
  };
  // The full disk is imitated by a limit of 2048 bytes on a file's size, hence EFBIG as the
  // reason. A shorter export would fit and the case would test nothing.
  ASSERT_GT(exchangeFileBytes(fullRecord()).size(), 2048);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    const QDir d(dir.path());
    c.setUp(d);
    if (c.as == As::PlainUser && ::geteuid() == 0) {
      // The folder and all in it belong to that user; the temporary folder lets it in.
      QDirIterator it(dir.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
      while (it.hasNext()) ASSERT_EQ(::lchown(QFile::encodeName(it.next()).constData(), 65534, 65534), 0);
      ASSERT_EQ(::chown(QFile::encodeName(dir.path()).constData(), 65534, 65534), 0);
      ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    }
    // Comes after the set-up and the change of owner because the folder must be filled before it
    // is closed. In the other case for a plain user there is no "ro", and the failed call has no
    // effect.
    if (c.as == As::PlainUser) ::chmod(QFile::encodeName(d.filePath("ro")).constData(), 0555);
    const QStringList before = snapshot(dir.path());
    const QString path = d.filePath(QString::fromLatin1(c.target));
    // Gives back the message, or an empty string on success. No OndrevelError leaves it, which
    // matters in the child process, where only text can travel back through the pipe.
    const auto exportOnce = [&path] {
      try {
        writeExchangeFile(path, fullRecord());
        return QString();
      } catch (const OndrevelError& error) {
        return error.message();
      }
    };
    QString message;
    if (c.as == As::OnAFullDisk) {
      ScopedFileSizeLimit diskFull(2048);
      message = exportOnce();
    } else {
      message = c.as == As::PlainUser ? asPlainUser(exportOnce) : exportOnce();
    }
    // Taken before chmodTree, which changes folder permissions that the list records.
    const QStringList after = snapshot(dir.path());
    chmodTree(dir.path(), 0755);

    // Only the entry of the file that takes the export is exchanged. For a link to sub/t.xml,
    // "sub/t.xml: file 600 older" becomes "sub/t.xml: file 600 <the export>" and the link's own
    // entry must stay. A dangling link has no such entry yet, so one is simply added. After a
    // refusal the list must equal the first one.
    QStringList expected = before;
    if (c.written) {
      EXPECT_EQ(message.toStdString(), "");
      const QString name = QString::fromLatin1(c.written) + QStringLiteral(": ");
      expected.removeIf([&](const QString& entry) { return entry.startsWith(name); });
      expected << name + QStringLiteral("file ") + QString::number(c.mode, 8) + QStringLiteral(" <the export>");
      expected.sort();
    } else {
      EXPECT_EQ(message.toStdString(), c.form->arg(path, systemReason(c.reason)).toStdString());
    }
    EXPECT_EQ(after.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
  }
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
      EXPECT_TRUE(error.message().contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << error.message().toStdString();
    }
  }
  // Nothing at all may remain, neither a partial file under the chosen name nor a temporary one.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});

  writeExchangeFile(path, fullRecord());
  EXPECT_EQ(readBytes(path), exchangeFileBytes(fullRecord()));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("申报 新.xml")});
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat status {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
  // A new file gets what any ordinary file would: with a umask of 022 that is 0644. A temporary
  // file with private permissions, merely renamed, would fail here.
  EXPECT_EQ(status.st_mode & 07777, 0666 & ~mask);
}

TEST(WriteExchangeFile, UnwritableValueLeavesTheOlderFileUntouched) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("a.xml"));
  ASSERT_TRUE(writeTextFile(path, "older"));
  ApplicationRecord r = fullRecord();
  // The control code stands at the end of a memo, where nothing trims it, so the bytes cannot be
  // built and the older file must survive.
  r.setText(FieldId::Memo, QStringLiteral("a") + QChar(u'\x07'));
  EXPECT_THROW(writeExchangeFile(path, r), OndrevelError);
  EXPECT_EQ(readBytes(path), QByteArray("older"));
}

TEST(ExchangeFileBytes, EveryCharacterHasThePlatformEncodersBytes) {
  // The whole basic plane that XML admits, and a few characters beyond it, each
  // written with exactly the bytes the platform's GB18030 encoder gives.
  QString all;
  for (char32_t c = 0x20; c <= 0xFFFD; ++c)
    if (c < 0xD800 || c > 0xDFFF) all += QChar(char16_t(c));
  all += QString::fromUtf8("𠀀𪚥😀");
  all.remove(u'U');  // the memo marker stays out of it
  ApplicationRecord r = ApplicationRecord::empty(QDate(2005, 1, 1));
  // The text begins with a space, which a one-line field would lose to trimming; this field keeps
  // it.
  r.setText(FieldId::Idea2, all);
  QString expected = all;
  expected.replace(QStringLiteral("]]>"), QStringLiteral("]]]]><![CDATA[>"));
  EXPECT_TRUE(exchangeFileBytes(r).contains("<Idea2><![CDATA[" + toGb(expected) + "]]></Idea2>"));

  // Read back in pieces that each fit into an exchange file.
  for (qsizetype at = 0; at < all.size(); at += 20000) {
    // The text has 63459 UTF-16 units, so there are four pieces. At no more than four bytes a
    // unit, a piece takes at most 80000 bytes. The surrogate pairs stand at the very end, all in
    // the last piece, so no cut splits one.
    r.setText(FieldId::Idea2, all.mid(at, 20000));
    EntrustRegister reg;
    const ParseResult result = ParseExchangeBytes(exchangeFileBytes(r), reg);
    ASSERT_TRUE(result.ok()) << result.reason.toStdString();
    // The register can be compared with the record directly because the text holds neither line
    // breaks nor the marker, so both forms of the memo are the same.
    EXPECT_EQ(reg[FieldId::Idea2], r.text(FieldId::Idea2));
  }
}
