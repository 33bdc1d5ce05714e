/*
 * Checks what the user is told when an exchange file is exported or imported, and what is then on
 * disk or in the record. A FakeMessages is set up before the call, records the boxes shown and
 * supplies the answer to a question; the call itself works on a temporary folder or on stored test
 * data. Two helpers compare the recorded boxes, one against exact texts and one for export
 * failures, whose reason varies. The last test sends a record through both directions.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QWidget>
#include <cerrno>
#include <cstring>

#include "ExchangeTestData.h"
#include "exchange/ExchangeFile.h"
#include "exchange/ExchangeMessages.h"
#include "platform/ErrorBox.h"
#include "platform/Gb.h"

using namespace ondrevel;
using namespace ondrevel::testing;

namespace {

struct Shown {
  QString text;
  QString title;
  MessageIcon icon;
};

// The count is asserted before the loop because the loop indexes both lists by the expected size.
// Each box must have only an OK button and belong to `owner`, so a question with Yes and No can't
// be checked with this.
void expectShown(const FakeMessages& messages, const std::vector<Shown>& expected, QWidget* owner) {
  ASSERT_EQ(messages.shown.size(), expected.size()) << messages.texts().join(u'|').toStdString();
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(messages.shown[i].text, expected[i].text);
    EXPECT_EQ(messages.shown[i].title, expected[i].title);
    EXPECT_EQ(messages.shown[i].icon, expected[i].icon);
    EXPECT_EQ(messages.shown[i].buttons, MessageButtons::Ok);
    EXPECT_EQ(messages.shown[i].owner, owner);
  }
}

const Shown kExportDone{QStringLiteral("企业委托生产电子申报资料生成文件成功。"), QStringLiteral("信息"),
                        MessageIcon::Information};
const Shown kWrongRoot{QStringLiteral("此文件不是企业上报的委托生产申请表文件，导入不成功。"), QStringLiteral("错误"),
                       MessageIcon::Error};
const Shown kImportFailed{QStringLiteral("申报XML文件导入出错"), QStringLiteral("信息"), MessageIcon::Information};

// The reason between the brackets differs from case to case, so only the frame is fixed. An empty
// reason would pass both the start and the end check; the length check catches it, since the text
// would then be exactly as long as the frame.
void expectExportFailure(const FakeMessages& messages, QWidget* owner) {
  ASSERT_EQ(messages.shown.size(), 1u) << messages.texts().join(u'|').toStdString();
  const MessageRequest& shown = messages.shown.front();
  EXPECT_TRUE(shown.text.startsWith(QStringLiteral("企业委托生产电子申报资料生成文件出错。出错信息[")))
      << shown.text.toStdString();
  EXPECT_TRUE(shown.text.endsWith(u']'));
  EXPECT_GT(shown.text.size(), QStringLiteral("企业委托生产电子申报资料生成文件出错。出错信息[]").size());
  EXPECT_EQ(shown.title, QStringLiteral("错误"));
  EXPECT_EQ(shown.icon, MessageIcon::Error);
  EXPECT_EQ(shown.owner, owner);
}

}  // namespace

TEST(ExportWithMessages, WritesUnderTheRuledNameAndSaysSo) {
  FakeMessages messages;
  QWidget window;
  QTemporaryDir dir;
  // The leading space is dropped from the chosen name, and .XML is added after .txt instead of
  // replacing it.
  EXPECT_TRUE(exportWithMessages(&window, QStringLiteral(" ") + dir.filePath(QStringLiteral("report.txt")), fullRecord()));
  expectShown(messages, {kExportDone}, &window);
  EXPECT_EQ(readBytes(dir.filePath(QStringLiteral("report.txt.XML"))),
            readBytes(exchangeDataPath(QStringLiteral("full.xml"))));
}

TEST(ExportWithMessages, FileThatCannotBeCreatedIsReportedAsError) {
  FakeMessages messages;
  QWidget window;
  QTemporaryDir dir;
  EXPECT_FALSE(exportWithMessages(&window, dir.filePath(QStringLiteral("missing/a.xml")), fullRecord()));
  expectExportFailure(messages, &window);
  EXPECT_TRUE(messages.shown.front().text.contains(dir.filePath(QStringLiteral("missing/a.xml"))));
}

TEST(ExportWithMessages, FullDiskIsReportedAsErrorNotSuccessAndKeepsTheOlderFile) {
  FakeMessages messages;
  QWidget window;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("a.xml"));
  ASSERT_TRUE(writeTextFile(path, "older"));
  // Starts as true so that the later check passes only if the export really returned false.
  bool written = true;
  {
    // The export fails part way through because the file may not grow past 1024 bytes. The block
    // ends the limit before the checks run, so it covers the export alone.
    ScopedFileSizeLimit diskFull(1024);
    written = exportWithMessages(&window, path, fullRecord());
  }
  EXPECT_FALSE(written);
  expectExportFailure(messages, &window);
  // The system's own reason, not "Unknown error".
  EXPECT_TRUE(messages.shown.front().text.contains(QString::fromLocal8Bit(strerror(EFBIG))))
      << messages.shown.front().text.toStdString();
  EXPECT_EQ(readBytes(path), QByteArray("older"));
  // Hidden files are listed too, so a partly written temporary file left beside the old one would
  // show up, even under a name that starts with a dot.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.xml")});
}

TEST(ExportWithMessages, ValueNoFileCanCarryIsReportedAsError) {
  FakeMessages messages;
  QTemporaryDir dir;
  ApplicationRecord r = fullRecord();
  // XML 1.0 has no way to carry U+0001, not even as a character reference, so the export has to
  // refuse the value and name its field.
  r.setText(FieldId::DrugName, QStringLiteral("a") + QChar(u'\x01') + u'b');
  EXPECT_FALSE(exportWithMessages(nullptr, dir.filePath(QStringLiteral("a.xml")), r));
  expectExportFailure(messages, nullptr);
  EXPECT_TRUE(messages.shown.front().text.contains(fieldDef(FieldId::DrugName).accessibleName()));
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("a.xml"))));
}

TEST(ImportWithMessages, OutcomesAndTheirMessages) {
  QTemporaryDir dir;
  // Uses EXPECT because a gtest ASSERT returns without a value and so can't stand in a lambda that
  // returns the path. The files are written while the table below is being built.
  const auto file = [&dir](const char* name, const QByteArray& bytes) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    EXPECT_TRUE(writeTextFile(path, bytes));
    return path;
  };
  const QByteArray head = "<?xml version='1.0' encoding='GB2312'?>\r\n";
  // The boxes are listed in the order they must appear. A wrong root gives two, first its own
  // explanation and then the general failure; the other cases give the general one alone.
  const struct {
    const char* what;
    QString path;
    std::vector<Shown> shown;
  } cases[] = {
      {"not XML", file("text.xml", toGb(QString::fromUtf8("只是文字"))), {kImportFailed}},
      {"missing file", dir.filePath(QStringLiteral("missing.xml")), {kImportFailed}},
      {"wrong root", file("root.xml", head + "<Register><EntName>x</EntName></Register>"), {kWrongRoot, kImportFailed}},
      {"external entity",
       file("xxe.xml", "<?xml version='1.0'?><!DOCTYPE EntrustRegister [<!ENTITY e SYSTEM '/etc/passwd'>]>"
                       "<EntrustRegister><Register><EntName>&e;</EntName></Register></EntrustRegister>"),
       {kImportFailed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new recorder for each case, so that boxes from the case before are not counted.
    FakeMessages messages;
    QWidget window;
    EXPECT_FALSE(importWithMessages(&window, c.path).has_value());
    expectShown(messages, c.shown, &window);
  }
}

// A date that cannot be converted is a conversion error: the standard error box
// shows it, naming the field and the value, as the companion does, and nothing else.
TEST(ImportWithMessages, ADateThatCannotBeConvertedIsNamedInTheStandardErrorBox) {
  QTemporaryDir dir;
  const QByteArray head = "<?xml version='1.0' encoding='GB2312'?>\r\n";
  for (const char* field : {"RegisterDate", "IdeaDate1", "IdeaDate2"}) {
    // A day February lacks, a thirteenth month, the missing day again in the Chinese form, and
    // letters for the year. With three fields that makes twelve imports, and the box must quote
    // each value as written.
    for (const char* value : {"2023-02-30", "2004-13-05", "2004年02月30日", "abcd-03-05"}) {
      SCOPED_TRACE(std::string(field) + " = " + value);
      const QString path = dir.filePath(QStringLiteral("date.xml"));
      ASSERT_TRUE(writeTextFile(path, head + toGb(QStringLiteral("<EntrustRegister><Register><EntName>甲</EntName>"
                                                                 "<%1>%2</%1></Register></EntrustRegister>")
                                                      .arg(QString::fromLatin1(field), QString::fromUtf8(value)))));
      FakeMessages messages;
      QWidget window;
      EXPECT_FALSE(importWithMessages(&window, path).has_value());
      ASSERT_EQ(messages.shown.size(), 1u) << messages.texts().join(u'|').toStdString();
      const MessageRequest& box = messages.shown.front();
      EXPECT_EQ(box.title, applicationTitle());
      EXPECT_EQ(box.icon, MessageIcon::Error);
      EXPECT_TRUE(box.text.startsWith(QString::fromLatin1(field) + QStringLiteral("的日期“") + QString::fromUtf8(value) +
                                      QStringLiteral("”无效")))
          << box.text.toStdString();
      EXPECT_TRUE(box.text.endsWith(u'.')) << "as the standard error box ends a message";
    }
  }
}

TEST(ExportWithMessages, AFileTheImportWouldRefuseIsWrittenOnlyWhenTheUserSaysSo) {
  QTemporaryDir dir;
  // The memo gets as many characters as the limit has bytes, and each takes two bytes in the GB
  // encodings, so the file comes to more than twice the limit.
  ApplicationRecord big = fullRecord();
  // Longer than any field takes by typing: as an old import or a paste could leave it.
  big.setText(FieldId::Memo, QString(int(kMaxExchangeFileSize), u'长'));
  const QString path = dir.filePath(QStringLiteral("big.xml"));
  {
    FakeMessages messages;
    // The answer has to be in place before the call, which asks its question while it runs.
    messages.answers = {MessageAnswer::No};
    QWidget window;
    EXPECT_FALSE(exportWithMessages(&window, path, big));
    ASSERT_EQ(messages.shown.size(), 1u);
    const MessageRequest& question = messages.shown.front();
    EXPECT_EQ(question.buttons, MessageButtons::YesNo);
    EXPECT_EQ(question.title, QStringLiteral("询问"));
    EXPECT_EQ(question.owner, &window);
    EXPECT_EQ(question.text, exportTooLargeQuestion(exchangeFileBytes(big).size()));
    EXPECT_TRUE(question.text.contains(QStringLiteral("160 KB"))) << question.text.toStdString();
    EXPECT_FALSE(QFile::exists(path)) << "nothing is written before the answer";
  }
  {
    FakeMessages messages;
    messages.answers = {MessageAnswer::Yes};
    QWidget window;
    EXPECT_TRUE(exportWithMessages(&window, path, big));
    // The question comes first and the success message second.
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[1].text, kExportDone.text);
    EXPECT_EQ(readBytes(path), exchangeFileBytes(big));
  }
  // A file of the largest size the import reads asks nothing.
  ApplicationRecord fits = fullRecord();
  fits.setText(FieldId::Memo, QString());
  // Measured with an empty memo, so the rest of the file is known. If that came to 4096 bytes, the
  // memo would get the limit less 4096 letters. The letter must be one that takes a single byte,
  // or the sum would miss the limit; the assertion below confirms the exact fit.
  const qsizetype room = kMaxExchangeFileSize - exchangeFileBytes(fits).size();
  fits.setText(FieldId::Memo, QString(int(room), u'a'));
  ASSERT_EQ(exchangeFileBytes(fits).size(), kMaxExchangeFileSize);
  FakeMessages messages;
  // The large file from the block above is still at this path, and it is replaced without a
  // question.
  EXPECT_TRUE(exportWithMessages(nullptr, path, fits));
  expectShown(messages, {kExportDone}, nullptr);
}

TEST(ImportWithMessages, GoodFileGivesTheRecordWithoutAMessage) {
  FakeMessages messages;
  QWidget window;
  const std::optional<ApplicationRecord> record =
      importWithMessages(&window, exchangeDataPath(QStringLiteral("full.xml")));
  ASSERT_TRUE(record.has_value());
  // Compared through asReadBack because an import trims single-line values.
  EXPECT_EQ(*record, asReadBack(fullRecord()));
  EXPECT_TRUE(messages.shown.empty());
}

TEST(ImportWithMessages, FileNameIsTakenAsChosenNotTrimmed) {
  FakeMessages messages;
  QTemporaryDir dir;
  const QString padded = dir.filePath(QStringLiteral(" a.xml "));
  ASSERT_TRUE(writeTextFile(padded, exchangeFileBytes(fullRecord())));
  EXPECT_TRUE(importWithMessages(nullptr, padded).has_value());
  // Only the padded name exists, so an import that trimmed its argument would fail above and one
  // that went looking for near names would succeed here. An export, by contrast, drops a leading
  // space.
  EXPECT_FALSE(importWithMessages(nullptr, dir.filePath(QStringLiteral("a.xml"))).has_value());
}

TEST(ExportThenImport, ValueHoldingCDataEndComesBack) {
  FakeMessages messages;
  QTemporaryDir dir;
  ApplicationRecord r = fullRecord();
  // "]]>" ends a CDATA section, so the export must split such a value across sections and the
  // import must join it again. One field has the mark between letters, the other consists of
  // nothing else.
  r.setText(FieldId::DrugGG, QStringLiteral("x]]>y"));
  r.setText(FieldId::Idea2, QStringLiteral("]]>"));
  ASSERT_TRUE(exportWithMessages(nullptr, dir.filePath(QStringLiteral("a")), r));
  // The export was given "a" and added the ending in capitals, which matters where file names are
  // case-sensitive.
  const std::optional<ApplicationRecord> back = importWithMessages(nullptr, dir.filePath(QStringLiteral("a.XML")));
  ASSERT_TRUE(back.has_value()) << messages.texts().join(u'|').toStdString();
  EXPECT_EQ(*back, asReadBack(r));
}
