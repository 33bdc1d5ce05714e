// The search statement against a real local file and a real PostgreSQL server:
// what each condition lets through.
#include <gtest/gtest.h>

#include <QSqlQuery>

#include "db/RegisterStore.h"
#include "db/SearchStatement.h"
#include "platform/Errors.h"
#include "tests/db/DbTestSupport.h"

using namespace ondrevel;
using namespace ondrevel::testing;

namespace {

// The stored applications, in key order (row n gets the n-th key).
struct Row {
  const char* serialNumber;
  QDate registerDate;
  const char* entrustEntName;
  const char* acceptEntName;
  const char* drugName;
  const char* entrustType;
  const char* drugWH;
  const char* drugJX;
};
// Rows come in near pairs, so a wrong match shows up in a result. "100%" (row 2) stands beside
// "1000" (row 3), and "丁_" beside "丁x", which an unescaped % or _ would match as well. The kind in
// rows 2 and 4 begins with the whole kind of rows 1 and 3, and row 5 has a lower-case h. Changing
// a value or the order here changes the expected lists below.
const Row kRows[] = {
    {"WT040001", QDate(2004, 3, 1), "甲制药有限公司", "乙药业", "阿莫西林胶囊", "药品委托生产", "国药准字H001", "胶囊剂"},
    {"WT04001", QDate(2004, 3, 5), "丙100%纯药厂", "丁_药业", "维C片", "药品委托生产延期", "国药准字Z002", "片剂"},
    {"WT040010", QDate(2004, 3, 10), "丙1000纯药厂", "丁x药业", "板蓝根颗粒", "药品委托生产", "国药准字H003", "颗粒剂[a]"},
    {"WT040011", QDate(2004, 4, 1), "戊!药厂", "己药业", "50%葡萄糖", "药品委托生产延期", "国药准字B004", "注射剂"},
    {"WT050001", QDate(2005, 1, 1), "庚药厂", "辛药业", "阿司匹林", "其他", "国药准字h005", "a剂"},
};

struct Case {
  const char* name;
  // Gets the keys as an argument because the store hands them out during SetUp, after which a case
  // can turn row numbers into key bounds.
  std::function<void(SearchConditions&, const std::vector<int>& keys)> set;
  std::vector<int> expected;  // row numbers (1-based) in order
};

// Fills a database of the engine under test with kRows before each test. keys[n - 1] is the key
// the store gave row n, which lets cases speak of row numbers and run() translate back to them.
class SearchStatementTest : public ::testing::TestWithParam<DbEngine> {
 protected:
  void SetUp() override {
    QString skip;
    m_db = TestDatabase::create(GetParam(), &skip);
    // No database means the engine can't be tested here. The skip leaves SetUp at once, and the
    // test body doesn't run.
    if (!m_db) GTEST_SKIP() << skip.toStdString();
    RegisterStore store(m_db->db());
    for (const Row& row : kRows) {
      ApplicationRecord record = sampleApplication(QStringLiteral("样"));
      record.setText(FieldId::SerialNumber, QString::fromUtf8(row.serialNumber));
      record.setDate(FieldId::RegisterDate, row.registerDate);
      record.setText(FieldId::EntrustEntName, QString::fromUtf8(row.entrustEntName));
      record.setText(FieldId::AcceptEntName, QString::fromUtf8(row.acceptEntName));
      record.setText(FieldId::DrugName, QString::fromUtf8(row.drugName));
      record.setText(FieldId::EntrustType, QString::fromUtf8(row.entrustType));
      record.setText(FieldId::DrugWH, QString::fromUtf8(row.drugWH));
      record.setText(FieldId::DrugJX, QString::fromUtf8(row.drugJX));
      const SaveOutcome outcome = store.saveNew(record);
      // A failed save ends SetUp and the test, so keys never has a gap that would shift the later
      // row numbers.
      ASSERT_EQ(outcome.status, SaveOutcome::Status::Saved) << outcome.error.toStdString();
      keys.push_back(outcome.serialNo);
    }
  }

  // The row numbers the statement lists, in its order.
  std::vector<int> run(const SearchConditions& conditions) {
    const BoundStatement statement = buildSearchStatement(conditions, GetParam());
    QSqlQuery query(m_db->db().connection());
    statement.prepareOn(query);
    m_db->db().exec(query);
    std::vector<int> rows;
    while (query.next()) {
      const int key = query.value(0).toInt();
      // Column 0 must be the key. One that isn't in keys gives end() and so row 6 with five rows
      // stored, a number that no case expects.
      rows.push_back(static_cast<int>(std::find(keys.begin(), keys.end(), key) - keys.begin()) + 1);
    }
    return rows;
  }

  std::unique_ptr<TestDatabase> m_db;
  std::vector<int> keys;
};

TEST_P(SearchStatementTest, EachConditionListsWhatItShould) {
  // key(n) counts from 1 and returns a function that is applied to the keys later: key(3)(k) is
  // k[2] as decimal text.
  const auto key = [](int n) { return [n](const std::vector<int>& keys) { return QString::number(keys[n - 1]); }; };
  const std::vector<Case> cases = {
      {"no condition lists everything by key", [](auto&, auto&) {}, {1, 2, 3, 4, 5}},
      {"only the upper key", [&](SearchConditions& c, auto& k) { c.endSerialNo = key(3)(k); }, {1, 2, 3}},
      {"only the lower key", [&](SearchConditions& c, auto& k) { c.begSerialNo = key(3)(k); }, {3, 4, 5}},
      {"both keys, with blanks around", [&](SearchConditions& c, auto& k) {
         // The blanks must neither cause a refusal nor change the bound: rows 2 to 4 are still
         // listed.
         c.begSerialNo = u' ' + key(2)(k) + u' ';
         c.endSerialNo = key(4)(k);
       }, {2, 3, 4}},
      {"keys the wrong way round", [&](SearchConditions& c, auto& k) {
         // Reversed bounds aren't swapped. No key is both at least the fourth and at most the
         // second, so the list is empty and nothing is thrown.
         c.begSerialNo = key(4)(k);
         c.endSerialNo = key(2)(k);
       }, {}},
      {"key bound beyond the integers", [](SearchConditions& c, auto&) { c.endSerialNo = QStringLiteral("99999999999"); }, {1, 2, 3, 4, 5}},
      {"acceptance numbers compare as texts", [](SearchConditions& c, auto&) {
         // Row 2, "WT04001", tells texts from numbers. As text it follows "WT040001", since its
         // seventh character is 1 and not 0, and it precedes "WT040010" as its prefix. As a
         // number, 4001 would fall below 40001 and drop out.
         c.begSerialNumber = QStringLiteral("WT040001");
         c.endSerialNumber = QStringLiteral("WT040010");
       }, {1, 2, 3}},
      {"only the upper acceptance number", [](SearchConditions& c, auto&) { c.endSerialNumber = QStringLiteral("WT04001"); }, {1, 2}},
      {"only the lower acceptance number", [](SearchConditions& c, auto&) { c.begSerialNumber = QStringLiteral("WT040011"); }, {4, 5}},
      {"date range, both ends inclusive", [](SearchConditions& c, auto&) {
         // The date bounds count only once this flag is cleared. Rows 2 and 3 lie exactly on the
         // two bounds, so an exclusive comparison at either end would lose one.
         c.noDateCondition = false;
         c.begDate = QDate(2004, 3, 5);
         c.endDate = QDate(2004, 3, 10);
       }, {2, 3}},
      {"one-day range", [](SearchConditions& c, auto&) {
         c.noDateCondition = false;
         c.begDate = c.endDate = QDate(2005, 1, 1);
       }, {5}},
      {"date range backwards gives nothing", [](SearchConditions& c, auto&) {
         c.noDateCondition = false;
         c.begDate = QDate(2004, 3, 10);
         c.endDate = QDate(2004, 3, 5);
       }, {}},
      {"dates ignored while switched off", [](SearchConditions& c, auto&) {
         // The flag keeps its default here. The range is backwards on purpose: if it were applied,
         // the list would be empty instead of complete.
         c.begDate = QDate(2004, 3, 10);
         c.endDate = QDate(2004, 3, 5);
       }, {1, 2, 3, 4, 5}},
      {"the empty application kind is no condition", [](SearchConditions& c, auto&) { c.entrustType = QString(); }, {1, 2, 3, 4, 5}},
      {"application kind matches exactly", [](SearchConditions& c, auto&) { c.entrustType = kEntrustTypeContract; }, {1, 3}},
      {"entrusting enterprise anywhere in the name", [](SearchConditions& c, auto&) { c.entrustEntName = QStringLiteral(" 制药 "); }, {1}},
      {"a pasted percent sign is itself", [](SearchConditions& c, auto&) { c.entrustEntName = QStringLiteral("100%"); }, {2}},
      {"a lone percent sign is itself", [](SearchConditions& c, auto&) { c.drugName = QStringLiteral("%"); }, {4}},
      {"a pasted underscore is itself", [](SearchConditions& c, auto&) { c.acceptEntName = QStringLiteral("丁_"); }, {2}},
      {"the escape character is itself", [](SearchConditions& c, auto&) { c.entrustEntName = QStringLiteral("!"); }, {4}},
      {"brackets are themselves", [](SearchConditions& c, auto&) { c.drugJX = QStringLiteral("[a]"); }, {3}},
      {"letter case does not matter", [](SearchConditions& c, auto&) { c.drugWH = QStringLiteral("h00"); }, {1, 3, 5}},
      {"every condition at once", [&](SearchConditions& c, auto& k) {
         // The conditions must be joined with "and". Rows 2 and 3 both pass the dates, keys,
         // acceptance numbers and the two enterprise names; the drug name then leaves row 3 alone.
         c.noDateCondition = false;
         c.begDate = QDate(2004, 1, 1);
         c.endDate = QDate(2004, 12, 31);
         c.begSerialNo = key(1)(k);
         c.endSerialNo = key(4)(k);
         c.begSerialNumber = QStringLiteral("WT04");
         // As text, "WT05" sorts before "WT050001", so this upper bound shuts out row 5 as well.
         c.endSerialNumber = QStringLiteral("WT05");
         c.entrustEntName = QStringLiteral("丙");
         c.acceptEntName = QStringLiteral("丁");
         c.drugName = QStringLiteral("板蓝根");
         c.entrustType = kEntrustTypeContract;
         c.drugWH = QStringLiteral("H003");
         c.drugJX = QStringLiteral("颗粒");
       }, {3}},
  };
  for (const Case& c : cases) {
    // Fresh conditions for each case, so nothing set by one carries over into the next.
    SearchConditions conditions;
    c.set(conditions, keys);
    // Comparing the vectors checks the order as well as the rows. A mismatch is reported under the
    // case's name and the loop goes on.
    EXPECT_EQ(run(conditions), c.expected) << c.name;
  }
}

TEST_P(SearchStatementTest, AKeyBoundThatIsNoWholeNumberIsRefused) {
  // Trailing letters, a sign without digits and a fraction are refused, unlike the oversized but
  // whole 99999999999 above, which is accepted as a bound.
  for (const char* text : {"12a", "-", "1.5"}) {
    SearchConditions conditions;
    conditions.begSerialNo = QString::fromLatin1(text);
    // The exception comes from building the statement, before any query is prepared.
    EXPECT_THROW(buildSearchStatement(conditions, GetParam()), OndrevelError) << text;
  }
}

// Runs each TEST_P once per engine. The generator names the instances, and GoogleTest requires
// such names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Engines, SearchStatementTest, ::testing::Values(DbEngine::Sqlite, DbEngine::PostgreSql),
                         [](const auto& info) { return engineTestName(info.param).toStdString(); });

TEST(SearchStatement, OnlyTheTwoAddedWildcardsAreWildcards) {
  // "!" is the escape character: it goes before %, _ and itself, so "c!d" becomes "c!!d". Only the
  // outer two % stay wildcards.
  EXPECT_EQ(containsPattern(QStringLiteral("a%b_c!d[e]"), DbEngine::Sqlite), QStringLiteral("%a!%b!_c!!d[e]%"));
  // In SQL Server's LIKE a "[" opens a character set, so it is escaped too. The "]" needs nothing
  // once its opening bracket is literal.
  EXPECT_EQ(containsPattern(QStringLiteral("a%b_c!d[e]"), DbEngine::SqlServer), QStringLiteral("%a!%b!_c!!d![e]%"));
}

TEST(SearchStatement, ValuesAreBoundNeverPastedIntoTheText) {
  SearchConditions conditions;
  conditions.noDateCondition = false;
  conditions.begDate = QDate(2004, 1, 1);
  conditions.endDate = QDate(2004, 2, 1);
  // The quote would end a string literal if the value were pasted into the SQL text.
  conditions.drugName = QStringLiteral("x' or '1'='1");
  conditions.begSerialNumber = QStringLiteral("WT'--");
  conditions.entrustType = kEntrustTypeExtension;
  const BoundStatement statement = buildSearchStatement(conditions, DbEngine::Sqlite);
  EXPECT_FALSE(statement.text.contains(QStringLiteral("x'"))) << statement.text.toStdString();
  EXPECT_FALSE(statement.text.contains(QStringLiteral("WT")));
  EXPECT_FALSE(statement.text.contains(kEntrustTypeExtension));
  // The bound value carries the added % signs and keeps its quotes undoubled, since a bound value
  // isn't parsed as SQL.
  EXPECT_EQ(statement.value(QStringLiteral(":DrugName")).toString(), QStringLiteral("%x' or '1'='1%"));
  // A range bound is compared and not matched as a pattern, so it gets no wildcards.
  EXPECT_EQ(statement.value(QStringLiteral(":BegSerialNumber")).toString(), QStringLiteral("WT'--"));
  // run() relies on this order: the key comes first, which is why the expected lists ascend by row
  // number.
  EXPECT_TRUE(statement.text.endsWith(QStringLiteral("\n order by SerialNo,SerialNumber")));
}

}  // namespace
