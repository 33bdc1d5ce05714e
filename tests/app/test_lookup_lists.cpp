// The lookup lists on a real local database made the way the program makes it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QSqlQuery>
#include <QVariant>

#include "app/LookupLists.h"
#include "controls/Comboboxex.h"
#include "db/Database.h"
#include "platform/Errors.h"
#include "tests/app/MainTestSupport.h"

using namespace ondrevel;
using namespace ondrevel::testing;

namespace {

// Reads the items through the box's public interface, in display order, so two boxes can be
// compared as plain lists.
QStringList itemsOf(const QComboBox& box) {
  QStringList items;
  for (int i = 0; i < box.count(); ++i) items << box.itemText(i);
  return items;
}

}  // namespace

class LookupListTest : public ::testing::Test {
 protected:
  void exec(const QString& statement) { environment.data().Connection().exec(statement); }
  // Replaces the rows of one directory category: (value or NULL, OrderId).
  void setDirectory(const QString& style, const std::vector<std::pair<QVariant, int>>& rows) {
    // The old rows go first, so afterwards the category holds just `rows`. The value is bound to
    // both EName and CName, which makes the outcome the same whichever of the two columns a list
    // reads. An invalid QVariant is stored as NULL.
    QSqlQuery query(environment.data().Connection().connection());
    query.prepare(QStringLiteral("delete from EngDirectory where EngStyle = :style"));
    query.bindValue(QStringLiteral(":style"), style);
    environment.data().Connection().exec(query);
    for (const auto& [value, order] : rows) {
      query.prepare(QStringLiteral(
          "insert into EngDirectory (EngStyle, EName, CName, OrderId) values (:style, :name, :name, :order)"));
      query.bindValue(QStringLiteral(":style"), style);
      query.bindValue(QStringLiteral(":name"), value);
      query.bindValue(QStringLiteral(":order"), order);
      environment.data().Connection().exec(query);
    }
  }

  FakeMessages messages;
  ProgramEnvironment environment;
  TComboBoxEx box;
};

TEST_F(LookupListTest, KindIsMatchedWithoutRegardToCaseButNotTrimmed) {
  LoadLookupList(&box, QStringLiteral("Duty"));
  const QStringList duty = itemsOf(box);
  ASSERT_FALSE(duty.isEmpty());
  EXPECT_EQ(duty.first(), QStringLiteral("药学"));

  for (const char* kind : {"duty", "DUTY", "dUtY"}) {
    SCOPED_TRACE(kind);
    TComboBoxEx other;
    LoadLookupList(&other, QString::fromLatin1(kind));
    EXPECT_EQ(itemsOf(other), duty);
  }
  // Blanks around a kind, a shortened or lengthened kind, and the name of a table that is no kind
  // are all refused. The item put in beforehand shows that a refused call leaves the box's
  // contents alone.
  for (const char* kind : {" Duty", "Duty ", "Duty\t", "", "Dut", "Duties", "Register"}) {
    SCOPED_TRACE(kind);
    TComboBoxEx other;
    other.addItem(QStringLiteral("原有"));
    EXPECT_THROW(LoadLookupList(&other, QString::fromLatin1(kind)), OndrevelError);
    EXPECT_EQ(itemsOf(other), QStringList({QStringLiteral("原有")}));
  }
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(LookupListTest, EveryKindReadsItsOwnColumnInItsOwnOrder) {
  struct Case {
    const char* kind;
    const char* first;
    int count;
  };
  // A count of -1 means that the number of entries is not fixed here: the list must then only be
  // non-empty and start with `first`.
  const Case cases[] = {
      {"Province", "北京市", 34},      {"ShortProvince", "京", 34},
      {"EntStyle", "原料药生产企业", -1}, {"JiXing", "片剂", -1},
      {"GuiGe", "5mg", -1},            {"Economy", "国有企业", -1},
      {"Country", "中国", -1},          {"Level", "博士研究生", -1},
      {"BuildKind", "新建", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TComboBoxEx other;
    LoadLookupList(&other, QString::fromLatin1(c.kind));
    ASSERT_GT(other.count(), 0);
    EXPECT_EQ(other.itemText(0), QString::fromUtf8(c.first));
    if (c.count > 0) {
      EXPECT_EQ(other.count(), c.count);
    }
  }
}

TEST_F(LookupListTest, EntriesAreTrimmedEmptyOnesSkippedDuplicatesKeptInDatabaseOrder) {
  // The rows are deliberately not in OrderId order. Sorted, they run 乙 (1), 甲 (2), the empty one
  // (3), the blank one (4), NULL (5), 甲 (6), 丙 (7), a b (8). Numbers 3 to 5 drop out and the other
  // five stay, the second 甲 included, although it equals the first once trimmed.
  setDirectory(QStringLiteral("Level"), {{QStringLiteral(" 甲 "), 2},
                                         {QStringLiteral(""), 3},
                                         {QStringLiteral("   "), 4},
                                         {QVariant(), 5},
                                         {QStringLiteral("乙"), 1},
                                         {QStringLiteral("甲"), 6},
                                         {QStringLiteral("\t丙\r\n"), 7},
                                         {QStringLiteral("a b"), 8}});
  LoadLookupList(&box, QStringLiteral("Level"));
  const QStringList once = {QStringLiteral("乙"), QStringLiteral("甲"), QStringLiteral("甲"), QStringLiteral("丙"),
                            QStringLiteral("a b")};
  EXPECT_EQ(itemsOf(box), once);

  // Every call appends.
  LoadLookupList(&box, QStringLiteral("level"));
  // The second call adds the same five entries behind the first five, ten in all. A caller that
  // wants a fresh list has to clear the box itself.
  EXPECT_EQ(itemsOf(box), once + once);
}

// Loading may add items but must not choose one or change what the user typed. A plain QComboBox
// selects its first item when items are inserted while it is empty, so the cases with index -1
// fail if the loader does not guard against that.
TEST_F(LookupListTest, TheBoxKeepsItsItemsTextAndSelection) {
  struct Case {
    const char* what;
    bool editable;
    QStringList items;
    int index;
    QString text;
  };
  const Case cases[] = {
      {"empty editable box", true, {}, -1, QString()},
      {"editable box with typed text", true, {}, -1, QStringLiteral("手填")},
      {"editable box with a chosen item", true, {QStringLiteral("原有")}, 0, QStringLiteral("原有")},
      {"empty drop-down list", false, {}, -1, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TComboBoxEx other;
    other.setEditable(c.editable);
    other.addItems(c.items);
    // The index is set before the text, because choosing an index on an editable box replaces the
    // text in its edit line.
    other.setCurrentIndex(c.index);
    if (c.editable) other.setEditText(c.text);
    LoadLookupList(&other, QStringLiteral("Province"));
    // Province has 34 entries: a box that was empty ends with 34, the one holding 原有 with 35, and
    // 原有 stays in front.
    EXPECT_EQ(other.count(), c.items.size() + 34);
    EXPECT_EQ(itemsOf(other).mid(0, c.items.size()), c.items);
    EXPECT_EQ(other.currentIndex(), c.index);
    EXPECT_EQ(other.currentText(), c.text);
  }
}

TEST_F(LookupListTest, EmptyTablesGiveEmptyListsWithoutAnyMessage) {
  exec(QStringLiteral("delete from Province"));
  exec(QStringLiteral("delete from InspScopeBm"));
  LoadLookupList(&box, QStringLiteral("Province"));
  LoadLookupList(&box, QStringLiteral("JiXing"));
  EXPECT_EQ(box.count(), 0);
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(LookupListTest, ADatabaseFailureGoesToTheCallerAndTheSharedQueryIsLeftClosed) {
  // A successful load first, so that the box holds entries whose number can be compared after the
  // failing one.
  LoadLookupList(&box, QStringLiteral("GuiGe"));
  EXPECT_FALSE(dm->Query().isActive());
  const int before = box.count();

  // With its table gone, the statement behind JiXing fails in the database itself, unlike an
  // unknown kind, which names no list.
  exec(QStringLiteral("drop table InspScopeBm"));
  try {
    LoadLookupList(&box, QStringLiteral("JiXing"));
    ADD_FAILURE() << "no failure";
  } catch (const OndrevelError& error) {
    EXPECT_TRUE(error.message().contains(QStringLiteral("InspScopeBm"))) << error.message().toStdString();
  }
  // No entry was added before the failure, the shared query is closed as after a success, and
  // telling the user is left to the caller.
  EXPECT_EQ(box.count(), before);
  EXPECT_FALSE(dm->Query().isActive());
  EXPECT_TRUE(messages.shown.empty());
}
