// FunctionWordRun and the print of an application, against the recording
// automation server: which calls reach Word, in which order, with which
// arguments, and what the user is told.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/WordRunFactory.h"
#include "print/FunctionWordRun.h"
#include "platform/ErrorBox.h"
#include "print/OfficeBackend.h"
#include "print/OfficeProcess.h"
#include "print/PluginOfficeBackend.h"
#include "print/PrintApplication.h"
#include "print/PrintPlugin.h"
#include "print/RecordingBackend.h"
#include "record/ApplicationRecord.h"
#include "tests/support/TestSupport.h"

using namespace ondrevel;
using ondrevel::testing::FakeMessages;

namespace {

// The bookmark names of the print template, in the order the pairs are written.
const QStringList kBookmarkOrder = {
    "SerialNumber", "EntName", "RegisterDate", "EntrustEntName", "EntrustProvince", "EntrustAddress",
    "EntrustZip", "EntrustType", "EntrustFR", "EntrustFRZY", "EntrustZLFZR", "EntrustZLFZRZY", "EntrustLXR",
    "EntrustLXRDH", "EntrustLXRFax", "EntrustLXRSJ", "DrugName", "DrugWH", "DrugJX", "DrugGG", "EntrustXKZH",
    "EntrustXKZFW", "AcceptEntName", "AcceptProvince", "AcceptAddress", "AcceptZip", "AcceptFR", "AcceptFRZY",
    "AcceptZLFZR", "AcceptZLFZRZY", "AcceptSCFZR", "AcceptSCFZRZY", "AcceptLXR", "AcceptLXRDH", "AcceptLXRFax",
    "AcceptLXRSJ", "AcceptXKZH", "AcceptGMPH", "AcceptXKZFW", "AcceptGMPFW", "Memo", "EntName1", "DrugName1",
    "DrugWH1", "DrugJX1", "EntName2", "Idea1", "IdeaDate1", "Idea2", "IdeaDate2"};

// An application as a user leaves it on screen: blanks around single-line texts,
// memos of several lines, the cover's own enterprise differing from the review page's.
ApplicationRecord sampleRecord() {
  // The loop over the catalogue must come first, because the explicit settings after it overwrite
  // some of the values it wrote.
  ApplicationRecord record = ApplicationRecord::empty(QDate(2005, 1, 1));
  for (const FieldDef& field : fieldCatalogue()) {
    // Each line text gets a value built from its own field name with blanks around it, such as "
    // SerialNumber值 ". Two swapped fields would therefore show in a comparison, and so would a
    // missing trim.
    if (field.kind == FieldKind::LineText) record.setText(field.id, "  " + field.nameText() + "值 ");
  }
  // The cover's enterprise differs from the one on the review page, so a pair that took its text
  // from the wrong field is noticed. No expected text in these tests contains this value.
  record.setText(FieldId::EntName, QStringLiteral("封面上的企业"));
  record.setText(FieldId::EntName1, QStringLiteral(" 审查页的企业\t"));
  record.setText(FieldId::EntrustType, kEntrustTypeExtension);
  record.setText(FieldId::EntrustXKZFW, QStringLiteral("片剂\r\n胶囊剂"));
  record.setText(FieldId::AcceptXKZFW, QStringLiteral("注射剂"));
  // This memo has blanks at both ends, which a trim meant for line texts would remove. The pair
  // test expects them to survive.
  record.setText(FieldId::AcceptGMPFW, QStringLiteral(" 前后有空格 "));
  record.setText(FieldId::Memo, QStringLiteral("  第一行\r\n第二行\r\n第三行  "));
  record.setText(FieldId::Idea1, QStringLiteral("同意。\r\n"));
  // An empty text checks that a field with nothing in it still gives a pair, so the count stays at
  // fifty and the later pairs keep their places.
  record.setText(FieldId::Idea2, QString());
  record.setDate(FieldId::RegisterDate, QDate(2004, 5, 6));
  record.setDate(FieldId::IdeaDate1, QDate(2005, 1, 1));
  record.setDate(FieldId::IdeaDate2, QDate(2012, 12, 31));
  return record;
}

// Fixture that joins a FunctionWordRun to a recording backend and captured messages, so a test can
// compare the exact call list and what the user was told. The expected texts number objects as the
// recorder does: each call that returns an object takes the next number. A test may replace the
// backend, but must then hand the new one to wordRun with setBackend, because calls() reads the
// fixture's own pointer.
class WordRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    // The file holds a plain word and is no real template. That is enough here, since the recorder
    // opens nothing and the word run needs a file at this path before it contacts Word.
    templatePath = folder.path() + "/dot/Ondrevel.dot";
    ASSERT_TRUE(ondrevel::testing::writeTextFile(templatePath, "template"));
  }

  QStringList calls() const { return backend->callTexts(); }
  // The calls of one print from attaching up to the new document.
  QStringList openCalls(int firstObject = 1) const {
    // The application takes number firstObject and its documents collection the next one: 1 gives
    // Application#1 and Documents#2. The Add call makes the document, which would then be number
    // 3.
    return {"Word.Application getactive()",
            QStringLiteral("Application#%1.Documents get()").arg(firstObject),
            QStringLiteral("Documents#%1.Add call(\"%2\")").arg(firstObject + 1).arg(templatePath)};
  }
  // The five calls of one pair when the document is object `document`
  // and each earlier pair made three objects.
  static QStringList pairCalls(const QString& document, int firstObject, const QString& name, const QString& text) {
    // The text is turned into a Variant so that describeVariant renders it as the recorder renders
    // a recorded argument, quoting included. Of the five calls, three return objects: with
    // firstObject 4 they are Bookmarks#4, Bookmark#5 and Range#6, and the next pair begins at 7.
    const Variant value = text;
    return {document + ".Bookmarks get()",
            QStringLiteral("Bookmarks#%1.Item call(\"%2\")").arg(firstObject).arg(name),
            QStringLiteral("Bookmark#%1.Select call()").arg(firstObject + 1),
            QStringLiteral("Bookmark#%1.Range get()").arg(firstObject + 1),
            QStringLiteral("Range#%1.Text put(%2)").arg(firstObject + 2).arg(describeVariant(value))};
  }
  // The application is fixed as number 1, so this list fits a backend whose first returned object
  // was the application. The selection's number depends on how many objects the filling made and
  // is passed in.
  static QStringList showCalls(int selection) {
    return {"Application#1.Selection get()", QStringLiteral("Selection#%1.GoTo call(i4 3, i4 1)").arg(selection),
            "Application#1.Visible put(true)"};
  }

  QTemporaryDir folder;
  QString templatePath;
  FakeMessages messages;
  // Declared before wordRun, whose initialiser copies this pointer; members are built in the order
  // of their declaration, so swapping the two would hand over a pointer not yet made.
  std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
  FunctionWordRun wordRun{backend, tellPrintFailure};
};

TEST_F(WordRunTest, PrintPairsFollowTheTemplateOrderAndTextForms) {
  const QList<PrintPair> pairs = printPairs(sampleRecord());
  // A fatal check, because the lookups below index the list by positions taken from kBookmarkOrder
  // and would run past the end of a shorter one.
  ASSERT_EQ(pairs.size(), 50);
  QStringList names;
  for (const PrintPair& pair : pairs) names << pair.bookmark;
  EXPECT_EQ(names, kBookmarkOrder);

  // Finds a text by the position of its name in kBookmarkOrder, which the comparison of names
  // above ties to the pairs. A name missing from that list would give index -1, so the cases must
  // use names from it.
  const auto textOf = [&](const QString& name) { return pairs[kBookmarkOrder.indexOf(name)].text; };
  const struct {
    const char* bookmark;
    QString expected;
  } cases[] = {
      {"SerialNumber", QStringLiteral("SerialNumber值")},            // line text trimmed
      {"EntName", QStringLiteral("审查页的企业")},                    // from the review page, trimmed
      {"EntName1", QStringLiteral("审查页的企业")},
      {"RegisterDate", QStringLiteral("2004 年 05 月 06 日")},        // cover form
      {"IdeaDate1", QStringLiteral("2005年01月01日")},               // opinion form
      {"IdeaDate2", QStringLiteral("2012年12月31日")},
      {"EntrustType", kEntrustTypeExtension},                        // the shown choice
      {"EntrustXKZFW", QStringLiteral("片剂\r\n胶囊剂")},              // memos unchanged
      {"AcceptGMPFW", QStringLiteral(" 前后有空格 ")},
      {"Memo", QStringLiteral("  第一行\r\n第二行\r\n第三行  ")},
      {"Idea1", QStringLiteral("同意。\r\n")},
      {"Idea2", QString()},                                          // empty still handed over
      {"DrugGG", QStringLiteral("DrugGG值")},
  };
  for (const auto& c : cases) EXPECT_EQ(textOf(c.bookmark), c.expected) << c.bookmark;
}

TEST_F(WordRunTest, CoverDateOfNewYearsDayHasSpacesAndTheOpinionDateHasNone) {
  ApplicationRecord record = ApplicationRecord::empty(QDate(2005, 1, 1));
  const QList<PrintPair> pairs = printPairs(record);
  EXPECT_EQ(pairs[kBookmarkOrder.indexOf("RegisterDate")].text, QStringLiteral("2005 年 01 月 01 日"));
  EXPECT_EQ(pairs[kBookmarkOrder.indexOf("IdeaDate1")].text, QStringLiteral("2005年01月01日"));
  EXPECT_EQ(pairs[kBookmarkOrder.indexOf("IdeaDate2")].text, QStringLiteral("2005年01月01日"));
  // An empty window still hands over all fifty pairs.
  EXPECT_EQ(pairs.size(), 50);
}

TEST_F(WordRunTest, APrintMakesWordsCallsInOrderWithTheirArguments) {
  const ApplicationRecord record = sampleRecord();
  // One call covers the whole path: gather the pairs, open a document on the template, fill each
  // bookmark, then show Word. The expected list below is built in the same order and compared as a
  // whole, so an extra call fails the test as surely as a missing one.
  printApplication(wordRun, record, templatePath);

  QStringList expected = openCalls();
  const QList<PrintPair> pairs = printPairs(record);
  int next = 4;  // objects 1..3: application, documents, document
  for (const PrintPair& pair : pairs) {
    expected << pairCalls("Document#3", next, pair.bookmark, pair.text);
    next += 3;
  }
  // After fifty pairs of three objects, next is 4 + 150 = 154, the number the selection gets. The
  // full list is 3 opening calls, 250 for the pairs and 3 for showing, 256 in all.
  expected << showCalls(next);
  EXPECT_EQ(calls(), expected);
  EXPECT_TRUE(messages.shown.empty());

  // The gathered names and values remain in the word run after the print; they are not used up by
  // the filling.
  EXPECT_EQ(wordRun.BookmarkNames(), kBookmarkOrder);
  EXPECT_EQ(wordRun.BookmarkValues().size(), 50);
  EXPECT_EQ(RecordingBackend::nameOf(wordRun.WordApp()), "Application#1");
  EXPECT_EQ(RecordingBackend::nameOf(wordRun.WordDoc()), "Document#3");

  // The argument kinds are those of OLE automation: GoTo takes two 4-byte
  // integers, Visible a boolean, Text a string.
  const RecordedCall& goTo = backend->calls()[backend->calls().size() - 2];
  EXPECT_EQ(goTo.args, (VariantList{std::int32_t(3), std::int32_t(1)}));
  EXPECT_EQ(backend->calls().back().args, (VariantList{true}));
  // Index 7 is the Text call of the first pair: the opening calls are 0 to 2, and the pair's five
  // calls are 3 to 7.
  EXPECT_EQ(backend->calls()[7].args, (VariantList{QStringLiteral("SerialNumber值")}));
}

TEST_F(WordRunTest, AttachesFirstAndStartsWordOnlyWhenThatFails) {
  {
    SCOPED_TRACE("Word running");
    wordRun.OpenTemplate(templatePath);
    EXPECT_EQ(calls(), openCalls());
  }
  // Clearing drops the recorded calls but not the object numbering. The first opening used numbers
  // 1 to 3 and a failed attach makes no object, so the started application below is number 4 and
  // its documents collection 5.
  backend->clearCalls();
  backend->failCall("Word.Application", CallKind::GetActiveObject, "操作无法使用");
  {
    SCOPED_TRACE("no Word running");
    // A failed attach is an ordinary case and not an error: OpenTemplate still returns 0 and the
    // user is told nothing.
    EXPECT_EQ(wordRun.OpenTemplate(templatePath), 0);
    EXPECT_EQ(calls(), (QStringList{"Word.Application getactive() failed", "Word.Application create()",
                                    "Application#4.Documents get()",
                                    QStringLiteral("Documents#5.Add call(\"%1\")").arg(templatePath)}));
    EXPECT_EQ(RecordingBackend::nameOf(wordRun.WordApp()), "Application#4");
  }
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(WordRunTest, AMissingTemplateIsToldAndWordIsNeverContacted) {
  printApplication(wordRun, sampleRecord(), folder.path() + "/dot/Missing.dot");
  printApplication(wordRun, sampleRecord(), folder.path() + "/dot");  // a folder is no template either
  // The template is checked before the attach, so even the attempt to reach a running Word is
  // absent from the record.
  EXPECT_TRUE(calls().isEmpty());
  ASSERT_EQ(messages.shown.size(), 2u);
  for (const MessageRequest& shown : messages.shown) {
    EXPECT_EQ(shown.text, QStringLiteral("LibreOffice Writer模板文件未找到，启动失败。"));
    EXPECT_EQ(shown.title, QStringLiteral("错误"));
    EXPECT_EQ(shown.icon, MessageIcon::Error);
    EXPECT_EQ(shown.buttons, MessageButtons::Ok);
    EXPECT_EQ(shown.owner, nullptr);
  }
  // The values were gathered all the same.
  EXPECT_EQ(wordRun.BookmarkNames().size(), 50);
}

TEST_F(WordRunTest, WordThatCanNeitherBeAttachedNorStartedStopsThePrint) {
  backend->failCall("Word.Application", CallKind::GetActiveObject, "操作无法使用");
  backend->failCall("Word.Application", CallKind::CreateObject, "无效的类别字符串");
  printApplication(wordRun, sampleRecord(), templatePath);
  // The print ends after the two attempts. No call to fill or to show follows, since there is no
  // application object to make it on.
  EXPECT_EQ(calls(), (QStringList{"Word.Application getactive() failed", "Word.Application create() failed"}));
  EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("LibreOffice Writer 启动失败。")});
  EXPECT_EQ(messages.shown.front().owner, nullptr);
  EXPECT_EQ(wordRun.WordApp(), nullptr);
  EXPECT_EQ(wordRun.WordDoc(), nullptr);
}

// The command line tells the cause after the fixed text, as the program's messages do.
TEST_F(WordRunTest, WithCausesTheFixedTextIsFollowedByTheUnderlyingError) {
  wordRun.setReportsCauses(true);
  backend->failCall("Word.Application", CallKind::GetActiveObject, "操作无法使用");
  // Both attempts fail with different texts, and the message below carries the one from the start,
  // not the one from the attach.
  backend->failCall("Word.Application", CallKind::CreateObject, "无法启动 LibreOffice（/x/soffice）：No such file");
  printApplication(wordRun, sampleRecord(), templatePath);
  EXPECT_EQ(messages.texts(),
            QStringList{QStringLiteral("LibreOffice Writer 启动失败。出错信息[无法启动 LibreOffice（/x/soffice）：No such file]")});

  backend = std::make_shared<RecordingBackend>();
  // A new backend carries none of the failures arranged on the old one, so this print gets as far
  // as the Add call. The setting for causes belongs to the word run and outlasts the exchange, as
  // the second message shows.
  wordRun.setBackend(backend);
  messages.clear();
  backend->failCall("Add", CallKind::Method, "文件已损坏");
  printApplication(wordRun, sampleRecord(), templatePath);
  EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("打开LibreOffice Writer模板文件失败。出错信息[文件已损坏]")});
}

TEST_F(WordRunTest, ADocumentThatCannotBeMadeStopsThePrintAndKeepsWord) {
  const struct {
    const char* member;
    CallKind kind;
    QStringList calls;
  } cases[] = {
      {"Documents", CallKind::PropertyGet, {"Word.Application getactive()", "Application#1.Documents get() failed"}},
      {"Add", CallKind::Method, {}},
  };
  // Each case takes a fresh backend, which restarts the object numbers at 1 and drops the failure
  // arranged by the case before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    backend = std::make_shared<RecordingBackend>();
    wordRun.setBackend(backend);
    messages.clear();
    backend->failCall(c.member, c.kind, "文件已损坏");
    printApplication(wordRun, sampleRecord(), templatePath);
    QStringList expected = c.calls;
    // An empty list stands for the complete opening sequence with its last call failed, which is
    // the Add case.
    if (expected.isEmpty()) {
      expected = openCalls();
      expected.last() += " failed";
    }
    EXPECT_EQ(calls(), expected);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("打开LibreOffice Writer模板文件失败。")});
    // The application reached before the failure stays held by the word run, although no document
    // was made and nothing was shown.
    EXPECT_EQ(RecordingBackend::nameOf(wordRun.WordApp()), "Application#1");
  }
}

TEST_F(WordRunTest, TheFirstFailingPairIsToldOnceAndEndsTheFillingButWordIsShown) {
  // The failure may come from any of the five calls of the seventh pair.
  const int k = kBookmarkOrder.indexOf("EntrustZip");
  const struct {
    const char* name;
    QString message;
    std::function<void(RecordingBackend&)> arrange;
    // How many of the pair's five calls are recorded, counting the failed one: 1 for Bookmarks, 2
    // for Item, 3 for Select, 4 for Range and 5 for Text.
    int callsOfFailingPair;
  } cases[] = {
      {"missing bookmark", QStringLiteral("请求的集合成员不存在。"),
       [](RecordingBackend& b) { b.failCallWith("Item", QStringLiteral("EntrustZip"), "请求的集合成员不存在。"); }, 2},
      {"bookmarks collection", QStringLiteral("文档已关闭"),
       [k](RecordingBackend& b) {
         // The counter sits behind a shared pointer because the lambda's captures are constant
         // when it is called, and because copies of the stored function must go on counting
         // together.
         auto count = std::make_shared<int>(0);
         // The member is compared first, so other calls do not advance the counter. With k = 6 the
         // calls counted 0 to 5 pass, the seventh fails, and any later one would pass again. The
         // Item case needs no counter, as its argument already names the pair.
         b.failWhen([count, k](const RecordedCall& c) { return c.member == "Bookmarks" && (*count)++ == k; },
                    "文档已关闭");
       },
       1},
      {"select", QStringLiteral("命令失败"),
       [k](RecordingBackend& b) {
         auto count = std::make_shared<int>(0);
         b.failWhen([count, k](const RecordedCall& c) { return c.member == "Select" && (*count)++ == k; }, "命令失败");
       },
       3},
      {"range", QStringLiteral("命令失败"),
       [k](RecordingBackend& b) {
         auto count = std::make_shared<int>(0);
         b.failWhen([count, k](const RecordedCall& c) { return c.member == "Range" && (*count)++ == k; }, "命令失败");
       },
       4},
      {"text, with no message of its own", QString(),
       [k](RecordingBackend& b) {
         auto count = std::make_shared<int>(0);
         // An error without a text must still reach the user as one message, with empty text, and
         // must end the filling like the others.
         b.failWhen([count, k](const RecordedCall& c) { return c.member == "Text" && (*count)++ == k; }, QString());
       },
       5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend = std::make_shared<RecordingBackend>();
    wordRun.setBackend(backend);
    messages.clear();
    c.arrange(*backend);
    printApplication(wordRun, sampleRecord(), templatePath);

    const QList<PrintPair> pairs = printPairs(sampleRecord());
    QStringList written;
    QStringList items;
    for (const RecordedCall& call : backend->calls()) {
      // A failed Text call is recorded with its argument too, so it is left out here to count just
      // the texts that were accepted. Item calls below are collected whether they failed or not.
      if (call.member == "Text" && !call.failed) written << std::get<QString>(call.args.first());
      if (call.member == "Item") items << std::get<QString>(call.args.first());
    }
    QStringList before;
    for (int i = 0; i < k; ++i) before << pairs[i].text;
    // With k = 6 these are the six texts at indexes 0 to 5, in order.
    EXPECT_EQ(written, before);  // pairs 1..k-1 written, none after
    // The failing pair adds an Item call unless its failure came earlier, at Bookmarks: that case
    // gives 6, the others 7.
    EXPECT_EQ(items.size(), k + (c.callsOfFailingPair >= 2 ? 1 : 0));
    EXPECT_EQ(messages.texts(), QStringList{c.message});
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown.front().title, QStringLiteral("错误"));
    EXPECT_EQ(messages.shown.front().icon, MessageIcon::Error);

    // The failing pair's calls end at the failure; then Word is still shown.
    const QStringList all = calls();
    const qsizetype failed = all.indexOf(QRegularExpression(".* failed$"));
    ASSERT_GE(failed, 0);
    // Three opening calls and five for each finished pair come first. For the Select case this is
    // 3 + 30 + 3 - 1 = 35, counted from zero.
    EXPECT_EQ(failed, 3 + 5 * k + c.callsOfFailingPair - 1);
    // The remaining three calls are those that show Word: Selection, GoTo and Visible. No call of
    // a later pair may stand between them and the failure.
    EXPECT_EQ(all.mid(failed + 1).size(), 3);
    EXPECT_TRUE(all[failed + 1].endsWith(".Selection get()"));
    EXPECT_TRUE(all.last().endsWith(".Visible put(true)"));
  }
}

TEST_F(WordRunTest, WithNoPairsNothingIsFilledButWordIsStillShown) {
  // Values added before ClearValues must leave no trace, neither in the two lists nor in the
  // calls.
  wordRun.AddValue("Stale", "left from before");
  wordRun.ClearValues();
  EXPECT_TRUE(wordRun.BookmarkNames().isEmpty());
  EXPECT_TRUE(wordRun.BookmarkValues().isEmpty());
  ASSERT_EQ(wordRun.OpenTemplate(templatePath), 0);
  wordRun.FillBookmarks();
  wordRun.ShowWord(true);
  // With no pairs no objects are made after the document, number 3, so the selection is number 4.
  EXPECT_EQ(calls(), openCalls() + showCalls(4));
}

TEST_F(WordRunTest, AddValueKeepsOrderAndDuplicates) {
  wordRun.AddValue("B", "2");
  wordRun.AddValue("A", "1");
  // A repeated name is neither merged nor replaced, and an empty text is kept, so the two lists
  // stay equal in length and match by position.
  wordRun.AddValue("B", "");
  EXPECT_EQ(wordRun.BookmarkNames(), (QStringList{"B", "A", "B"}));
  EXPECT_EQ(wordRun.BookmarkValues(), (QStringList{"2", "1", ""}));
}

TEST_F(WordRunTest, TwoPrintsLeaveTwoDocumentsAndKeepOnlyTheSecond) {
  printApplication(wordRun, sampleRecord(), templatePath);
  // Keeping the first document's reference lets the test compare it with the second one after the
  // word run has moved on.
  const ObjectRef first = wordRun.WordDoc();
  printApplication(wordRun, sampleRecord(), templatePath);
  QStringList documents;
  int attaches = 0;
  for (const RecordedCall& call : backend->calls()) {
    if (call.member == "Add") documents << call.result;
    if (call.kind == CallKind::GetActiveObject) ++attaches;
  }
  ASSERT_EQ(documents.size(), 2);
  EXPECT_NE(documents[0], documents[1]);
  // Each print attaches anew and does not reuse the application object held from the print before.
  EXPECT_EQ(attaches, 2);
  EXPECT_EQ(RecordingBackend::nameOf(wordRun.WordDoc()), documents[1]);
  EXPECT_NE(wordRun.WordDoc(), first);
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(WordRunTest, AFailureWhileShowingWordIsNotToldButPropagates) {
  backend->failCall("GoTo", CallKind::Method, "窗口已关闭");
  try {
    // Errors while opening or filling become messages inside the print. One raised while showing
    // Word passes through printApplication to its caller, so a caller has to be ready to catch it.
    printApplication(wordRun, sampleRecord(), templatePath);
    FAIL() << "no failure";
  } catch (const AutomationError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("窗口已关闭"));
  }
  EXPECT_TRUE(messages.shown.empty());
  // GoTo comes before Visible, so its failure leaves Visible uncalled and the failed GoTo is the
  // last call on record.
  EXPECT_FALSE(calls().last().contains("Visible"));
}

// A print's failure that escapes to the standard error box ends with one full
// stop: the office's Chinese texts end with their own.
TEST(PrintErrorBoxTest, TheOfficesTextsEndWithOneFullStop) {
  // The stop that is added is the ASCII one, even after Chinese text. A closing square bracket
  // gets one, a closing round bracket does not, and an empty text stays empty.
  const struct {
    QString message;
    QString shown;
  } cases[] = {
      {QStringLiteral("LibreOffice 在 20 秒内没有响应。"), QStringLiteral("LibreOffice 在 20 秒内没有响应。")},
      {QStringLiteral("与 LibreOffice 的连接已中断。"), QStringLiteral("与 LibreOffice 的连接已中断。")},
      {QStringLiteral("LibreOffice 已退出，打印没有完成。请再打印一次。"),
       QStringLiteral("LibreOffice 已退出，打印没有完成。请再打印一次。")},
      {QStringLiteral("是否继续？"), QStringLiteral("是否继续？")},
      {QStringLiteral("窗口已关闭"), QStringLiteral("窗口已关闭.")},
      {QStringLiteral("出错信息[文件已损坏]"), QStringLiteral("出错信息[文件已损坏].")},
      {QStringLiteral("Disk full."), QStringLiteral("Disk full.")},
      {QStringLiteral("状态 3)"), QStringLiteral("状态 3)")},
      {QString(), QString()},
  };
  for (const auto& c : cases) EXPECT_EQ(standardErrorText(c.message), c.shown) << c.message.toStdString();
}

// The office the window starts shows its menus in Chinese whatever the desktop's
// language; a Chinese desktop's own locale is left as it is.
TEST(OfficeLanguageTest, AnOfficeShownToTheUserIsStartedWithChineseMenus) {
  // The cases follow the precedence of locale variables: a non-empty LC_ALL outranks LC_MESSAGES,
  // which outranks LANG, and an empty LC_ALL counts as unset. Any zh locale is left alone, zh_TW
  // included. In the last case LC_ALL=C would override the new LC_MESSAGES, so it appears as a
  // bare name without a value, and its C is written to the other categories so that they keep it.
  const struct {
    QStringList environment;
    QStringList changes;
  } cases[] = {
      {{}, {"LC_MESSAGES=zh_CN.UTF-8"}},
      {{"LANG=C.UTF-8"}, {"LC_MESSAGES=zh_CN.UTF-8"}},
      {{"LANG=en_US.UTF-8", "LC_MESSAGES=de_DE.UTF-8"}, {"LC_MESSAGES=zh_CN.UTF-8"}},
      {{"LANG=zh_CN.UTF-8"}, {}},
      {{"LANG=en_US.UTF-8", "LC_MESSAGES=zh_TW.UTF-8"}, {}},
      {{"LC_ALL=zh_CN.GB18030"}, {}},
      {{"LC_ALL=", "LANG=zh_CN.UTF-8"}, {}},
      {{"LANG=zh_CN.UTF-8", "LC_ALL=C"},
       {"LC_CTYPE=C", "LC_NUMERIC=C", "LC_TIME=C", "LC_COLLATE=C", "LC_MONETARY=C", "LC_PAPER=C", "LC_NAME=C",
        "LC_ADDRESS=C", "LC_TELEPHONE=C", "LC_MEASUREMENT=C", "LC_IDENTIFICATION=C", "LC_ALL",
        "LC_MESSAGES=zh_CN.UTF-8"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment.join(' ').toStdString());
    QProcessEnvironment environment;
    // The entry is split at its first equals sign: the name before it, everything after it as the
    // value. "LC_ALL=" thus becomes a variable that is present but empty, which one of the cases
    // needs.
    for (const QString& entry : c.environment) environment.insert(entry.section('=', 0, 0), entry.section('=', 1));
    EXPECT_EQ(office::chineseMenusEnvironment(environment), c.changes);
  }
}

TEST_F(WordRunTest, TheTemplateIsLookedForInTheProgramFolder) {
  ondrevel::testing::ScopedProgramFolder programFolder(folder.path() + "/");
  EXPECT_EQ(printTemplatePath(), folder.path() + "/dot/Ondrevel.dot");
}

// ---------------------------------------------------------------------------
// The office backend where no office is reachable: every wait is bounded.

QString uniquePipe(const char* what) {
  // The process id keeps test processes running side by side off each other's pipes, and what
  // keeps apart the tests within one process.
  return QStringLiteral("ondrevel_test_%1_%2").arg(what).arg(::getpid());
}

// The window's word run reaches its office through the print plug-in, made for
// a visible office on the user's own profile that keeps running for the user
// (tests/print/test_print_window.cpp prints through it).
TEST(OfficeBackendTest, TheWindowsWordRunTalksToAVisibleOffice) {
  const WordRunOwner windows = createWordRun();
  FunctionWordRun& wordRun = *windows;
  const auto* office = dynamic_cast<const PluginOfficeBackend*>(wordRun.backend().get());
  ASSERT_NE(office, nullptr);
  EXPECT_FALSE(office->options().headless);
  EXPECT_TRUE(office->options().profileFolder.isEmpty());
  EXPECT_FALSE(office->options().endWithCaller);
  EXPECT_EQ(office->options().pipeName, QStringLiteral("ondrevel_office"));
  EXPECT_TRUE(office->options().officeProgram.isEmpty());
}

// No plug-in lies beside this test's executable: the print fails as when the
// office cannot start, the cause being the loader's, and the next print tries again.
TEST(OfficeBackendTest, WithoutThePrintPluginThePrintFailsAsWordNotStarting) {
  // The test rests on this condition: with a plug-in in place, the print below could load it and
  // go on to a real office.
  ASSERT_FALSE(QFileInfo::exists(QDir(QCoreApplication::applicationDirPath()).filePath(kPrintPluginFileName)));
  FakeMessages messages;
  QTemporaryDir folder;
  const QString templatePath = folder.path() + "/Ondrevel.dot";
  ASSERT_TRUE(ondrevel::testing::writeTextFile(templatePath, "template"));
  const WordRunOwner windows = createWordRun();
  FunctionWordRun& wordRun = *windows;
  printApplication(wordRun, sampleRecord(), templatePath);
  EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("LibreOffice Writer 启动失败。")});
  EXPECT_EQ(wordRun.WordApp(), nullptr);

  messages.clear();
  wordRun.setReportsCauses(true);
  // The second attempt on the same word run fails again with a message of its own, so the first
  // failure did not leave it silent or half open.
  EXPECT_EQ(wordRun.OpenTemplate(templatePath), -1);
  ASSERT_EQ(messages.shown.size(), 1u);
  const QString told = messages.shown.front().text;
  // Only the beginning is compared, because the loader's own text follows it and is not fixed.
  EXPECT_TRUE(told.startsWith(QStringLiteral("LibreOffice Writer 启动失败。出错信息[无法载入打印组件："))) << told.toStdString();
  EXPECT_TRUE(told.contains(kPrintPluginFileName)) << told.toStdString();
}

TEST(OfficeBackendTest, AnOfficeThatCannotStartIsToldAsWordNotStarting) {
  FakeMessages messages;
  QTemporaryDir folder;
  const QString templatePath = folder.path() + "/Ondrevel.dot";
  ASSERT_TRUE(ondrevel::testing::writeTextFile(templatePath, "template"));
  OfficeOptions options;
  options.pipeName = uniquePipe("absent");
  // Nothing listens on the unique pipe, so the attach fails, and the program named here does not
  // exist, so the start fails as well. Both ways of reaching an office are closed without touching
  // an installed one.
  options.officeProgram = folder.path() + "/no-such-soffice";
  auto backend = std::make_shared<OfficeBackend>(options);
  FunctionWordRun wordRun(backend, tellPrintFailure);
  EXPECT_EQ(wordRun.OpenTemplate(templatePath), -1);
  EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("LibreOffice Writer 启动失败。")});
  EXPECT_EQ(backend->launchedProcessId(), 0);
}

// An office built without windows would hold the shown document on no screen:
// the window's print says so instead of seeming to do nothing. A private
// headless office (the PDF print) needs no window and is started as before.
TEST(OfficeBackendTest, AnOfficeWithoutWindowsIsNotStartedToShowTheDocument) {
  QTemporaryDir folder;
  const QString program = folder.path() + "/soffice";
  ASSERT_TRUE(ondrevel::testing::writeTextFile(program, "#!/bin/sh\nexit 3\n"));
  // The owner needs read permission as well as execute, because the shell named in the script's
  // first line has to open the file to run it.
  QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  ASSERT_TRUE(ondrevel::testing::writeTextFile(folder.path() + "/libmergedlo.so", ""));
  // Tries one start and returns whether the program was launched, together with the error's text.
  // Both returns must have the same pair type, as the lambda's return type is deduced.
  const auto started = [&](bool headless) {
    OfficeOptions options;
    options.pipeName = uniquePipe("nogui");
    options.officeProgram = program;
    options.headless = headless;
    OfficeBackend backend(options);
    try {
      backend.createObject("Word.Application");
    } catch (const AutomationError& error) {
      // The script ends at once with status 3, so its process id may already be gone when it is
      // asked for. The status in the error's text is then the proof that it ran.
      return std::make_pair(backend.launchedProcessId() != 0 || error.message().contains("状态 3"), error.message());
    }
    return std::make_pair(true, QString());
  };
  auto [launched, told] = started(false);
  EXPECT_FALSE(launched) << told.toStdString();
  EXPECT_TRUE(told.contains(QStringLiteral("libreoffice-writer"))) << told.toStdString();
  std::tie(launched, told) = started(true);
  EXPECT_TRUE(launched) << told.toStdString();
  // With a window system beside it, the office is started to show the document.
  ASSERT_TRUE(ondrevel::testing::writeTextFile(folder.path() + "/libvclplug_genlo.so", ""));
  std::tie(launched, told) = started(false);
  EXPECT_TRUE(launched) << told.toStdString();
}

TEST(OfficeBackendTest, AStartedOfficeThatNeverListensIsGivenUpWithinTheBound) {
  QTemporaryDir folder;
  const QString program = folder.path() + "/silent-office";
  // With exec the shell turns into the sleep, so the launched process is the sleeping one. It
  // outlives the start limit of 1500 ms and opens no pipe.
  ASSERT_TRUE(ondrevel::testing::writeTextFile(program, "#!/bin/sh\nexec sleep 60\n"));
  QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  OfficeOptions options;
  options.pipeName = uniquePipe("silent");
  options.officeProgram = program;
  options.startTimeoutMs = 1500;
  OfficeBackend backend(options);
  QElapsedTimer timer;
  timer.start();
  try {
    backend.createObject("Word.Application");
    FAIL() << "started";
  } catch (const AutomationError& error) {
    EXPECT_TRUE(error.message().contains(QStringLiteral("没有启动"))) << error.message().toStdString();
  }
  EXPECT_LT(timer.elapsed(), 10000);
  // The id is read before stopLaunchedOffice, which resets it to 0; giving up on the start has not
  // cleared it.
  const qint64 pid = backend.launchedProcessId();
  ASSERT_GT(pid, 0);
  backend.stopLaunchedOffice();
  EXPECT_EQ(backend.launchedProcessId(), 0);
  // Signal 0 sends nothing and just asks whether the process exists. An ended process that nobody
  // has waited for still counts as existing, so it must have been reaped too.
  EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0);  // gone with its group
}

TEST(OfficeBackendTest, AnOfficeThatNeverAnswersCannotHangTheCaller) {
  // Something listens on the office's pipe but never answers a call: the
  // connection is taken into the listen queue and left there.
  const QString pipe = uniquePipe("mute");
  const QByteArray socketPath = QStringLiteral("/tmp/OSL_PIPE_%1_%2").arg(::getuid()).arg(pipe).toLocal8Bit();
  const int mute = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(mute, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  qstrncpy(address.sun_path, socketPath.constData(), sizeof address.sun_path);
  ::unlink(socketPath.constData());
  ASSERT_EQ(::bind(mute, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The kernel completes a connection to a listening socket without an accept, so the client
  // connects at once and then waits for an answer. That tests the limit on calls, not a refused
  // connection.
  ASSERT_EQ(::listen(mute, 4), 0);
  // The guard is declared before the backend and so runs after the backend is destroyed, keeping
  // the socket open for as long as the backend may use it. It also runs when a later check leaves
  // the test early.
  const auto closeMute = qScopeGuard([&] {
    ::close(mute);
    ::unlink(socketPath.constData());
  });

  OfficeOptions options;
  options.pipeName = pipe;
  options.callTimeoutMs = 1000;
  OfficeBackend backend(options);
  QElapsedTimer timer;
  timer.start();
  try {
    // Attaching does not start an office, so the wait measured here is the call limit of 1000 ms,
    // with room up to 5000 ms for a slow machine.
    backend.getActiveObject("Word.Application");
    FAIL() << "attached";
  } catch (const AutomationError& error) {
    EXPECT_TRUE(error.message().contains(QStringLiteral("没有响应"))) << error.message().toStdString();
  }
  EXPECT_LT(timer.elapsed(), 5000);
}

TEST(OfficeBackendTest, PipeNamesThatWouldChangeTheConnectionAreRefused) {
  // In a UNO connection string a semicolon ends a part and a comma separates parameters, so
  // "a;urp;x" would supply its own protocol and "a,host=b" an extra parameter. An empty name and
  // one outside ASCII are refused as well.
  for (const QString& name : {QStringLiteral("a;urp;x"), QStringLiteral("a,host=b"), QString(), QStringLiteral("名")}) {
    OfficeOptions options;
    options.pipeName = name;
    // This program exists and can be run, so a refusal by createObject cannot be blamed on a
    // missing office.
    options.officeProgram = "/bin/true";
    OfficeBackend backend(options);
    EXPECT_THROW(backend.getActiveObject("Word.Application"), AutomationError) << name.toStdString();
    EXPECT_THROW(backend.createObject("Word.Application"), AutomationError) << name.toStdString();
    EXPECT_EQ(backend.launchedProcessId(), 0);
  }
}

}  // namespace
