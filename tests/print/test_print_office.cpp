// The print against a real headless LibreOffice, started here with a private
// profile and a pipe of its own, and ended when the tests are done. What was
// printed is read back from the stored PDF with pdftotext.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QElapsedTimer>
#include <QThread>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <memory>
#include <csignal>
#include <unistd.h>

#include "app/WordRunFactory.h"
#include "platform/ErrorBox.h"
#include "print/FunctionWordRun.h"
#include "print/OfficeBackend.h"
#include "print/OfficePdfPrinter.h"
#include "print/PrintApplication.h"
#include "record/ApplicationRecord.h"
#include "tests/print/OfficeProbe.h"
#include "tests/support/TestSupport.h"

using namespace ondrevel;
using ondrevel::testing::askOffice;
using ondrevel::testing::FakeMessages;

namespace {

QString builtTemplate() { return ondrevel::testing::builtProgramFolder() + "dot/Ondrevel.dot"; }

// Every text field gets a value of its own that is no part of another
// ("值07项"), so that finding it in the output proves its bookmark was filled.
ApplicationRecord fullRecord() {
  ApplicationRecord record = ApplicationRecord::empty(QDate(2005, 1, 1));
  for (const FieldDef& field : fieldCatalogue()) {
    if (field.kind == FieldKind::LineText || field.kind == FieldKind::LongText) {
      record.setText(field.id, QStringLiteral(" 值%1项 ").arg(indexOf(field.id) + 1, 2, 10, QLatin1Char('0')));
    }
  }
  record.setText(FieldId::EntName, QStringLiteral("封面企业不打印"));
  record.setText(FieldId::EntrustType, kEntrustTypeExtension);
  record.setText(FieldId::Memo, QStringLiteral("第一行备注\r\n第二行备注\r\n第三行备注"));
  record.setDate(FieldId::RegisterDate, QDate(2004, 5, 6));
  record.setDate(FieldId::IdeaDate1, QDate(2005, 1, 1));
  record.setDate(FieldId::IdeaDate2, QDate(2012, 12, 31));
  return record;
}

QString pdfText(const QString& pdfPath) {
  QProcess pdftotext;
  pdftotext.start("pdftotext", {"-enc", "UTF-8", pdfPath, "-"});
  if (!pdftotext.waitForFinished(60000) || pdftotext.exitCode() != 0) return {};
  return QString::fromUtf8(pdftotext.readAllStandardOutput());
}

QString collapsed(QString text) { return text.replace(QRegularExpression("\\s+"), " ").trimmed(); }

// Every pair's text is in the printed text (line breaks and spaces as the PDF gives them).
void expectEveryValue(const QString& text, const ApplicationRecord& record) {
  const QString flat = collapsed(text);
  for (const PrintPair& pair : printPairs(record)) {
    EXPECT_TRUE(flat.contains(collapsed(pair.text))) << pair.bookmark.toStdString() << ": "
                                                      << pair.text.toStdString();
  }
  // The memo keeps its three lines.
  EXPECT_TRUE(text.contains(QStringLiteral("第一行备注\n第二行备注\n第三行备注"))) << text.toStdString();
}

// Where the office's own view of the document holding `marker` has its insertion
// point, read over the pipe by the office's Python: "collapsed at start" is where
// the print leaves it.
QString insertionPoint(const QString& pipeName, const QString& marker) {
  return askOffice(pipeName, R"py(
for document in desktop.getComponents():
    search = document.createSearchDescriptor()
    search.setSearchString(sys.argv[2])
    if document.findFirst(search) is None:
        continue
    cursor = document.getCurrentController().getViewCursor()
    atStart = document.getText().compareRegionStarts(cursor, document.getText().getStart()) == 0
    print(("collapsed" if cursor.isCollapsed() else "a selection") + (" at start" if atStart else " elsewhere"))
)py", {marker});
}

class OfficePrintTest : public ::testing::Test {
 protected:
  // One office for the whole suite, started the way the print starts one.
  static void SetUpTestSuite() {
    profile = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(profile->isValid());
    options.headless = true;
    options.profileFolder = profile->path() + "/profile";
    options.pipeName = QStringLiteral("ondrevel_test_office_%1").arg(::getpid());
    options.startTimeoutMs = 120000;
    options.callTimeoutMs = 60000;
    // The office ends with the suite, however the suite ends.
    OfficeOptions starting = options;
    starting.endWithCaller = true;
    starter = std::make_unique<OfficeBackend>(starting);
    ASSERT_NO_THROW(starter->createObject("Word.Application"));
    ASSERT_GT(starter->launchedProcessId(), 0);
  }
  static void TearDownTestSuite() {
    if (starter) starter->stopLaunchedOffice();
    starter.reset();
    profile.reset();
  }

  void SetUp() override {
    if (!starter || starter->launchedProcessId() == 0) GTEST_SKIP() << "no office";
    ASSERT_TRUE(output.isValid());
  }

  // A backend that attaches to the suite's office (and would start one like it).
  std::shared_ptr<OfficeBackend> attached() const { return std::make_shared<OfficeBackend>(options); }

  static inline std::unique_ptr<QTemporaryDir> profile;
  static inline OfficeOptions options;
  static inline std::unique_ptr<OfficeBackend> starter;
  QTemporaryDir output;
  FakeMessages messages;
};

TEST_F(OfficePrintTest, TheBuiltTemplateHoldsAllFiftyBookmarks) {
  const auto backend = attached();
  const ObjectRef app = backend->getActiveObject("Word.Application");
  const ObjectRef documents = objectOf(getProperty(app, "Documents"), "Documents");
  const ObjectRef document = objectOf(callMethod(documents, "Add", {builtTemplate()}), "Add");
  const ObjectRef bookmarks = objectOf(getProperty(document, "Bookmarks"), "Bookmarks");
  EXPECT_EQ(getProperty(bookmarks, "Count"), Variant(std::int32_t(50)));
  for (const FieldDef& field : fieldCatalogue()) {
    EXPECT_EQ(callMethod(bookmarks, "Exists", {field.nameText()}), Variant(true)) << field.name;
  }
  EXPECT_EQ(callMethod(bookmarks, "Exists", {QStringLiteral("NoSuchBookmark")}), Variant(false));
  callMethod(document, "Close", {false});
}

TEST_F(OfficePrintTest, AFullApplicationPrintsEveryFieldAtItsPlace) {
  const QString pdf = output.path() + "/application.pdf";
  const ApplicationRecord record = fullRecord();
  ASSERT_NO_THROW(printApplicationToPdf(record, builtTemplate(), pdf, options));
  EXPECT_NE(starter->launchedProcessId(), 0) << "an office it only attached to is left running";

  const QString text = pdfText(pdf);
  ASSERT_FALSE(text.isEmpty());
  expectEveryValue(text, record);
  const QString flat = collapsed(text);
  // Both date forms are there.
  EXPECT_TRUE(flat.contains(QStringLiteral("2004 年 05 月 06 日")));
  EXPECT_TRUE(text.contains(QStringLiteral("2005年01月01日")));
  EXPECT_TRUE(text.contains(QStringLiteral("2012年12月31日")));
  // The cover shows the review page's enterprise, not the cover's own field.
  EXPECT_FALSE(text.contains(QStringLiteral("封面企业不打印")));
  EXPECT_EQ(text.count(QStringLiteral("值42项")), 2);
  // The form around the values (captions may wrap inside their cells).
  const QString squeezed = QString(text).remove(QRegularExpression("\\s+"));
  for (const char* fixed : {"受理编号：", "Ondrevel", "（公章）", "受理日期：", "Sarvique制", "委托方企业名称",
                            "药品GMP证书编号", "药品生产许可证生产范围", "药品GMP证书认证范围", "备注",
                            "省级药品监督管理部门审查意见", "委托方所在地省级药品监督管理部门审查意见",
                            "受托方所在地省级药品监督管理部门审查意见"}) {
    EXPECT_TRUE(squeezed.contains(QString::fromUtf8(fixed))) << fixed;
  }
}

TEST_F(OfficePrintTest, AMissingBookmarkIsToldByNameAndEndsTheFilling) {
  FunctionWordRun wordRun(attached(), tellPrintFailure);
  wordRun.AddValue("SerialNumber", QStringLiteral("WT050001"));
  wordRun.AddValue("NoSuchBookmark", QStringLiteral("不会写入"));
  wordRun.AddValue("EntName", QStringLiteral("也不会写入"));
  ASSERT_EQ(wordRun.OpenTemplate(builtTemplate()), 0);
  wordRun.FillBookmarks();
  wordRun.ShowWord(true);
  EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("模板中没有书签“NoSuchBookmark”。")});

  const QString pdf = output.path() + "/partial.pdf";
  callMethod(wordRun.WordDoc(), "ExportAsFixedFormat", {pdf, std::int32_t(17)});
  callMethod(wordRun.WordDoc(), "Close", {false});
  const QString text = pdfText(pdf);
  EXPECT_TRUE(text.contains("WT050001"));
  EXPECT_FALSE(text.contains(QStringLiteral("也不会写入")));
}

TEST_F(OfficePrintTest, APrintTakesAHandfulOfRoundTripsAndTheValuesStillArriveInOrder) {
  FunctionWordRun wordRun(attached(), tellPrintFailure);
  const ApplicationRecord record = fullRecord();
  const std::uint64_t before = OfficeBackend::roundTrips();
  printApplication(wordRun, record, builtTemplate());
  const std::uint64_t made = OfficeBackend::roundTrips() - before;
  EXPECT_TRUE(messages.shown.empty()) << messages.texts().join(" | ").toStdString();
  // 250 calls of the automation layer (five per pair) and the show: attach,
  // new document, the bookmark names, the writes with the selection and GoTo.
  EXPECT_LE(made, 6u);

  // A write not carried yet reaches the document before it is stored.
  const ObjectRef bookmarks = objectOf(getProperty(wordRun.WordDoc(), "Bookmarks"), "Bookmarks");
  const ObjectRef memo = objectOf(callMethod(bookmarks, "Item", {QStringLiteral("Memo")}), "Item");
  putProperty(objectOf(getProperty(memo, "Range"), "Range"), "Text", QStringLiteral("后来写入的备注"));
  const QString pdf = output.path() + "/later.pdf";
  callMethod(wordRun.WordDoc(), "ExportAsFixedFormat", {pdf, std::int32_t(17)});
  const QString text = pdfText(pdf);
  EXPECT_TRUE(text.contains(QStringLiteral("后来写入的备注"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("第一行备注"))) << text.toStdString();
  // A name the template lacks fails at once, by name.
  try {
    callMethod(bookmarks, "Item", {QStringLiteral("NoSuchBookmark")});
    ADD_FAILURE() << "found";
  } catch (const AutomationError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("模板中没有书签“NoSuchBookmark”。"));
  }
  callMethod(wordRun.WordDoc(), "Close", {false});
}

// The office started here runs on a private profile: the program's script goes
// there and carries the writes inside the office. The same office reached as
// one on a profile that is not ours (as the window may find the user's office)
// gets them call by call, and nothing is written into that profile.
TEST_F(OfficePrintTest, AnOfficeOnOurProfileWritesThroughOurScriptAnyOtherCallByCall) {
  const QString script = options.profileFolder + "/user/Scripts/python/ondrevel_bookmarks.py";
  for (const bool ours : {true, false}) {
    SCOPED_TRACE(ours ? "private profile" : "a profile not ours");
    OfficeOptions attaching = options;
    if (!ours) {
      attaching.profileFolder.clear();
      QFile::remove(script);
    }
    ApplicationRecord record = fullRecord();
    record.setText(FieldId::SerialNumber, ours ? QStringLiteral("WT050101") : QStringLiteral("WT050202"));
    const std::uint64_t before = OfficeBackend::writesCarriedByScript();
    FunctionWordRun wordRun(std::make_shared<OfficeBackend>(attaching), tellPrintFailure);
    printApplication(wordRun, record, builtTemplate());
    EXPECT_TRUE(messages.shown.empty()) << messages.texts().join(" | ").toStdString();
    // Fifty texts and the last selection.
    EXPECT_EQ(OfficeBackend::writesCarriedByScript() - before, ours ? 51u : 0u);
    EXPECT_EQ(QFile::exists(script), ours);
    // The last selection was made, then the show put the insertion point first.
    EXPECT_EQ(insertionPoint(options.pipeName, record.text(FieldId::SerialNumber)).toStdString(), "collapsed at start");

    const QString pdf = output.path() + (ours ? "/ours.pdf" : "/other.pdf");
    callMethod(wordRun.WordDoc(), "ExportAsFixedFormat", {pdf, std::int32_t(17)});
    callMethod(wordRun.WordDoc(), "Close", {false});
    const QString text = pdfText(pdf);
    ASSERT_FALSE(text.isEmpty());
    expectEveryValue(text, record);
  }
}

// ---------------------------------------------------------------------------
// The two carriers of a document's writes (one call to the program's script in
// an office on our profile, and call by call in an office on a profile not
// ours) against one table of cases, read back by the office itself.

// One step of a case, through Word's objects of one document.
struct CarryStep {
  enum Kind { Text, Select, ReadText, GoToStart, RemoveInOffice } kind;
  QString bookmark;
  QString text;
};

struct CarryCase {
  const char* name;
  std::vector<CarryStep> steps;
  QStringList present;  // in the document's paragraphs ("¶" between them, "⏎" a line break)
  QStringList absent;
  QString failure;      // what the step that carried the writes was told, if anything
  QString view;         // where the view's cursor is: "collapsed at start", or a paragraph's text it is in
  std::uint64_t byScript;  // writes the script carries in an office on our profile
};

// What the office holds of the document that has `marker` in its text: its
// paragraphs, cells included, and where its view's cursor is; or a bookmark
// of it removed ("remove" NAME).
QString documentInOffice(const QString& pipe, const QString& marker, const QStringList& more = {}) {
  return askOffice(pipe, R"py(
found = None
for document in desktop.getComponents():
    if not hasattr(document, "createSearchDescriptor"):
        continue
    search = document.createSearchDescriptor()
    search.setSearchString(sys.argv[2])
    if document.findFirst(search) is not None:
        found = document
if found is None:
    print("none")
elif len(sys.argv) > 3 and sys.argv[3] == "remove":
    bookmark = found.getBookmarks().getByName(sys.argv[4])
    bookmark.getAnchor().getText().removeTextContent(bookmark)
    print("removed")
else:
    def paragraphs(text):
        items = text.createEnumeration()
        while items.hasMoreElements():
            item = items.nextElement()
            if item.supportsService("com.sun.star.text.TextTable"):
                for cell in item.getCellNames():
                    yield from paragraphs(item.getCellByName(cell))
            else:
                yield item.getString().replace("\n", "⏎")
    print("¶".join(paragraphs(found.getText())))
    cursor = found.getCurrentController().getViewCursor()
    try:
        atStart = found.getText().compareRegionStarts(cursor, found.getText().getStart()) == 0
    except Exception:
        atStart = False
    if cursor.isCollapsed() and atStart:
        print("collapsed at start")
    else:
        here = cursor.getText().createTextCursorByRange(cursor)
        here.gotoStartOfParagraph(False)
        here.gotoEndOfParagraph(True)
        print(here.getString().replace("\n", "⏎"))
)py", QStringList{marker} + more);
}

class CarrierTest : public OfficePrintTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool ours() const { return GetParam(); }
  std::shared_ptr<OfficeBackend> carrying() const {
    OfficeOptions attaching = options;
    if (!ours()) attaching.profileFolder.clear();
    return std::make_shared<OfficeBackend>(attaching);
  }
};

TEST_P(CarrierTest, BothCarriersMakeTheWritesAsRecorded) {
  using S = CarryStep;
  const CarryCase cases[] = {
      {"texts at their bookmarks, then the insertion point to the start",
       {{S::Text, "SerialNumber", "WT-CA"}, {S::Text, "EntrustZip", "210001"}, {S::Text, "EntName1", "乙企业CA"},
        {S::GoToStart, {}, {}}},
       {QStringLiteral("受理编号：WT-CA"), QStringLiteral("210001"), QStringLiteral("乙企业CA")},
       {},
       {},
       QStringLiteral("collapsed at start"),
       3},
      {"a memo's CR LF and CR are paragraph breaks, LF a line break",
       {{S::Text, "SerialNumber", "WT-CB"}, {S::Text, "Memo", "第一段\r\n第二段\r第三行\n第四行"}, {S::GoToStart, {}, {}}},
       {QStringLiteral("¶第一段¶第二段¶第三行⏎第四行")},
       {},
       {},
       QStringLiteral("collapsed at start"),
       2},
      {"of the selections only the last is made, in its place among the texts",
       {{S::Select, "SerialNumber", {}}, {S::Text, "SerialNumber", "WT-CC"}, {S::Select, "EntrustZip", {}},
        {S::Text, "EntrustZip", "310002"}, {S::ReadText, "EntrustZip", {}}},
       {QStringLiteral("WT-CC"), QStringLiteral("310002")},
       {},
       {},
       QStringLiteral("310002"),
       3},
      {"a bookmark gone from the document before its writes reach it: those before it are made, none after",
       {{S::Text, "SerialNumber", "WT-CD"}, {S::ReadText, "SerialNumber", {}}, {S::Text, "EntName", "甲企业CD"},
        {S::Text, "EntrustZip", "410003"}, {S::Text, "DrugName", "不应写入CD"},
        {S::RemoveInOffice, "EntrustZip", {}}, {S::GoToStart, {}, {}}},
       {QStringLiteral("WT-CD"), QStringLiteral("甲企业CD")},
       {QStringLiteral("410003"), QStringLiteral("不应写入CD")},
       QStringLiteral("模板中没有书签“EntrustZip”。"),
       {},
       2},
  };
  const auto backend = carrying();
  const ObjectRef app = backend->getActiveObject("Word.Application");
  for (const CarryCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t before = OfficeBackend::writesCarriedByScript();
    const ObjectRef documents = objectOf(getProperty(app, "Documents"), "Documents");
    const ObjectRef document = objectOf(callMethod(documents, "Add", {builtTemplate()}), "Add");
    const ObjectRef bookmarks = objectOf(getProperty(document, "Bookmarks"), "Bookmarks");
    const auto bookmark = [&](const QString& name) { return objectOf(callMethod(bookmarks, "Item", {name}), "Item"); };
    // The document is found in the office by the first text written into it.
    const auto firstText = std::find_if(c.steps.begin(), c.steps.end(), [](const CarryStep& step) { return step.kind == CarryStep::Text; });
    ASSERT_NE(firstText, c.steps.end());
    const QString marker = firstText->text;
    QStringList failures;
    for (const CarryStep& step : c.steps) {
      try {
        switch (step.kind) {
          case S::Text:
            putProperty(objectOf(getProperty(bookmark(step.bookmark), "Range"), "Range"), "Text", step.text);
            break;
          case S::Select:
            callMethod(bookmark(step.bookmark), "Select");
            break;
          case S::ReadText:
            getProperty(objectOf(getProperty(bookmark(step.bookmark), "Range"), "Range"), "Text");
            break;
          case S::GoToStart:
            callMethod(objectOf(getProperty(app, "Selection"), "Selection"), "GoTo", {std::int32_t(3), std::int32_t(1)});
            break;
          case S::RemoveInOffice:
            ASSERT_EQ(documentInOffice(options.pipeName, marker, {"remove", step.bookmark}).toStdString(), "removed");
            break;
        }
      } catch (const AutomationError& error) {
        failures << error.message();
      }
    }
    EXPECT_EQ(failures, c.failure.isEmpty() ? QStringList{} : QStringList{c.failure});
    EXPECT_EQ(OfficeBackend::writesCarriedByScript() - before, ours() ? c.byScript : 0u);

    const QStringList held = documentInOffice(options.pipeName, marker).split(QLatin1Char('\n'));
    ASSERT_EQ(held.size(), 2) << held.join('\n').toStdString();
    for (const QString& text : c.present) EXPECT_TRUE(held[0].contains(text)) << text.toStdString();
    for (const QString& text : c.absent) EXPECT_FALSE(held[0].contains(text)) << text.toStdString();
    if (c.view == QStringLiteral("collapsed at start")) {
      EXPECT_EQ(held[1], c.view);
    } else if (!c.view.isEmpty()) {
      EXPECT_TRUE(held[1].contains(c.view)) << held[1].toStdString();
    }
    callMethod(document, "Close", {false});
  }
}

INSTANTIATE_TEST_SUITE_P(OurProfileAndAnother, CarrierTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("ByTheScript") : std::string("CallByCall");
                         });

// An empty template cannot be opened; one the office can read only as plain
// text or a web page is not filled as an empty document whose every bookmark
// seems missing: the print says that the template cannot be read. A readable
// document without the bookmarks still says which one it lacks.
TEST_F(OfficePrintTest, ATemplateTheOfficeCannotReadIsToldSo) {
  const QString flatText = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\" "
      "office:mimetype=\"application/vnd.oasis.opendocument.text\">"
      "<office:body><office:text><text:p>没有书签的文档</text:p></office:text></office:body></office:document>\n");
  QByteArray garbage(4096, '\0');
  for (int i = 0; i < garbage.size(); ++i) garbage[i] = char((i * 7919 + 13) % 251);
  const QString unreadable = QStringLiteral("LibreOffice 无法读取模板文件“%1”：它不是 Word 或 Writer 的文档。");
  const struct {
    const char* name;
    QByteArray bytes;
    QString told;  // %1: the template's path
  } cases[] = {
      {"empty", QByteArray(), QStringLiteral("打开LibreOffice Writer模板文件失败。")},
      {"garbage", garbage, unreadable},
      {"plain text", QByteArray("SerialNumber EntName\n"), unreadable},
      {"a web page", QByteArray("<html><body><p>SerialNumber</p></body></html>\n"), unreadable},
      {"a document without the bookmarks", flatText.toUtf8(), QStringLiteral("模板中没有书签“SerialNumber”。")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    const QString path = output.filePath(QStringLiteral("dot/%1.dot").arg(QString::fromLatin1(c.name).replace(' ', '-')));
    ASSERT_TRUE(ondrevel::testing::writeTextFile(path, c.bytes));
    FunctionWordRun wordRun(attached(), tellPrintFailure);
    printApplication(wordRun, fullRecord(), path);
    EXPECT_EQ(messages.texts(), QStringList{c.told.contains(QLatin1String("%1")) ? c.told.arg(path) : c.told});
    if (wordRun.WordDoc()) callMethod(wordRun.WordDoc(), "Close", {false});
  }
  // The command line is told the same.
  const QString garbagePath = output.filePath("dot/garbage.dot");
  try {
    printApplicationToPdf(fullRecord(), garbagePath, output.filePath("garbage.pdf"), options);
    ADD_FAILURE() << "printed";
  } catch (const OndrevelError& error) {
    EXPECT_EQ(error.message(), unreadable.arg(garbagePath));
  }
  EXPECT_FALSE(QFile::exists(output.filePath("garbage.pdf")));
}

TEST_F(OfficePrintTest, TwoPrintsMakeTwoDocumentsInTheSameOffice) {
  FunctionWordRun wordRun(attached(), tellPrintFailure);
  printApplication(wordRun, fullRecord(), builtTemplate());
  const ObjectRef first = wordRun.WordDoc();
  printApplication(wordRun, fullRecord(), builtTemplate());
  EXPECT_TRUE(messages.shown.empty()) << messages.texts().join(" | ").toStdString();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(wordRun.WordDoc(), nullptr);
  EXPECT_NE(first, wordRun.WordDoc());
  // Both are open documents of their own until closed.
  EXPECT_NO_THROW(callMethod(first, "Close", {false}));
  EXPECT_NO_THROW(callMethod(wordRun.WordDoc(), "Close", {false}));
}

TEST_F(OfficePrintTest, PrintingAgainAfterTheFormerDocumentWasClosedFillsTheNewOne) {
  // The second print lets go of everything the first one held while it runs.
  FunctionWordRun wordRun(attached(), tellPrintFailure);
  printApplication(wordRun, fullRecord(), builtTemplate());
  callMethod(wordRun.WordDoc(), "Close", {false});
  ApplicationRecord second = fullRecord();
  second.setText(FieldId::SerialNumber, QStringLiteral("WT059999"));
  printApplication(wordRun, second, builtTemplate());
  EXPECT_TRUE(messages.shown.empty()) << messages.texts().join(" | ").toStdString();

  // Another backend on the same office meanwhile is no trouble either.
  FunctionWordRun other(attached(), tellPrintFailure);
  printApplication(other, fullRecord(), builtTemplate());
  callMethod(other.WordDoc(), "Close", {false});

  const QString pdf = output.path() + "/second.pdf";
  callMethod(wordRun.WordDoc(), "ExportAsFixedFormat", {pdf, std::int32_t(17)});
  callMethod(wordRun.WordDoc(), "Close", {false});
  EXPECT_TRUE(pdfText(pdf).contains("WT059999"));
  EXPECT_TRUE(messages.shown.empty()) << messages.texts().join(" | ").toStdString();
}

TEST_F(OfficePrintTest, AFrozenOfficeCannotHangThePrint) {
  OfficeOptions quick = options;
  quick.callTimeoutMs = 2000;
  quick.startTimeoutMs = 3000;
  const auto backend = std::make_shared<OfficeBackend>(quick);
  FunctionWordRun wordRun(backend, tellPrintFailure);
  for (const PrintPair& pair : printPairs(fullRecord())) wordRun.AddValue(pair.bookmark, pair.text);
  ASSERT_EQ(wordRun.OpenTemplate(builtTemplate()), 0);

  // The office stops answering (as when it is busy for ever) in the middle of a print.
  const pid_t office = static_cast<pid_t>(starter->launchedProcessId());
  ASSERT_EQ(::kill(-office, SIGSTOP), 0);
  auto resume = qScopeGuard([office] { ::kill(-office, SIGCONT); });
  QElapsedTimer timer;
  timer.start();
  wordRun.FillBookmarks();
  EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("LibreOffice 在 2 秒内没有响应。")});
  EXPECT_THROW(wordRun.ShowWord(true), AutomationError);
  EXPECT_LT(timer.elapsed(), 10000);

  // A new print while it is still frozen gives up within its bounds too.
  messages.clear();
  timer.restart();
  printApplication(wordRun, fullRecord(), builtTemplate());
  EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("LibreOffice Writer 启动失败。")});
  EXPECT_LT(timer.elapsed(), 15000);
  backend->stopLaunchedOffice();  // the launcher waiting to hand over to the frozen office

  // Once the office answers again, the next print attaches afresh and fills.
  resume.dismiss();
  ::kill(-office, SIGCONT);
  messages.clear();
  FunctionWordRun again(attached(), tellPrintFailure);
  printApplication(again, fullRecord(), builtTemplate());
  EXPECT_TRUE(messages.shown.empty()) << messages.texts().join(" | ").toStdString();
  callMethod(again.WordDoc(), "Close", {false});
}

TEST_F(OfficePrintTest, PrintingToPdfWithoutATemplateFailsWithTheMessage) {
  try {
    printApplicationToPdf(fullRecord(), output.path() + "/dot/Ondrevel.dot", output.path() + "/x.pdf", options);
    FAIL() << "printed";
  } catch (const OndrevelError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("LibreOffice Writer模板文件未找到，启动失败。"));
  }
  EXPECT_FALSE(QFile::exists(output.path() + "/x.pdf"));
  EXPECT_TRUE(messages.shown.empty());
}

// The office the window starts (here a headless one behind a launcher of the
// test's own, on a private profile) shows its menus in Chinese on an English
// desktop: a new document is named as the Chinese office names it.
TEST(OfficeLanguageTest, TheOfficeStartedForTheWindowSpeaksChinese) {
  QTemporaryDir folder;
  const QString program = folder.filePath("soffice");
  ASSERT_TRUE(ondrevel::testing::writeTextFile(
      program, "#!/bin/sh\nexec /usr/lib/libreoffice/program/soffice --headless \"$@\"\n"));
  QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  OfficeOptions options;
  options.officeProgram = program;
  options.profileFolder = folder.filePath("profile");
  options.pipeName = QStringLiteral("ondrevel_test_language_%1").arg(::getpid());
  options.startTimeoutMs = 120000;
  options.endWithCaller = true;
  ASSERT_FALSE(options.headless);
  const QByteArray desktopLanguage = qgetenv("LC_ALL");
  qputenv("LC_ALL", "en_US.UTF-8");
  const auto restore = qScopeGuard([&] {
    if (desktopLanguage.isNull()) qunsetenv("LC_ALL");
    else qputenv("LC_ALL", desktopLanguage);
  });
  OfficeBackend backend(options);
  ASSERT_NO_THROW(backend.createObject("Word.Application"));
  const QString title = askOffice(options.pipeName, R"py(
from com.sun.star.beans import PropertyValue
hidden = PropertyValue()
hidden.Name = "Hidden"
hidden.Value = True
document = desktop.loadComponentFromURL("private:factory/swriter", "_blank", 0, (hidden,))
print(document.getTitle())
document.close(True)
)py", {});
  EXPECT_TRUE(title.startsWith(QStringLiteral("未命名"))) << title.toStdString()
      << " (the office's Chinese language pack, libreoffice-l10n-zh-cn, comes with scripts/setup.sh)";
  backend.stopLaunchedOffice();
}

// What the print says when the office went away under it (the office's own text
// is the bridge's, in English).
const QString kOfficeGone = QStringLiteral("LibreOffice 已退出，打印没有完成。请再打印一次。");

// The user quits the office (or it crashes) in the middle of a print, and prints again.
TEST(OfficeGoneTest, AnOfficeThatDiesIsToldAndTheNextPrintStartsANewOne) {
  FakeMessages messages;
  QTemporaryDir folder;
  OfficeOptions options;
  options.headless = true;
  options.profileFolder = folder.path() + "/profile";
  options.pipeName = QStringLiteral("ondrevel_test_gone_%1").arg(::getpid());
  options.startTimeoutMs = 120000;
  const auto backend = std::make_shared<OfficeBackend>(options);
  const auto stopOffice = qScopeGuard([&] { backend->stopLaunchedOffice(); });
  FunctionWordRun wordRun(backend, tellPrintFailure);
  for (const PrintPair& pair : printPairs(fullRecord())) wordRun.AddValue(pair.bookmark, pair.text);
  ASSERT_EQ(wordRun.OpenTemplate(builtTemplate()), 0);
  const pid_t first = static_cast<pid_t>(backend->launchedProcessId());
  ASSERT_GT(first, 0);

  ASSERT_EQ(::kill(-first, SIGKILL), 0);
  wordRun.FillBookmarks();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.texts(), QStringList{kOfficeGone});
  EXPECT_THROW(wordRun.ShowWord(true), AutomationError);

  messages.clear();
  printApplication(wordRun, fullRecord(), builtTemplate());
  EXPECT_TRUE(messages.shown.empty()) << messages.texts().join(" | ").toStdString();
  EXPECT_NE(backend->launchedProcessId(), 0);
  EXPECT_NE(backend->launchedProcessId(), first);
  callMethod(wordRun.WordDoc(), "Close", {false});
}

// The window's print records the writes while it fills and carries them when it
// shows the document: an office that stops answering, or dies, just before is
// told there, in the standard error box, in Chinese and with one full stop.
TEST(OfficeGoneTest, AnOfficeThatHangsOrDiesBeforeTheShowIsToldInChinese) {
  const struct {
    const char* name;
    int signal;
    QString told;
  } cases[] = {
      {"stops answering", SIGSTOP, QStringLiteral("LibreOffice 在 2 秒内没有响应。")},
      {"dies", SIGKILL, kOfficeGone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMessages messages;
    QTemporaryDir folder;
    OfficeOptions options;
    options.headless = true;
    options.profileFolder = folder.path() + "/profile";
    options.pipeName = QStringLiteral("ondrevel_test_show_%1").arg(::getpid());
    options.startTimeoutMs = 120000;
    options.callTimeoutMs = 2000;
    options.endWithCaller = true;
    OfficeBackend starter(options);
    ASSERT_NO_THROW(starter.createObject("Word.Application"));
    const pid_t office = static_cast<pid_t>(starter.launchedProcessId());
    ASSERT_GT(office, 0);
    const auto resume = qScopeGuard([office] { ::kill(-office, SIGCONT); });
    // Reached as the window reaches the user's office: call by call.
    OfficeOptions window = options;
    window.profileFolder.clear();
    window.endWithCaller = false;
    FunctionWordRun wordRun(std::make_shared<OfficeBackend>(window), tellPrintFailure);
    for (const PrintPair& pair : printPairs(fullRecord())) wordRun.AddValue(pair.bookmark, pair.text);
    ASSERT_EQ(wordRun.OpenTemplate(builtTemplate()), 0);
    wordRun.FillBookmarks();
    ASSERT_TRUE(messages.shown.empty()) << messages.texts().join(" | ").toStdString();

    ASSERT_EQ(::kill(-office, c.signal), 0);
    QElapsedTimer timer;
    timer.start();
    guarded([&] { wordRun.ShowWord(true); });
    EXPECT_EQ(messages.texts(), QStringList{c.told});
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown.front().icon, MessageIcon::Error);
    EXPECT_LT(timer.elapsed(), 10000);
  }
}

namespace {

// Whether no process of the process group `group` is left within a few seconds.
// The office proper is the child of its launcher: once the launcher is ended and
// collected, the system's first process collects it, a moment later.
bool groupEnds(pid_t group) {
  QElapsedTimer waited;
  waited.start();
  while (::kill(-group, 0) == 0) {
    if (waited.elapsed() > 5000) return false;
    QThread::msleep(20);
  }
  return true;
}

}  // namespace

// The command line's printer: one private office for many prints; an office that
// hangs or dies is replaced and the print tried once more.
TEST(OfficePdfPrinterTest, AHungOrDeadOfficeIsReplacedAndThePrintTriedAgain) {
  FakeMessages messages;
  QTemporaryDir output;
  PdfPrinterSettings settings;
  settings.templatePath = builtTemplate();
  settings.startTimeoutMs = 120000;
  settings.callTimeoutMs = 3000;
  OfficePdfPrinter printer(settings);
  const auto printTo = [&](const QString& name) {
    const PdfPrintOutcome outcome = printer.print(fullRecord());
    EXPECT_TRUE(outcome.printed) << outcome.failure.toStdString();
    QFile file(output.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(outcome.pdf) == outcome.pdf.size());
    file.close();
    return collapsed(pdfText(output.filePath(name)));
  };
  EXPECT_TRUE(printTo("first.pdf").contains(QStringLiteral("2004 年 05 月 06 日")));
  const pid_t first = static_cast<pid_t>(printer.officeProcessId());
  ASSERT_GT(first, 0);

  // Frozen: the print's first call overruns its bound, a new office prints.
  ASSERT_EQ(::kill(-first, SIGSTOP), 0);
  EXPECT_TRUE(printTo("second.pdf").contains(QStringLiteral("2004 年 05 月 06 日")));
  const pid_t second = static_cast<pid_t>(printer.officeProcessId());
  ASSERT_GT(second, 0);
  EXPECT_NE(second, first);
  EXPECT_TRUE(groupEnds(first)) << "the frozen office was ended";

  // Dead between two prints: the next print starts a new one.
  ASSERT_EQ(::kill(-second, SIGKILL), 0);
  EXPECT_TRUE(printTo("third.pdf").contains(QStringLiteral("2004 年 05 月 06 日")));
  EXPECT_NE(printer.officeProcessId(), second);
  EXPECT_TRUE(messages.shown.empty());

  const pid_t last = static_cast<pid_t>(printer.officeProcessId());
  ASSERT_GT(last, 0);
  printer.finish();
  EXPECT_TRUE(groupEnds(last)) << "finish ends the office";
}

// The command line's own way: an office of its own, started and ended by the call.
TEST(OfficePrintOwnOfficeTest, PrintingToPdfStartsAndEndsAPrivateOffice) {
  FakeMessages messages;
  QTemporaryDir output;
  const QString pdf = output.path() + "/own.pdf";
  ASSERT_NO_THROW(printApplicationToPdf(fullRecord(), builtTemplate(), pdf));
  EXPECT_TRUE(collapsed(pdfText(pdf)).contains(QStringLiteral("2004 年 05 月 06 日")));
  EXPECT_TRUE(messages.shown.empty());
}

}  // namespace
