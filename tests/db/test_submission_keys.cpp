// The keys by which an import knows an application again, on the local file and
// on PostgreSQL: kept by every Save and gone with the row, found through the
// table's indexes, compared as the other-enterprise rule compares names, never
// naming a row whose values no longer match, and given to the rows of a database
// made before them.
#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <atomic>
#include <thread>

#include "db/RegisterStore.h"
#include "db/RegisterVersioning.h"
#include "db/SchemaUpgrade.h"
#include "db/SubmissionKeys.h"
#include "platform/Errors.h"
#include "tests/db/DbTestSupport.h"

using namespace ondrevel;
using namespace ondrevel::testing;

namespace {

// The values a test case varies. They are plain UTF-8 literals, which application() decodes with
// fromUtf8.
struct Subject {
  const char* number;
  const char* approval;
  const char* entrusting;
  const char* entrusted;
};

// Starts from sampleApplication(tag) and then overwrites the four fields. Two records built from
// one Subject with different tags therefore agree in all four, which lets a loop save many
// applications that share both keys.
ApplicationRecord application(const Subject& s, const QString& tag = QStringLiteral("甲")) {
  ApplicationRecord record = sampleApplication(tag);
  record.setText(FieldId::SerialNumber, QString::fromUtf8(s.number));
  record.setText(FieldId::DrugWH, QString::fromUtf8(s.approval));
  record.setText(FieldId::EntrustEntName, QString::fromUtf8(s.entrusting));
  record.setText(FieldId::AcceptEntName, QString::fromUtf8(s.entrusted));
  return record;
}

// The baseline most tests save first. The cases below change one or more of its values and expect
// the match to hold or to drop accordingly.
const Subject kSaved = {"苏WT040123", "国药准字H32020001", "江苏恒远药业有限公司", "上海华东制药厂"};

// Runs against one engine at a time, with a database of its own per test. The store writes the
// rows and the keys object looks them up, both over the same Database.
class SubmissionKeysTest : public ::testing::TestWithParam<DbEngine> {
 protected:
  void SetUp() override {
    QString skip;
    m_db = TestDatabase::create(GetParam(), &skip);
    // GTEST_SKIP returns from SetUp, so store and keys stay null here. The test body does not run
    // after a skip.
    if (!m_db) GTEST_SKIP() << skip.toStdString();
    store = std::make_unique<RegisterStore>(m_db->db());
    keys = std::make_unique<SubmissionKeys>(m_db->db());
  }

  // Uses EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and need
  // a void function.
  int save(const ApplicationRecord& record) {
    const SaveOutcome outcome = store->saveNew(record);
    EXPECT_EQ(outcome.status, SaveOutcome::Status::Saved) << outcome.error.toStdString();
    return outcome.serialNo;
  }

  // Keeps the order that earlier() returns, so the tests that compare whole lists also check that
  // the oldest key comes first.
  QList<int> earlierKeys(const ApplicationRecord& record) {
    QList<int> found;
    for (const EarlierSubmission& e : keys->earlier(record)) found << e.serialNo;
    return found;
  }

  // Goes round the RegisterStore, so a test can change rows or tables as another program would.
  void sql(const QString& statement) { m_db->db().exec(statement); }

  // Counts the key rows themselves, over the fixture's own connection. An empty look-up alone
  // could not tell a removed key from one that is left behind but no longer matches.
  int keyRows() {
    QSqlQuery query(m_db->db().connection());
    query.setForwardOnly(true);
    m_db->db().prepare(query, QStringLiteral("select count(*) from SubmissionKey"));
    m_db->db().exec(query);
    m_db->db().next(query);
    return query.value(0).toInt();
  }

  // How the engine runs a statement, its parameters given as literals.
  QString plan(QString statement) {
    // The plan is asked for without binding anything, so both placeholders have to be gone from
    // the text. The parameter is a by-value copy, which leaves the caller's statement as it was.
    statement.replace(QStringLiteral(":Number"), QStringLiteral("'0123456789abcdef0123456789abcdef'"))
        .replace(QStringLiteral(":Subject"), QStringLiteral("'fedcba9876543210fedcba9876543210'"));
    return m_db->queryPlan(statement);
  }

  // Declared first and so destroyed last: store and keys are built on its db() and have to go
  // before it.
  std::unique_ptr<TestDatabase> m_db;
  std::unique_ptr<RegisterStore> store;
  std::unique_ptr<SubmissionKeys> keys;
};

// One row is saved and each case is looked up against it. The number alone is enough for a match,
// and so are the approval number and both parties together. The corrected application has number
// 苏WT040999 but the same medicine and parties, so it gives {saved, false, true}.
TEST_P(SubmissionKeysTest, AnApplicationIsKnownByItsNumberOrItsMedicineAndPartiesAsNamesCompare) {
  const int saved = save(application(kSaved));
  const struct {
    const char* what;
    Subject incoming;
    bool sameNumber;
    bool sameSubject;
  } cases[] = {
      {"the same application again", kSaved, true, true},
      {"a corrected one: another number", {"苏WT040999", "国药准字H32020001", "江苏恒远药业有限公司", "上海华东制药厂"},
       false, true},
      {"blanks, letter case and full-width forms aside",
       {" 苏ＷＴ040123 ", "国药准字ｈ3202 0001", "江苏 恒远药业有限公司", "上海华东制药厂　"}, true, true},
      {"the same number, everything else another's", {"苏WT040123", "国药准字Z11111111", "别的公司", "又一家"}, true,
       false},
      {"another entrusted party", {"", "国药准字H32020001", "江苏恒远药业有限公司", "上海另一家药厂"}, false, false},
      {"another medicine", {"", "国药准字H32020002", "江苏恒远药业有限公司", "上海华东制药厂"}, false, false},
      {"no approval number: the parties alone say nothing", {"", "", "江苏恒远药业有限公司", "上海华东制药厂"}, false,
       false},
      {"nothing to go by", {"", "", "", ""}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QList<EarlierSubmission> found = keys->earlier(application(c.incoming));
    // When neither key matches, the row is left out altogether, not returned with both flags
    // false.
    if (!c.sameNumber && !c.sameSubject) {
      EXPECT_TRUE(found.isEmpty());
      continue;
    }
    // One row is named once even if it is found by both keys, as it is for kSaved itself.
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0], (EarlierSubmission{saved, c.sameNumber, c.sameSubject}));
  }
}

// Follows the keys through the life of a row: first Save, Save over it, removal by the store and
// removal by plain SQL.
TEST_P(SubmissionKeysTest, EverySaveKeepsTheKeysAndADeleteTakesThem) {
  const int first = save(application(kSaved));
  // Only the number differs from kSaved, so a look-up for kSaved finds this row by medicine and
  // parties and the first row by both keys.
  const int second = save(application({"苏WT040124", "国药准字H32020001", "江苏恒远药业有限公司", "上海华东制药厂"}));
  EXPECT_EQ(earlierKeys(application(kSaved)), (QList<int>{first, second}));
  EXPECT_EQ(keyRows(), 2);

  // The window's Save over the second: its new values are what is known of it.
  RowVersion version = 0;
  // Saving over a row takes the version that load() read, so the load has to come first.
  ASSERT_TRUE(store->load(second, &version));
  const Subject changed = {"苏WT040124", "国药准字H32029999", "江苏恒远药业有限公司", "上海华东制药厂"};
  // The new approval number breaks the only tie between the two rows, since their numbers differ
  // already. Each look-up below then finds just its own row.
  ASSERT_EQ(store->save(application(changed), QString::number(second), version).status, SaveOutcome::Status::Saved);
  EXPECT_EQ(earlierKeys(application(kSaved)), QList<int>{first});
  EXPECT_EQ(earlierKeys(application(changed)), QList<int>{second});

  // Deleted, by the store or by hand: nothing named, nothing left behind.
  ASSERT_TRUE(store->remove(first));
  EXPECT_TRUE(earlierKeys(application(kSaved)).isEmpty());
  // This delete does not pass through the store, so the count of 0 below shows that the key row
  // goes without the help of remove().
  sql(QStringLiteral("delete from Register where SerialNo = %1").arg(second));
  EXPECT_TRUE(earlierKeys(application(changed)).isEmpty());
  EXPECT_EQ(keyRows(), 0);
}

// Changes the row behind the store's back in three steps: values overwritten, a row inserted
// without keys, then a proper Save that makes the row known again.
TEST_P(SubmissionKeysTest, ARowChangedByAProgramThatKeepsNoKeysIsNeverNamedWrongly) {
  const int saved = save(application(kSaved));
  // Another program writes the row without its keys (an earlier version, a tool).
  sql(QStringLiteral("update Register set DrugWH = '国药准字H99999999', SerialNumber = 'X' where SerialNo = %1").arg(saved));
  // The update changed both the number and the approval number, so neither key of kSaved fits what
  // the row holds now.
  EXPECT_TRUE(earlierKeys(application(kSaved)).isEmpty());
  // A row it inserted has no keys at all: not found, and nothing fails.
  sql(QStringLiteral("insert into Register (EnterpriseName, SerialNumber) values ('旁人', '苏WT040123')"));
  // The inserted row has the very number being looked up and is still not found: the look-up goes
  // by the kept keys and does not search Register for equal values.
  EXPECT_TRUE(earlierKeys(application(kSaved)).isEmpty());
  // Saved again by this program, it is known by its values once more.
  RowVersion version = 0;
  // The version is read afresh because the row has been written since saveNew().
  ASSERT_TRUE(store->load(saved, &version));
  ASSERT_EQ(store->save(application(kSaved), QString::number(saved), version).status, SaveOutcome::Status::Saved);
  EXPECT_EQ(earlierKeys(application(kSaved)), QList<int>{saved});
}

// The limit is 20, as the text at the end shows, so 25 applications are saved. The tag differs
// each time while both keys stay the same.
TEST_P(SubmissionKeysTest, ManyEarlierOnesAreCountedAndTheLatestNamed) {
  QList<int> saved;
  for (int i = 0; i < SubmissionKeys::kMostNamed + 5; ++i) saved << save(application(kSaved, QString::number(i)));
  int found = 0;
  // The list is cut to the limit, while found receives the full count of 25.
  const QList<EarlierSubmission> latest = keys->earlier(application(kSaved), SubmissionKeys::kMostNamed, &found);
  EXPECT_EQ(found, saved.size());
  ASSERT_EQ(latest.size(), SubmissionKeys::kMostNamed);
  // Of the indexes 0 to 24 the latest 20 are 5 to 24, listed oldest first, so the front is
  // saved[5].
  EXPECT_EQ(latest.front().serialNo, saved[5]);
  EXPECT_EQ(latest.back().serialNo, saved.back());
  EXPECT_TRUE(earlierSubmissionsText(latest, found).endsWith(QStringLiteral("（共25份，只列出最近的20份）")));
}

TEST_P(SubmissionKeysTest, TheLookUpGoesThroughTheIndexesOnly) {
  save(application(kSaved));
  // Takes the statement from the class, so a change to its SQL is checked here without keeping a
  // copy in step.
  const QString earlier = plan(SubmissionKeys::earlierStatement());
  if (GetParam() == DbEngine::PostgreSql) {
    // PostgreSQL folds unquoted names to lower case, hence the comparison without regard to case.
    EXPECT_TRUE(earlier.contains(QStringLiteral("submissionkey_number"), Qt::CaseInsensitive)) << earlier.toStdString();
    EXPECT_TRUE(earlier.contains(QStringLiteral("submissionkey_subject"), Qt::CaseInsensitive)) << earlier.toStdString();
    EXPECT_FALSE(earlier.contains(QStringLiteral("Seq Scan"))) << earlier.toStdString();
  } else {
    // SQLite's plan prints a compared value as =? even when the statement holds a literal.
    EXPECT_TRUE(earlier.contains(QStringLiteral("INDEX SubmissionKey_Number (NumberKey=?)"))) << earlier.toStdString();
    EXPECT_TRUE(earlier.contains(QStringLiteral("INDEX SubmissionKey_Subject (SubjectKey=?)"))) << earlier.toStdString();
    // SQLite writes SCAN for a table or index read from end to end and SEARCH for a look-up by
    // key.
    EXPECT_FALSE(earlier.contains(QStringLiteral("SCAN "))) << earlier.toStdString();
  }
}

// Links carry over: a and b share the medicine and parties, b and c share the number, so all three
// form one group although a and c have nothing in common.
TEST_P(SubmissionKeysTest, GroupsLinkWhatSharesEitherKey) {
  const int a = save(application({"WT1", "国药准字H1", "甲公司", "乙公司"}));
  const int b = save(application({"WT2", "国药准字H1", "甲公司", "乙公司"}));  // a's medicine and parties
  const int c = save(application({"WT2", "国药准字H3", "丙公司", "丁公司"}));  // b's number
  const int d = save(application({"WT9", "国药准字H9", "戊公司", "己公司"}));  // alone
  const int e = save(application({"WT5", "国药准字H5", "庚公司", "辛公司"}));
  const int f = save(application({"ＷＴ５", "", "", ""}));                   // e's number, full width
  const QList<SubmissionGroup> groups = keys->groups();
  // d shares nothing with another row, and a row alone makes no group.
  ASSERT_EQ(groups.size(), 2);
  EXPECT_EQ(groups[0].serialNos, (QList<int>{a, b, c}));
  // The flags speak for the group as a whole: the number links only b and c, the medicine and
  // parties only a and b, and both flags are set.
  EXPECT_TRUE(groups[0].sameNumber);
  EXPECT_TRUE(groups[0].sameSubject);
  EXPECT_EQ(groups[1].serialNos, (QList<int>{e, f}));
  EXPECT_TRUE(groups[1].sameNumber);
  EXPECT_FALSE(groups[1].sameSubject);
  // Grouped among the applications counted only: without b, a and c share nothing.
  const QList<SubmissionGroup> withoutB = keys->groups([&](int key) { return key != b && key != d; });
  // The filter also drops d, which had no group anyway, so e and f are the only pair left.
  ASSERT_EQ(withoutB.size(), 1);
  EXPECT_EQ(withoutB[0].serialNos, (QList<int>{e, f}));
}

TEST_P(SubmissionKeysTest, ADatabaseFromBeforeTheKeysGetsThemForEverySavedApplication) {
  const int a = save(application(kSaved));
  const int b = save(application({"WT-B", "国药准字H32020001", "江苏恒远药业有限公司", "上海华东制药厂"}));
  const int c = save(application({"WT-C", "国药准字Z1", "别家", "又一家"}));
  // The tables as the version before left them: no keys.
  sql(QStringLiteral("DROP TABLE SubmissionKey"));
  // The recorded version goes back together with the table, so the database states the step just
  // before SubmissionKeys.
  recordSchemaVersionAs(m_db->db(), int(SchemaStep::SubmissionKeys) - 1);
  const std::unique_ptr<Database> nextProgram = m_db->openSecond();
  SubmissionKeys older(*nextProgram);
  EXPECT_FALSE(older.available());
  // Looking up in a database without the table gives an empty list, not an error, and does not add
  // the table.
  EXPECT_TRUE(older.earlier(application(kSaved)).isEmpty());

  // Its first write adds them, with the keys of the rows saved before.
  RegisterStore nextRun(*nextProgram);
  const int d = nextRun.saveNew(application({"WT-D", "国药准字Z1", "别家", "又一家"})).serialNo;
  ASSERT_GT(d, 0);
  SubmissionKeys now(*nextProgram);
  EXPECT_TRUE(now.available());
  // Three rows filled in by the upgrade and one written by the Save of d.
  EXPECT_EQ(keyRows(), 4);
  EXPECT_EQ(nextProgram->schema().recordedVersion(), kSchemaVersion);
  QList<int> found;
  for (const EarlierSubmission& e : now.earlier(application(kSaved))) found << e.serialNo;
  EXPECT_EQ(found, (QList<int>{a, b}));
  found.clear();
  // The empty number leaves only medicine and parties to match. c got its keys from the upgrade
  // and d from its own Save, so finding both shows that the two ways make equal keys.
  for (const EarlierSubmission& e : now.earlier(application({"", "国药准字Z1", "别家", "又一家"}))) found << e.serialNo;
  EXPECT_EQ(found, (QList<int>{c, d}));
}

// Three programs start the same upgrade on one database with 50 rows to fill in. Each has to end
// with the table available and none may fail.
TEST_P(SubmissionKeysTest, TwoProgramsAddingTheTableAtOnceEachGoOn) {
  for (int i = 0; i < 50; ++i) save(application(kSaved, QString::number(i)));
  sql(QStringLiteral("DROP TABLE SubmissionKey"));
  recordSchemaVersionAs(m_db->db(), int(SchemaStep::SubmissionKeys) - 1);
  // Three programs, each its own connection in a thread of its own.
  std::vector<std::thread> programs;
  std::atomic<int> upgraded{0};
  for (int i = 0; i < 3; ++i)
    programs.emplace_back([&] {
      // An exception that leaves a thread's function ends the whole process, so it is turned into
      // a test failure here.
      try {
        // Opened inside the thread, because Qt allows a database connection to be used only by the
        // thread that created it.
        const std::unique_ptr<Database> program = m_db->openSecond();
        program->schema().bringUpToDate(SchemaUse::Import);
        if (SubmissionKeys(*program).available()) ++upgraded;
      } catch (const std::exception& error) {
        ADD_FAILURE() << messageOf(error).toStdString();
      }
    });
  // Joined before the checks, so that the count is final and no thread outlives the locals it
  // captured by reference.
  for (std::thread& program : programs) program.join();
  EXPECT_EQ(upgraded, 3);
  // One key row per application, not 150, although three programs ran the upgrade.
  EXPECT_EQ(keyRows(), 50);
}

// Runs every test of the fixture once per engine, with the engine's name as the suffix of the test
// name.
INSTANTIATE_TEST_SUITE_P(Engines, SubmissionKeysTest, ::testing::Values(DbEngine::Sqlite, DbEngine::PostgreSql),
                         [](const auto& info) { return engineTestName(info.param).toStdString(); });

}  // namespace
