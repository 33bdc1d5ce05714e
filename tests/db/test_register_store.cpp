// The register store against a real local file and a real PostgreSQL server.
#include <gtest/gtest.h>

#include <QFile>
#include <QSqlQuery>
#include <barrier>
#include <functional>
#include <thread>

#include "db/DatabaseIdentity.h"
#include "db/RegisterStore.h"
#include "db/RegisterVersioning.h"
#include "db/StoreValues.h"
#include "platform/Errors.h"
#include "record/DateRoutines.h"
#include "tests/db/DbTestSupport.h"
#include "tests/db/ServerTestKit.h"

using namespace ondrevel;
using namespace ondrevel::testing;
using Status = SaveOutcome::Status;

namespace {

// Runs one set of tests on SQLite and on PostgreSQL to check that what RegisterStore saves, loads
// and removes is what the Register table really holds, and that refused or failed writes leave it
// as it was. SetUp gives each test a database and a store on its connection. The tests look past
// the store with stored(), change rows behind its back with execute(), and compare snapshot()
// before and after. A connection from openSecond() plays another program. The version a load or
// save reports must go into the next save of that row; the later tests turn on what happens when
// it is stale.
class RegisterStoreTest : public ::testing::TestWithParam<DbEngine> {
 protected:
  void SetUp() override {
    QString skip;
    m_db = TestDatabase::create(GetParam(), &skip);
    // GTEST_SKIP inside SetUp also keeps the test body from running, so where an engine cannot be
    // used no body meets the null store.
    if (!m_db) GTEST_SKIP() << skip.toStdString();
    store = std::make_unique<RegisterStore>(m_db->db());
  }

  // One column of the row with `serialNo`, as the database holds it.
  QVariant stored(int serialNo, const QString& column) {
    QSqlQuery query(m_db->db().connection());
    // A column name cannot be a bound parameter, so it is joined into the statement text; callers
    // pass literals. The key is bound as usual.
    query.prepare(QStringLiteral("select ") + column + QStringLiteral(" from Register where SerialNo = :k"));
    query.bindValue(QStringLiteral(":k"), serialNo);
    m_db->db().exec(query);
    // A fatal ASSERT is not possible in a function that returns a value. If there is no row the
    // test is marked failed here and the caller gets an invalid QVariant.
    EXPECT_TRUE(query.next());
    return query.value(0);
  }

  // Writes to the database past the store, so neither the store's trimming nor its version check
  // applies. The values are bound by position and must stand in the order of the question marks.
  void execute(const QString& statement, const QVariantList& values) {
    QSqlQuery query(m_db->db().connection());
    query.prepare(statement);
    for (const QVariant& value : values) query.addBindValue(value);
    m_db->db().exec(query);
  }

  // Inserts a record and hands back its key. A failed insert is reported here but does not stop
  // the test, which then goes on with whatever key the outcome holds.
  int saveNew(const ApplicationRecord& record) {
    const SaveOutcome outcome = store->saveNew(record);
    EXPECT_EQ(outcome.status, Status::Saved) << outcome.error.toStdString();
    return outcome.serialNo;
  }

  // Declared before the store because members are destroyed in reverse order: the store, which
  // works on this database's connection, has to go first.
  std::unique_ptr<TestDatabase> m_db;
  std::unique_ptr<RegisterStore> store;
};

TEST_P(RegisterStoreTest, InsertThenUpdateKeepsOneRowUnderTheSameKey) {
  ApplicationRecord record = sampleApplication(QStringLiteral("甲"));
  // The window's Save with no key inserts.
  const SaveOutcome first = store->save(record, QString(), 0);
  ASSERT_EQ(first.status, Status::Saved) << first.error.toStdString();
  EXPECT_GT(first.serialNo, 0);
  EXPECT_EQ(first.version, kFirstRowVersion);
  EXPECT_FALSE(m_db->db().inTransaction());

  record.setText(FieldId::DrugName, QStringLiteral("改过的药品"));
  record.setDate(FieldId::RegisterDate, QDate(2010, 1, 2));
  // The key comes as text from the window, so blanks around it must not matter: " 1 " names row 1.
  // The version is the one the insert reported, which the update needs to be accepted.
  const SaveOutcome second = store->save(record, QStringLiteral(" %1 ").arg(first.serialNo), first.version);
  ASSERT_EQ(second.status, Status::Saved) << second.error.toStdString();
  EXPECT_EQ(second.serialNo, first.serialNo);
  EXPECT_GT(second.version, first.version);
  EXPECT_EQ(m_db->rowCount(), 1);
  RowVersion loadedVersion = 0;
  // Compares the whole record, so the update must have written every field and not just the two
  // changed ones. The version read back must equal the one the save reported, or the window's next
  // Save would be refused.
  EXPECT_EQ(store->load(first.serialNo, &loadedVersion), record);
  EXPECT_EQ(loadedVersion, second.version);
  // The database keeps both stamps; the store writes neither.
  EXPECT_FALSE(stored(first.serialNo, QStringLiteral("WriteDate")).isNull());
  EXPECT_FALSE(stored(first.serialNo, QStringLiteral("RegDate")).isNull());
}

TEST_P(RegisterStoreTest, EveryFieldRoundTripsThroughEveryColumn) {
  const ApplicationRecord record = sampleApplication(QStringLiteral("乙"));
  const int key = saveNew(record);
  const std::optional<ApplicationRecord> loaded = store->load(key);
  ASSERT_TRUE(loaded);
  // Walks the catalogue instead of a fixed list, so a field added later is checked without
  // touching this test. Dates and texts have accessors of their own, hence the two branches.
  for (const FieldDef& def : fieldCatalogue()) {
    if (def.kind == FieldKind::Date)
      EXPECT_EQ(loaded->date(def.id), record.date(def.id)) << def.name;
    else
      EXPECT_EQ(loaded->text(def.id), record.text(def.id)) << def.name;
  }
  // Field 2 lives in its own column name.
  EXPECT_EQ(stored(key, QStringLiteral("EnterpriseName")).toString(), record.text(FieldId::EntName));
}

TEST_P(RegisterStoreTest, AwkwardCharactersAreStoredAndReadBackExactly) {
  // Quotes, wildcards, escapes, a statement terminator, Chinese, characters beyond
  // GB2312 (镕, 喆, an extension-B ideograph, an emoji) and other scripts.
  const QStringList samples = {
      QStringLiteral("O'Brien \"引号\""),  QStringLiteral("100%_纯度"), QStringLiteral("C:\\路径\\n"),
      QStringLiteral("'); drop table x;--"), QStringLiteral("朱镕基 张喆"),
      QString::fromUtf8("\xF0\xA0\x80\x80\xF0\x9F\x98\x80"), QStringLiteral("한국어 Ελληνικά"),
  };
  // No sample begins or ends with a blank, so trimming cannot change it and the text read back
  // must be identical. The sample with a statement in it would do damage only if values were
  // spliced into the SQL instead of bound.
  for (const QString& sample : samples) {
    ApplicationRecord record = ApplicationRecord::empty(QDate(2004, 3, 5));
    for (const FieldDef& def : fieldCatalogue())
      if (def.kind != FieldKind::Date) record.setText(def.id, sample);
    const int key = saveNew(record);
    const std::optional<ApplicationRecord> loaded = store->load(key);
    ASSERT_TRUE(loaded);
    for (const FieldDef& def : fieldCatalogue()) {
      if (def.kind == FieldKind::Date) continue;
      EXPECT_EQ(loaded->text(def.id), sample) << def.name << " " << sample.toStdString();
    }
  }
}

// The two kinds of text are treated differently: line texts lose the blanks and line breaks around
// them, long texts keep every character. So " \t 阿莫西林\r\n " is stored as "阿莫西林", while a Memo of
// the same shape stays as typed, and an Idea1 of three blanks stays three blanks.
TEST_P(RegisterStoreTest, LineTextsAreTrimmedAndLongTextsKeptAsTheyAre) {
  ApplicationRecord record = sampleApplication(QStringLiteral("丙"));
  record.setText(FieldId::DrugName, QStringLiteral(" \t 阿莫西林\r\n "));
  record.setText(FieldId::EntrustZip, QStringLiteral("   "));
  record.setText(FieldId::EntrustType, QStringLiteral(" 药品委托生产 "));
  record.setText(FieldId::Memo, QStringLiteral("  \r\n备注\r\n  "));
  record.setText(FieldId::Idea1, QStringLiteral("   "));
  const int key = saveNew(record);

  EXPECT_EQ(stored(key, QStringLiteral("DrugName")).toString(), QStringLiteral("阿莫西林"));
  const QVariant blank = stored(key, QStringLiteral("EntrustZip"));
  EXPECT_FALSE(blank.isNull()) << "an empty line text is stored as empty text";
  EXPECT_EQ(blank.toString(), QString());
  // The application kind is trimmed as line texts are, although it is chosen from a list in the
  // window.
  EXPECT_EQ(stored(key, QStringLiteral("EntrustType")).toString(), QStringLiteral("药品委托生产"));
  EXPECT_EQ(stored(key, QStringLiteral("Memo")).toString(), QStringLiteral("  \r\n备注\r\n  "));
  EXPECT_EQ(stored(key, QStringLiteral("Idea1")).toString(), QStringLiteral("   "));

  // Blanks that reached the table some other way are removed on loading too.
  execute(QStringLiteral("update Register set DrugWH = ?, AcceptGMPFW = ? where SerialNo = ?"),
          {QStringLiteral("  国药准字H123 \t"), QStringLiteral("\t范围 \r\n"), key});
  // The statement above bypassed the trimming done on saving, so this shows that loading trims by
  // itself. DrugWH comes back without its blanks and tab; AcceptGMPFW, a long text, keeps its tab,
  // blank and line break.
  const std::optional<ApplicationRecord> loaded = store->load(key);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->text(FieldId::DrugWH), QStringLiteral("国药准字H123"));
  EXPECT_EQ(loaded->text(FieldId::AcceptGMPFW), QStringLiteral("\t范围 \r\n"));
  EXPECT_EQ(loaded->text(FieldId::Memo), QStringLiteral("  \r\n备注\r\n  "));
}

TEST_P(RegisterStoreTest, DatesAreStoredAsCalendarDatesAtMidnight) {
  ApplicationRecord record = sampleApplication(QStringLiteral("丁"));
  record.setDate(FieldId::RegisterDate, QDate(2004, 3, 5));
  // Dates at the edges show a shift at once: midnight of 1999-12-31 moved back by a time zone
  // would read 1999-12-30. The next one is a leap day, which exists in 2000 because the year
  // divides by 400.
  record.setDate(FieldId::IdeaDate1, QDate(1999, 12, 31));
  record.setDate(FieldId::IdeaDate2, QDate(2000, 2, 29));
  const int key = saveNew(record);

  QSqlQuery query(m_db->db().connection());
  if (GetParam() == DbEngine::Sqlite) {
    // Fixed-width text, so text order is date order in the search.
    query.prepare(QStringLiteral("select RegisterDate, typeof(RegisterDate), IdeaDate1, IdeaDate2 from Register where SerialNo = ?"));
    query.addBindValue(key);
    m_db->db().exec(query);
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toString(), QStringLiteral("2004-03-05"));
    EXPECT_EQ(query.value(1).toString(), QStringLiteral("text"));
    EXPECT_EQ(query.value(2).toString(), QStringLiteral("1999-12-31"));
    EXPECT_EQ(query.value(3).toString(), QStringLiteral("2000-02-29"));
  } else {
    // The server itself compares the column with a date literal and names its type, so the
    // driver's conversion of dates plays no part in the result.
    query.prepare(QStringLiteral("select RegisterDate = date '2004-03-05', pg_typeof(RegisterDate)::text from Register where SerialNo = ?"));
    query.addBindValue(key);
    m_db->db().exec(query);
    ASSERT_TRUE(query.next());
    EXPECT_TRUE(query.value(0).toBool());
    EXPECT_EQ(query.value(1).toString(), QStringLiteral("date"));
  }
  // Ends the open read on the shared connection before the store reads the same row through it.
  query.finish();
  const std::optional<ApplicationRecord> loaded = store->load(key);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->date(FieldId::RegisterDate), QDate(2004, 3, 5));
  EXPECT_EQ(loaded->date(FieldId::IdeaDate1), QDate(1999, 12, 31));
  EXPECT_EQ(loaded->date(FieldId::IdeaDate2), QDate(2000, 2, 29));
}

TEST_P(RegisterStoreTest, ForeignApplicationKindLoadsAsItsTextAndEmptySavesEmpty) {
  ApplicationRecord record = sampleApplication(QStringLiteral("戊"));
  const int key = saveNew(record);
  execute(QStringLiteral("update Register set EntrustType = ? where SerialNo = ?"), {QStringLiteral(" 其他申请 "), key});
  RowVersion version = 0;
  // The statement above raised the row's version, so the version from the insert is out of date.
  // The save further down needs the one read here, or it would be refused as changed.
  std::optional<ApplicationRecord> loaded = store->load(key, &version);
  ASSERT_TRUE(loaded);
  // The window finds no item with this text and shows none: its value is then empty.
  EXPECT_EQ(loaded->text(FieldId::EntrustType), QStringLiteral("其他申请"));
  loaded->setText(FieldId::EntrustType, QString());
  ASSERT_EQ(store->save(*loaded, QString::number(key), version).status, Status::Saved);
  const QVariant kind = stored(key, QStringLiteral("EntrustType"));
  // An emptied kind must be stored as empty text and not as NULL, the same rule as for line texts.
  EXPECT_FALSE(kind.isNull());
  EXPECT_EQ(kind.toString(), QString());
}

TEST_P(RegisterStoreTest, FollowersKeepTheirOwnStoredValues) {
  ApplicationRecord record = sampleApplication(QStringLiteral("己"));
  const std::pair<FieldId, FieldId> followers[] = {
      {FieldId::EntrustEntName, FieldId::EntName1}, {FieldId::DrugName, FieldId::DrugName1},
      {FieldId::DrugWH, FieldId::DrugWH1},          {FieldId::DrugJX, FieldId::DrugJX1},
      {FieldId::AcceptEntName, FieldId::EntName2},
  };
  // Source and follower get different texts, such as "源" and "另填" each followed by the field's
  // name. If the store copied a source into its follower, or mixed up their columns, the
  // follower's check would fail.
  for (const auto& [source, follower] : followers) {
    record.setText(source, QStringLiteral("源") + fieldDef(source).nameText());
    record.setText(follower, QStringLiteral("另填") + fieldDef(follower).nameText());
  }
  const std::optional<ApplicationRecord> loaded = store->load(saveNew(record));
  ASSERT_TRUE(loaded);
  for (const auto& [source, follower] : followers) {
    EXPECT_EQ(loaded->text(source), record.text(source));
    EXPECT_EQ(loaded->text(follower), record.text(follower));
  }
}

TEST_P(RegisterStoreTest, LoadOfAMissingKeyGivesNothingAndNullsGiveEmptyValues) {
  // A key without a row gives an empty optional and not an error, so callers must test the result
  // before using it.
  EXPECT_FALSE(store->load(12345));
  execute(QStringLiteral("insert into Register (EnterpriseName) values (?)"), {QStringLiteral("外来行")});
  QSqlQuery query(m_db->db().connection());
  query.prepare(QStringLiteral("select max(SerialNo) from Register"));
  m_db->db().exec(query);
  ASSERT_TRUE(query.next());
  // The row was inserted past the store, so its key has to be asked for. It is the only row in the
  // table, and the highest key is therefore its own.
  const int key = query.value(0).toInt();
  query.finish();
  const std::optional<ApplicationRecord> loaded = store->load(key);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->text(FieldId::EntName), QStringLiteral("外来行"));
  EXPECT_EQ(loaded->text(FieldId::DrugName), QString());
  EXPECT_EQ(loaded->text(FieldId::Memo), QString());
  // A NULL date reads as kNullDate and a NULL text as an empty string, so callers need no NULL
  // handling of their own for rows written by other tools.
  EXPECT_EQ(loaded->date(FieldId::RegisterDate), kNullDate);
  EXPECT_EQ(loaded->date(FieldId::IdeaDate2), kNullDate);
}

// The store keeps its statements prepared on the connection; when the connection
// closes first they are let go with it, and the store can still be destroyed.
TEST_P(RegisterStoreTest, AConnectionMayCloseBeforeTheStoreThatReadThroughIt) {
  const int key = saveNew(sampleApplication(QStringLiteral("丙")));
  std::unique_ptr<Database> second = m_db->openSecond();
  auto reader = std::make_unique<RegisterStore>(*second);
  RowVersion read = 0;
  ASSERT_TRUE(reader->load(key, &read));
  // Uses the load statement a second time, now without a result, so the reader has both a
  // successful and an empty read behind it when the connection goes away.
  EXPECT_FALSE(reader->load(key + 1000));
  // The order is the point here: the database is destroyed first and the reader after it, so the
  // reader's destructor must not touch a connection that no longer exists.
  second.reset();
  reader.reset();
  // The other connection writes on: the closed one holds nothing of the file.
  ApplicationRecord changed = sampleApplication(QStringLiteral("丁"));
  // The version was read through the connection now closed, yet it is valid here, because a
  // version belongs to the row and not to the connection that read it.
  EXPECT_EQ(store->save(changed, QString::number(key), read).status, Status::Saved);
  EXPECT_EQ(store->load(key)->text(FieldId::EntName), changed.text(FieldId::EntName));
}

TEST_P(RegisterStoreTest, MissingKeyWritesNothingAndStaysMissing) {
  const int kept = saveNew(sampleApplication(QStringLiteral("庚")));
  const int deleted = saveNew(sampleApplication(QStringLiteral("辛")));
  ASSERT_TRUE(store->remove(deleted));
  const QStringList before = m_db->snapshot();

  const ApplicationRecord window = sampleApplication(QStringLiteral("改"));
  // The deleted key is tried twice, to show that the first refusal did not quietly bring the row
  // back. "12abc" must not be read as key 12, and "-" is no number at all; both count as missing
  // keys and not as failures.
  for (const QString& key : {QString::number(deleted), QString::number(deleted), QStringLiteral("99999"),
                             QStringLiteral("12abc"), QStringLiteral("-")}) {
    const SaveOutcome outcome = store->save(window, key, kFirstRowVersion);
    EXPECT_EQ(outcome.status, Status::MissingKey) << key.toStdString();
    EXPECT_FALSE(m_db->db().inTransaction());
    EXPECT_EQ(m_db->snapshot(), before);
  }
  // The store still works afterwards, and a deleted key is never given again.
  const SaveOutcome fresh = store->saveNew(window);
  ASSERT_EQ(fresh.status, Status::Saved);
  // The deleted row had the highest key. A generator that took the highest remaining key plus one
  // would hand that key out again, and a window still holding it would then save over a stranger's
  // application.
  EXPECT_GT(fresh.serialNo, deleted);
  EXPECT_TRUE(store->load(kept));
}

TEST_P(RegisterStoreTest, RemoveDeletesOneRowInItsOwnTransaction) {
  const int first = saveNew(sampleApplication(QStringLiteral("壬")));
  const int second = saveNew(sampleApplication(QStringLiteral("癸")));
  EXPECT_TRUE(store->remove(first));
  EXPECT_FALSE(m_db->db().inTransaction());
  EXPECT_FALSE(store->load(first));
  EXPECT_TRUE(store->load(second));
  // Removing a row that is already gone returns false without throwing, and the other row stays.
  EXPECT_FALSE(store->remove(first));
  EXPECT_EQ(m_db->rowCount(), 1);
}

TEST_P(RegisterStoreTest, AFailureAtCommitLeavesTheDatabaseAsItWas) {
  const int key = saveNew(sampleApplication(QStringLiteral("子")));
  const QStringList before = m_db->snapshot();
  // The injected failure stays in force until it is removed further down, so the insert, the
  // update and the removal each meet it in turn.
  m_db->injectCommitFailure();

  const SaveOutcome inserted = store->saveNew(sampleApplication(QStringLiteral("丑")));
  EXPECT_EQ(inserted.status, Status::Failed);
  EXPECT_FALSE(inserted.error.isEmpty());
  EXPECT_EQ(inserted.serialNo, 0) << "no key for a row that was rolled back";
  EXPECT_FALSE(m_db->db().inTransaction());
  EXPECT_EQ(m_db->snapshot(), before);

  // The failed insert changed nothing, so the first version is still right for this row. The
  // outcome must therefore be Failed, from the commit, and not Changed.
  const SaveOutcome updated =
      store->save(sampleApplication(QStringLiteral("寅")), QString::number(key), kFirstRowVersion);
  EXPECT_EQ(updated.status, Status::Failed);
  EXPECT_FALSE(m_db->db().inTransaction());
  EXPECT_EQ(m_db->snapshot(), before);

  // remove() returns false for a key without a row, so a real failure has to be told apart from
  // that and comes as an exception. The two saves report theirs in the outcome's status instead.
  EXPECT_THROW(store->remove(key), OndrevelError);
  EXPECT_FALSE(m_db->db().inTransaction());
  EXPECT_EQ(m_db->snapshot(), before);

  m_db->removeInjectedFailure();
  const SaveOutcome after = store->saveNew(sampleApplication(QStringLiteral("卯")));
  EXPECT_EQ(after.status, Status::Saved) << after.error.toStdString();
  EXPECT_GT(after.serialNo, key);
}

TEST_P(RegisterStoreTest, AnUnreachableDatabaseFailsTheSaveAndWritesNothing) {
  saveNew(sampleApplication(QStringLiteral("辰")));
  const QStringList before = m_db->snapshot();
  std::unique_ptr<Database> other = m_db->openSecond();
  if (GetParam() == DbEngine::Sqlite) {
    // Another program holds the file's write lock.
    m_db->db().exec(QStringLiteral("pragma busy_timeout = 100"));
    // The insert inside this transaction takes SQLite's write lock and holds it until the
    // rollback. With the timeout above, the store's connection waits only 100 ms for the lock
    // before it is told the file is busy.
    other->beginTransaction();
    other->exec(QStringLiteral("insert into Register (EnterpriseName) values ('其他程序')"));
    const SaveOutcome outcome = store->saveNew(sampleApplication(QStringLiteral("巳")));
    EXPECT_EQ(outcome.status, Status::Failed);
    EXPECT_FALSE(outcome.error.isEmpty());
    // Frees the lock and drops the other program's row, so that the comparison with the earlier
    // snapshot at the end of the test can hold.
    other->rollback();
  } else {
    // The server ends the store's session and takes no new one.
    const QString name = m_db->db().connection().databaseName();
    // The administrator connects to the postgres database, because the test's own database is
    // about to refuse new connections.
    std::unique_ptr<Database> admin = Database::open(*sharedServerSettings(QStringLiteral("postgres"), nullptr));
    // Keeps the store from simply connecting again after its session is ended. Sessions already
    // open, such as the other connection's, go on working.
    admin->exec(QStringLiteral("alter database %1 allow_connections false").arg(name));
    // pg_backend_pid() names the session that asks, so it must run on the store's own connection;
    // the other connection then ends that session.
    QSqlQuery pid(m_db->db().connection());
    pid.exec(QStringLiteral("select pg_backend_pid()"));
    ASSERT_TRUE(pid.next());
    const int backend = pid.value(0).toInt();
    pid.finish();
    QSqlQuery kill(other->connection());
    kill.prepare(QStringLiteral("select pg_terminate_backend(?)"));
    kill.addBindValue(backend);
    other->exec(kill);
    kill.finish();
    const SaveOutcome outcome = store->saveNew(sampleApplication(QStringLiteral("巳")));
    EXPECT_EQ(outcome.status, Status::Failed);
    EXPECT_FALSE(outcome.error.isEmpty());
    EXPECT_FALSE(m_db->db().inTransaction());
    admin->exec(QStringLiteral("alter database %1 allow_connections true").arg(name));
    // Look through the other connection: the store's own is gone.
    QSqlQuery count(other->connection());
    count.exec(QStringLiteral("select count(*) from Register"));
    ASSERT_TRUE(count.next());
    EXPECT_EQ(count.value(0).toInt(), 1);
    // The checks after the branches go through the store's connection, which is dead by now, so
    // this branch makes its own checks and leaves.
    return;
  }
  EXPECT_FALSE(m_db->db().inTransaction());
  EXPECT_EQ(m_db->snapshot(), before);
}


// ---- Row versions: a Save never overwrites a change it has not seen ----------------

// A text of `length` characters that no two places repeat (so no engine can
// squeeze it small), Chinese as the forms are.
QString unrepeatedText(int length, int seed) {
  QString text;
  text.reserve(length);
  // The text depends only on the seed and the length, so a failing run can be repeated with the
  // same characters, and different seeds give different texts.
  quint32 state = 2166136261u ^ quint32(seed);
  for (int i = 0; i < length; ++i) {
    state = state * 1664525u + 1013904223u;
    // The unsigned arithmetic wraps at 32 bits, and the shift drops the lowest bits, which vary
    // least in a generator of this form. The remainder is below 0x5000, so the characters lie from
    // 0x4E00 to 0x9DFF: Chinese ideographs, with no surrogates and no blanks. One step is thus one
    // character, and trimming leaves the text whole.
    text += QChar(char16_t(0x4E00 + (state >> 8) % 0x5000));
  }
  return text;
}

TEST_P(RegisterStoreTest, AChangeMadeElsewhereSinceLoadingIsNeverOverwritten) {
  const int key = saveNew(sampleApplication(QStringLiteral("原")));
  RowVersion windowVersion = 0;
  ASSERT_TRUE(store->load(key, &windowVersion));

  // Another writer (here a plain statement, as another tool would write it)
  // changes the row twice within the same second.
  std::unique_ptr<Database> other = m_db->openSecond();
  // Two changes in one second can leave the same time stamp, so only a version that rises with
  // each statement shows that the row has moved on.
  for (const char* drug : {"别处改的药品", "别处又改的药品"}) {
    QSqlQuery update(other->connection());
    update.prepare(QStringLiteral("update Register set DrugName = ? where SerialNo = ?"));
    update.addBindValue(QString::fromUtf8(drug));
    update.addBindValue(key);
    other->exec(update);
  }
  const QStringList changedElsewhere = m_db->snapshot();

  const SaveOutcome refused = store->save(sampleApplication(QStringLiteral("窗")), QString::number(key), windowVersion);
  EXPECT_EQ(refused.status, Status::Changed);
  EXPECT_TRUE(refused.changedAt.isValid());
  // The time of the change reported to the user is compared with the row's RegDate, with one
  // second of tolerance in either direction for rounding.
  EXPECT_LE(qAbs(refused.changedAt.secsTo(stored(key, QStringLiteral("RegDate")).toDateTime())), 1);
  EXPECT_FALSE(m_db->db().inTransaction());
  EXPECT_EQ(m_db->snapshot(), changedElsewhere);
  EXPECT_EQ(stored(key, QStringLiteral("DrugName")).toString(), QStringLiteral("别处又改的药品"));

  // Loaded again, the window holds the new version and its Save goes through.
  RowVersion fresh = 0;
  ASSERT_TRUE(store->load(key, &fresh));
  // The refused save left the window's version unusable for good. Only reading the row again gives
  // one that a save accepts.
  EXPECT_GT(fresh, windowVersion);
  const SaveOutcome saved = store->save(sampleApplication(QStringLiteral("窗")), QString::number(key), fresh);
  EXPECT_EQ(saved.status, Status::Saved) << saved.error.toStdString();
  EXPECT_GT(saved.version, fresh);
  EXPECT_EQ(m_db->rowCount(), 1);
}

// Two connections, as two computers on one database, save the same row at the
// same moment, round after round (many rounds in one second): one wins, the other
// is refused, and the row is wholly the winner's.
TEST_P(RegisterStoreTest, OfTwoSavesRacingOnOneRowExactlyOneWinsAndNothingIsMixed) {
  const int key = saveNew(sampleApplication(QStringLiteral("起")));
  constexpr int kRounds = 15;
  struct Round {
    SaveOutcome outcome[2];
    std::optional<ApplicationRecord> afterwards;
  };
  // Sized before the threads start. Each thread writes its own outcome slot and only the first
  // writes afterwards, and the main thread reads after both have been joined, so no lock is
  // needed.
  std::vector<Round> rounds(kRounds);
  std::barrier sync(2);
  auto tag = [](int who, int round) { return QStringLiteral("%1第%2轮").arg(who ? u'乙' : u'甲').arg(round); };
  auto writer = [&](int who) {
    // A Qt database connection may be used only in the thread that made it, so each writer opens
    // its own here.
    std::unique_ptr<Database> connection = m_db->openSecond();
    RegisterStore mine(*connection);
    for (int r = 0; r < kRounds; ++r) {
      RowVersion version = 0;
      mine.load(key, &version);
      sync.arrive_and_wait();  // both hold the same version
      rounds[r].outcome[who] = mine.save(sampleApplication(tag(who, r)), QString::number(key), version);
      sync.arrive_and_wait();  // both done
      // This read cannot see the next round's save: the other thread may already be loading again,
      // but it then waits at the barrier until this thread arrives there too.
      if (who == 0) rounds[r].afterwards = mine.load(key);
    }
  };
  std::thread first(writer, 0), second(writer, 1);
  first.join();
  second.join();

  for (int r = 0; r < kRounds; ++r) {
    const SaveOutcome* outcome = rounds[r].outcome;
    const int saved = (outcome[0].status == Status::Saved) + (outcome[1].status == Status::Saved);
    const int refused = (outcome[0].status == Status::Changed) + (outcome[1].status == Status::Changed);
    // The loser must be told Changed. One that ended as Failed, say because it gave up waiting for
    // a lock, would pass this check but not the next.
    ASSERT_EQ(saved, 1) << "round " << r << ": " << outcome[0].error.toStdString() << outcome[1].error.toStdString();
    ASSERT_EQ(refused, 1) << "round " << r;
    const int winner = outcome[0].status == Status::Saved ? 0 : 1;
    ASSERT_TRUE(rounds[r].afterwards);
    // The tag carries writer and round, for example "乙第3轮" for the second writer. A row with
    // fields from both writers, or left from an earlier round, would not equal the winner's
    // record.
    EXPECT_EQ(*rounds[r].afterwards, sampleApplication(tag(winner, r))) << "round " << r;
  }
  EXPECT_EQ(m_db->rowCount(), 1);
}

// What the local file keeps, the server keeps: every single-line field far past
// its input limit (the acceptance number too, which is searched on), whole.
TEST_P(RegisterStoreTest, ValuesLongerThanTheirInputLimitsAreSavedAndLoadedBackWhole) {
  ApplicationRecord record = sampleApplication(QStringLiteral("长"));
  // A field with a limit of 100 gets 150 characters. The field's index is the seed, so no two
  // fields share a text and values written to the wrong column show up.
  for (const FieldDef& def : fieldCatalogue())
    if (def.kind == FieldKind::LineText) record.setText(def.id, unrepeatedText(def.input_limit + 50, indexOf(def.id)));
  // 6000 ideographs are 18000 bytes in UTF-8. A PostgreSQL B-tree entry holds only about a third
  // of an 8 kB page, so an index over the whole value would refuse the row, and the unrepeated
  // text cannot be compressed below that size.
  record.setText(FieldId::SerialNumber, unrepeatedText(6000, 1));
  record.setText(FieldId::Memo, unrepeatedText(40000, 2));
  const SaveOutcome inserted = store->saveNew(record);
  ASSERT_EQ(inserted.status, Status::Saved) << inserted.error.toStdString();
  RowVersion version = 0;
  EXPECT_EQ(store->load(inserted.serialNo, &version), record);

  record.setText(FieldId::DrugName, unrepeatedText(3000, 3));
  const SaveOutcome updated = store->save(record, QString::number(inserted.serialNo), version);
  ASSERT_EQ(updated.status, Status::Saved) << updated.error.toStdString();
  EXPECT_EQ(store->load(inserted.serialNo), record);
}

// Rows moved in with keys of their own never make a later new application's key
// collide with them.
TEST_P(RegisterStoreTest, KeysGivenExplicitlyNeverCatchTheKeyGeneratorOut) {
  const int first = saveNew(sampleApplication(QStringLiteral("先")));
  std::unique_ptr<Database> other = m_db->openSecond();
  // The first two keys are those a simple counter would give next. 4000 comes after 5000 to show
  // that a lower key given later does not pull the generator back.
  for (int key : {first + 1, first + 2, 5000, 4000}) {
    QSqlQuery insert(other->connection());
    insert.prepare(QStringLiteral("insert into Register (SerialNo, EnterpriseName) values (?, ?)"));
    insert.addBindValue(key);
    insert.addBindValue(QStringLiteral("迁入%1").arg(key));
    other->exec(insert);
  }
  const SaveOutcome next = store->saveNew(sampleApplication(QStringLiteral("后")));
  ASSERT_EQ(next.status, Status::Saved) << next.error.toStdString();
  EXPECT_GT(next.serialNo, 5000);
  // Six rows: the first application, the four moved in and the new one.
  EXPECT_EQ(m_db->rowCount(), 6);
}

// A database made by the program before rows had versions: read as it is, and
// brought up to date by the first Save, which then checks versions as usual.
TEST_P(RegisterStoreTest, ATableFromBeforeVersionsIsUpgradedByTheFirstSave) {
  QFile file(QStringLiteral(ONDREVEL_DB_TEST_DATA "/register-before-versions-%1.sql")
                 .arg(GetParam() == DbEngine::Sqlite ? QStringLiteral("sqlite") : QStringLiteral("postgresql")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
  QString script;
  // Comment lines go first, then the script is cut at each semicolon that ends a line, so that one
  // statement is run at a time. A trigger body in the data file must therefore not have a
  // semicolon at the end of a line of its own.
  for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n'))
    if (!line.startsWith(QStringLiteral("--"))) script += line + u'\n';
  // The table of that version, and none of the tables that came later.
  m_db->db().exec(QStringLiteral("DROP TABLE SubmissionKey"));
  m_db->db().exec(QStringLiteral("DROP TABLE Register"));
  for (const QString& statement : script.split(QStringLiteral(";\n"), Qt::SkipEmptyParts))
    if (!statement.trimmed().isEmpty()) m_db->db().exec(statement);
  // Sets the recorded schema version back to go with the old table just created; the record and
  // the table have to agree for the upgrade to start from the right place.
  recordSchemaVersionAs(m_db->db(), 0);
  // Old data, one row moved in with a key of its own far ahead of the generator.
  execute(QStringLiteral("insert into Register (EnterpriseName, DrugName) values (?, ?)"),
          {QStringLiteral("旧甲"), QStringLiteral("旧药")});
  execute(QStringLiteral("insert into Register (SerialNo, EnterpriseName) values (?, ?)"), {700, QStringLiteral("旧乙")});
  ASSERT_FALSE(hasRowVersion(m_db->db()));

  // Two windows read the old row; reading changes nothing.
  std::unique_ptr<Database> otherConnection = m_db->openSecond();
  RegisterStore otherWindow(*otherConnection);
  RowVersion mine = 0, theirs = 0;
  std::optional<ApplicationRecord> row = store->load(1, &mine);
  ASSERT_TRUE(row);
  ASSERT_TRUE(otherWindow.load(1, &theirs));
  // A table without a version column reads as the first version. The upgrade gives existing rows
  // the same value, so a version read before the upgrade still fits afterwards and this window's
  // save is accepted.
  EXPECT_EQ(mine, kFirstRowVersion);
  EXPECT_EQ(theirs, kFirstRowVersion);
  EXPECT_FALSE(hasRowVersion(m_db->db()));

  // The first Save upgrades the table and writes.
  row->setText(FieldId::DrugName, unrepeatedText(500, 4));
  const SaveOutcome saved = store->save(*row, QStringLiteral("1"), mine);
  ASSERT_EQ(saved.status, Status::Saved) << saved.error.toStdString();
  EXPECT_TRUE(hasRowVersion(m_db->db()));
  EXPECT_GT(saved.version, kFirstRowVersion);
  // Compares with the row as edited in the window, so the upgrade must have kept the old values
  // along with the 500 new characters.
  EXPECT_EQ(store->load(1), row);
  EXPECT_EQ(stored(700, QStringLiteral("RowVersion")).toLongLong(), kFirstRowVersion);

  // The other window's Save is refused: the row changed since it read it.
  const SaveOutcome refused = otherWindow.save(sampleApplication(QStringLiteral("他")), QStringLiteral("1"), theirs);
  // This store first read the table when it had no version column, yet it must check versions now.
  // It still holds the first version, and the row has since moved past it.
  EXPECT_EQ(refused.status, Status::Changed) << refused.error.toStdString();

  // A statement from elsewhere raises the version; the RegDate trigger lives on.
  execute(QStringLiteral("update Register set RegDate = NULL, DrugName = ? where SerialNo = 700"), {QStringLiteral("改")});
  // One statement raises the version by exactly one, although it does not mention the column: row
  // 700 had the first version until now.
  EXPECT_EQ(stored(700, QStringLiteral("RowVersion")).toLongLong(), kFirstRowVersion + 1);
  if (GetParam() == DbEngine::PostgreSql) {
    // The statement itself set RegDate to NULL, so a value here can only come from the trigger,
    // which the upgrade has to keep.
    EXPECT_FALSE(stored(700, QStringLiteral("RegDate")).isNull());
  }

  // A new application gets a key past the one moved in.
  const SaveOutcome fresh = store->saveNew(sampleApplication(QStringLiteral("新")));
  ASSERT_EQ(fresh.status, Status::Saved) << fresh.error.toStdString();
  // The generator had given only key 1 to the old table, far behind the row moved in. Counting on
  // from there would sooner or later run into key 700.
  EXPECT_GT(fresh.serialNo, 700);
}

// ---- Which row a key names: the database's identity and the row's stamp ------------

TEST_P(RegisterStoreTest, EveryDatabaseHasAnIdentityOfItsOwnAndAnOlderOneGetsOneAtItsFirstWrite) {
  const QString identity = readDatabaseIdentity(m_db->db());
  EXPECT_EQ(identity.size(), 36) << identity.toStdString();
  EXPECT_EQ(store->databaseIdentity(), identity);
  // Another connection sees the same; another database has another.
  std::unique_ptr<Database> second = m_db->openSecond();
  EXPECT_EQ(readDatabaseIdentity(*second), identity);
  QString skip;
  std::unique_ptr<TestDatabase> other = TestDatabase::create(GetParam(), &skip);
  ASSERT_TRUE(other);
  EXPECT_NE(readDatabaseIdentity(other->db()), identity);

  // A database made before identities: none until something writes.
  m_db->db().exec(QStringLiteral("DROP TABLE DatabaseIdentity"));
  // A missing identity table reads as an empty string and not as an error, so an older database
  // can still be opened and read.
  EXPECT_EQ(readDatabaseIdentity(m_db->db()), QString());
  // A new store on the same connection, because the fixture's store was already asked for the
  // identity before its table was dropped.
  RegisterStore fresh(m_db->db());
  ASSERT_TRUE(fresh.load(1) == std::nullopt);
  EXPECT_EQ(readDatabaseIdentity(m_db->db()), QString()) << "a load is no write";
  const SaveOutcome saved = fresh.saveNew(sampleApplication(QStringLiteral("甲")));
  ASSERT_EQ(saved.status, Status::Saved) << saved.error.toStdString();
  const QString given = readDatabaseIdentity(m_db->db());
  EXPECT_EQ(given.size(), 36);
  EXPECT_NE(given, identity);
  // Only once: giving it again changes nothing, and the table holds one row.
  m_db->db().beginTransaction();
  giveDatabaseIdentity(m_db->db(), QStringLiteral("another"));
  m_db->db().commit();
  // Returns the identity that was there first, not "another": giving one is a no-op once the table
  // has a row. Otherwise stamps already handed out would stop matching their own database.
  EXPECT_EQ(ensureDatabaseIdentity(m_db->db()), given);
  QSqlQuery rows(m_db->db().connection());
  ASSERT_TRUE(rows.exec(QStringLiteral("select count(*) from DatabaseIdentity")) && rows.next());
  EXPECT_EQ(rows.value(0).toInt(), 1);
}

TEST_P(RegisterStoreTest, TwoProgramsGivingAnOlderDatabaseItsIdentityAtOnceEndWithOne) {
  m_db->db().exec(QStringLiteral("DROP TABLE DatabaseIdentity"));
  constexpr int kPrograms = 4;
  std::vector<QString> identities(kPrograms);
  std::vector<std::string> failures(kPrograms);
  // Holds the threads until all four have their connections, so that the calls to
  // ensureDatabaseIdentity fall together instead of one after another.
  std::barrier start(kPrograms);
  std::vector<std::thread> threads;
  for (int i = 0; i < kPrograms; ++i) {
    threads.emplace_back([&, i] {
      // Each program with a connection of its own, made in its own thread.
      std::unique_ptr<Database> connection = m_db->openSecond();
      start.arrive_and_wait();
      // An exception that leaves a thread's function ends the whole process, so its text is kept
      // and checked in the main thread after the joins.
      try {
        identities[i] = ensureDatabaseIdentity(*connection);
      } catch (const std::exception& error) {
        failures[i] = error.what();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kPrograms; ++i) {
    EXPECT_EQ(failures[i], std::string()) << i;
    // Whichever program came first, the others must return its identity and not the one they would
    // have given. The last check compares with what the table holds.
    EXPECT_EQ(identities[i], identities[0]) << i;
  }
  EXPECT_EQ(readDatabaseIdentity(m_db->db()), identities[0]);
}

TEST_P(RegisterStoreTest, TheStampASaveReportsIsTheStampALoadReadsBackAndEveryChangeChangesIt) {
  ApplicationRecord record = sampleApplication(QStringLiteral("甲"));
  record.setText(FieldId::DrugName, QStringLiteral("  带空格的药名 "));
  const SaveOutcome first = store->save(record, QString(), 0, SaveGuard{});
  ASSERT_EQ(first.status, Status::Saved) << first.error.toStdString();
  const std::optional<StoredApplication> loaded = store->loadStored(first.serialNo);
  ASSERT_TRUE(loaded);
  // The outcome's stamp must already contain what the database's triggers wrote, such as WriteDate
  // and RegDate, or it would differ from the stamp read back here.
  EXPECT_EQ(loaded->stamp, first.stamp);
  EXPECT_TRUE(first.stamp.proves(loaded->stamp));
  EXPECT_EQ(first.stamp.database, readDatabaseIdentity(m_db->db()));
  EXPECT_EQ(first.stamp.serialNo, first.serialNo);
  EXPECT_EQ(first.stamp.version, first.version);
  EXPECT_FALSE(first.stamp.writeDate.isEmpty());
  EXPECT_FALSE(first.stamp.regDate.isEmpty());
  EXPECT_EQ(loaded->record, storedForm(record));
  // The digest is taken from the values as stored, after trimming. The blanks around this drug
  // name are there to tell the two apart: a digest of the typed text would not match any later
  // load.
  EXPECT_EQ(loaded->stamp.digest, contentDigest(storedForm(record)));

  // An update reports the new stamp, and the old one proves the row no more.
  record.setText(FieldId::Memo, QStringLiteral("改过"));
  const SaveOutcome second = store->save(record, QString::number(first.serialNo), first.version, SaveGuard{});
  ASSERT_EQ(second.status, Status::Saved) << second.error.toStdString();
  const std::optional<StoredApplication> again = store->loadStored(first.serialNo);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->stamp, second.stamp);
  EXPECT_FALSE(first.stamp.proves(again->stamp));

  // A stamp of a database without an identity proves nothing.
  RowStamp anonymous = again->stamp;
  anonymous.database.clear();
  // The stamp equals itself in every part and still proves nothing, because without an identity
  // the same key and version could belong to another database.
  EXPECT_FALSE(anonymous.proves(anonymous));
  // Each part counts.
  const std::pair<const char*, std::function<void(RowStamp&)>> parts[] = {
      {"database", [](RowStamp& s) { s.database += u'x'; }}, {"key", [](RowStamp& s) { ++s.serialNo; }},
      {"version", [](RowStamp& s) { ++s.version; }},         {"WriteDate", [](RowStamp& s) { s.writeDate += u'x'; }},
      {"RegDate", [](RowStamp& s) { s.regDate += u'x'; }},   {"values", [](RowStamp& s) { s.digest += u'x'; }},
  };
  for (const auto& [what, change] : parts) {
    // Starts from a fresh copy each time, so exactly one part differs: a stamp with version 3, for
    // instance, must not prove a row at version 2.
    RowStamp other = again->stamp;
    change(other);
    EXPECT_FALSE(other.proves(again->stamp)) << what;
  }
}

TEST_P(RegisterStoreTest, ASaveGuardedByTheIdentityOfAnotherDatabaseWritesNothing) {
  const SaveOutcome saved = store->saveNew(sampleApplication(QStringLiteral("他人")));
  ASSERT_EQ(saved.status, Status::Saved);
  const QStringList before = m_db->snapshot();
  bool beforeCommitRan = false;
  SaveGuard guard;
  guard.database = QStringLiteral("00000000-0000-0000-0000-000000000000");
  guard.beforeCommit = [&](const RowStamp&) { beforeCommitRan = true; };
  // The right key at the right version, but of another database.
  const SaveOutcome refused =
      store->save(sampleApplication(QStringLiteral("我")), QString::number(saved.serialNo), saved.version, guard);
  // Key and version fit the row here only by chance, as they would in any two databases that count
  // alike. The identity is what tells them apart, and the refusal looks to the caller like a
  // change made elsewhere.
  EXPECT_EQ(refused.status, Status::Changed);
  EXPECT_TRUE(refused.changedAt.isValid());
  EXPECT_FALSE(beforeCommitRan);
  EXPECT_EQ(m_db->snapshot(), before);
  EXPECT_FALSE(m_db->db().inTransaction());
  // A key without a row is reported as missing even when the identity is wrong too, so the caller
  // learns that there is nothing to compare with.
  const SaveOutcome missing = store->save(sampleApplication(QStringLiteral("我")), QStringLiteral("999"), 1, guard);
  EXPECT_EQ(missing.status, Status::MissingKey);
  EXPECT_EQ(m_db->snapshot(), before);

  // With its own identity the same Save goes through, and the hook sees the
  // stamp the row has once committed.
  guard.database = readDatabaseIdentity(m_db->db());
  RowStamp pending;
  guard.beforeCommit = [&](const RowStamp& stamp) {
    pending = stamp;
    // The hook runs after the row is written and before the commit, so what it does can still stop
    // the save.
    EXPECT_TRUE(m_db->db().inTransaction());
  };
  const SaveOutcome written =
      store->save(sampleApplication(QStringLiteral("我")), QString::number(saved.serialNo), saved.version, guard);
  ASSERT_EQ(written.status, Status::Saved) << written.error.toStdString();
  // The stamp given to the hook is final: version, dates and digest are already those the row has
  // after the commit, so the hook may record it for later comparison.
  EXPECT_EQ(pending, written.stamp);
  EXPECT_EQ(store->loadStored(saved.serialNo)->stamp, pending);
}

TEST_P(RegisterStoreTest, WhatTheHookBeforeTheCommitThrowsFailsTheSaveAndWritesNothing) {
  const SaveOutcome saved = store->saveNew(sampleApplication(QStringLiteral("甲")));
  ASSERT_EQ(saved.status, Status::Saved);
  const QStringList before = m_db->snapshot();
  SaveGuard guard;
  guard.beforeCommit = [](const RowStamp&) { throw OndrevelError(QStringLiteral("钩子失败")); };
  // The empty key takes the insert path and the other the update path. The first failure changes
  // nothing, so the saved version is still right for the second.
  for (const QString& key : {QString(), QString::number(saved.serialNo)}) {
    const SaveOutcome failed = store->save(sampleApplication(QStringLiteral("乙")), key, saved.version, guard);
    EXPECT_EQ(failed.status, Status::Failed);
    // The exception does not reach the caller of save(); its message comes through unaltered as
    // the outcome's error.
    EXPECT_EQ(failed.error, QStringLiteral("钩子失败"));
    EXPECT_EQ(m_db->snapshot(), before);
    EXPECT_FALSE(m_db->db().inTransaction());
  }
}

// Makes each test above run once per engine, with the engine's name as the suffix. That name may
// hold only letters, digits and underscores, as the test framework requires.
INSTANTIATE_TEST_SUITE_P(Engines, RegisterStoreTest, ::testing::Values(DbEngine::Sqlite, DbEngine::PostgreSql),
                         [](const auto& info) { return engineTestName(info.param).toStdString(); });

// Needs no database, so it stands outside the fixture and runs even where no server is available.
TEST(StoreValues, DateColumnsReadEveryEnginesForm) {
  EXPECT_EQ(dateFromColumn(QStringLiteral("2004-03-05")), QDate(2004, 3, 5));
  // The time is cut off and not rounded: one second before midnight still belongs to the same day.
  EXPECT_EQ(dateFromColumn(QStringLiteral("2004-03-05 23:59:59")), QDate(2004, 3, 5));
  EXPECT_EQ(dateFromColumn(QDate(2004, 3, 5)), QDate(2004, 3, 5));
  EXPECT_EQ(dateFromColumn(QDateTime(QDate(2004, 3, 5), QTime(0, 0))), QDate(2004, 3, 5));
  EXPECT_EQ(dateFromColumn(QVariant()), kNullDate);
  // Text that is no date gives the same value as NULL, so one bad cell does not keep a row from
  // loading.
  EXPECT_EQ(dateFromColumn(QStringLiteral("不是日期")), kNullDate);
  // The year is padded to four digits, because SQLite compares these dates as text: "987-01-02"
  // would sort after "2004-03-05", while "0987-01-02" sorts before it.
  EXPECT_EQ(dateParameter(QDate(987, 1, 2), DbEngine::Sqlite).toString(), QStringLiteral("0987-01-02"));
}

}  // namespace
