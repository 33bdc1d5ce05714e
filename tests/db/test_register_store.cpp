// The register store against a real local file and a real PostgreSQL server.
#include <gtest/gtest.h>

#include <QSqlQuery>

#include "db/RegisterStore.h"
#include "db/StoreValues.h"
#include "record/DateRoutines.h"
#include "tests/db/DbTestSupport.h"

using namespace ondrevel;
using namespace ondrevel::testing;
using Status = SaveOutcome::Status;

namespace {

class RegisterStoreTest : public ::testing::TestWithParam<DbEngine> {
 protected:
  void SetUp() override {
    QString skip;
    m_db = TestDatabase::create(GetParam(), &skip);
    if (!m_db) GTEST_SKIP() << skip.toStdString();
    store = std::make_unique<RegisterStore>(m_db->db());
  }

  // One column of the row with `serialNo`, as the database holds it.
  QVariant stored(int serialNo, const QString& column) {
    QSqlQuery query(m_db->db().connection());
    query.prepare(QStringLiteral("select ") + column + QStringLiteral(" from Register where SerialNo = :k"));
    query.bindValue(QStringLiteral(":k"), serialNo);
    m_db->db().exec(query);
    EXPECT_TRUE(query.next());
    return query.value(0);
  }

  void execute(const QString& statement, const QVariantList& values) {
    QSqlQuery query(m_db->db().connection());
    query.prepare(statement);
    for (const QVariant& value : values) query.addBindValue(value);
    m_db->db().exec(query);
  }

  int saveNew(const ApplicationRecord& record) {
    const SaveOutcome outcome = store->save(record, QString());
    EXPECT_EQ(outcome.status, Status::Saved) << outcome.error.toStdString();
    return outcome.serialNo;
  }

  std::unique_ptr<TestDatabase> m_db;
  std::unique_ptr<RegisterStore> store;
};

TEST_P(RegisterStoreTest, InsertThenUpdateKeepsOneRowUnderTheSameKey) {
  ApplicationRecord record = sampleApplication(QStringLiteral("甲"));
  const SaveOutcome first = store->save(record, QString());
  ASSERT_EQ(first.status, Status::Saved) << first.error.toStdString();
  EXPECT_GT(first.serialNo, 0);
  EXPECT_FALSE(m_db->db().inTransaction());

  record.setText(FieldId::DrugName, QStringLiteral("改过的药品"));
  record.setDate(FieldId::RegisterDate, QDate(2010, 1, 2));
  const SaveOutcome second = store->save(record, QStringLiteral(" %1 ").arg(first.serialNo));
  ASSERT_EQ(second.status, Status::Saved) << second.error.toStdString();
  EXPECT_EQ(second.serialNo, first.serialNo);
  EXPECT_EQ(m_db->rowCount(), 1);
  EXPECT_EQ(store->load(first.serialNo), record);
  // The database keeps both stamps; the store writes neither.
  EXPECT_FALSE(stored(first.serialNo, QStringLiteral("WriteDate")).isNull());
  EXPECT_FALSE(stored(first.serialNo, QStringLiteral("RegDate")).isNull());
}

TEST_P(RegisterStoreTest, EveryFieldRoundTripsThroughEveryColumn) {
  const ApplicationRecord record = sampleApplication(QStringLiteral("乙"));
  const int key = saveNew(record);
  const std::optional<ApplicationRecord> loaded = store->load(key);
  ASSERT_TRUE(loaded);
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
  EXPECT_EQ(stored(key, QStringLiteral("EntrustType")).toString(), QStringLiteral("药品委托生产"));
  EXPECT_EQ(stored(key, QStringLiteral("Memo")).toString(), QStringLiteral("  \r\n备注\r\n  "));
  EXPECT_EQ(stored(key, QStringLiteral("Idea1")).toString(), QStringLiteral("   "));

  // Blanks that reached the table some other way are removed on loading too.
  execute(QStringLiteral("update Register set DrugWH = ?, AcceptGMPFW = ? where SerialNo = ?"),
          {QStringLiteral("  国药准字H123 \t"), QStringLiteral("\t范围 \r\n"), key});
  const std::optional<ApplicationRecord> loaded = store->load(key);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->text(FieldId::DrugWH), QStringLiteral("国药准字H123"));
  EXPECT_EQ(loaded->text(FieldId::AcceptGMPFW), QStringLiteral("\t范围 \r\n"));
  EXPECT_EQ(loaded->text(FieldId::Memo), QStringLiteral("  \r\n备注\r\n  "));
}

TEST_P(RegisterStoreTest, DatesAreStoredAsCalendarDatesAtMidnight) {
  ApplicationRecord record = sampleApplication(QStringLiteral("丁"));
  record.setDate(FieldId::RegisterDate, QDate(2004, 3, 5));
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
    query.prepare(QStringLiteral("select RegisterDate = date '2004-03-05', pg_typeof(RegisterDate)::text from Register where SerialNo = ?"));
    query.addBindValue(key);
    m_db->db().exec(query);
    ASSERT_TRUE(query.next());
    EXPECT_TRUE(query.value(0).toBool());
    EXPECT_EQ(query.value(1).toString(), QStringLiteral("date"));
  }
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
  std::optional<ApplicationRecord> loaded = store->load(key);
  ASSERT_TRUE(loaded);
  // The window finds no item with this text and shows none: its value is then empty.
  EXPECT_EQ(loaded->text(FieldId::EntrustType), QStringLiteral("其他申请"));
  loaded->setText(FieldId::EntrustType, QString());
  ASSERT_EQ(store->save(*loaded, QString::number(key)).status, Status::Saved);
  const QVariant kind = stored(key, QStringLiteral("EntrustType"));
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
  EXPECT_FALSE(store->load(12345));
  execute(QStringLiteral("insert into Register (EnterpriseName) values (?)"), {QStringLiteral("外来行")});
  QSqlQuery query(m_db->db().connection());
  query.prepare(QStringLiteral("select max(SerialNo) from Register"));
  m_db->db().exec(query);
  ASSERT_TRUE(query.next());
  const int key = query.value(0).toInt();
  query.finish();
  const std::optional<ApplicationRecord> loaded = store->load(key);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->text(FieldId::EntName), QStringLiteral("外来行"));
  EXPECT_EQ(loaded->text(FieldId::DrugName), QString());
  EXPECT_EQ(loaded->text(FieldId::Memo), QString());
  EXPECT_EQ(loaded->date(FieldId::RegisterDate), kNullDate);
  EXPECT_EQ(loaded->date(FieldId::IdeaDate2), kNullDate);
}

TEST_P(RegisterStoreTest, MissingKeyWritesNothingAndStaysMissing) {
  const int kept = saveNew(sampleApplication(QStringLiteral("庚")));
  const int deleted = saveNew(sampleApplication(QStringLiteral("辛")));
  ASSERT_TRUE(store->remove(deleted));
  const QStringList before = m_db->snapshot();

  const ApplicationRecord window = sampleApplication(QStringLiteral("改"));
  for (const QString& key : {QString::number(deleted), QString::number(deleted), QStringLiteral("99999"),
                             QStringLiteral("12abc"), QStringLiteral("-")}) {
    const SaveOutcome outcome = store->save(window, key);
    EXPECT_EQ(outcome.status, Status::MissingKey) << key.toStdString();
    EXPECT_FALSE(m_db->db().inTransaction());
    EXPECT_EQ(m_db->snapshot(), before);
  }
  // The store still works afterwards, and a deleted key is never given again.
  const SaveOutcome fresh = store->save(window, QString());
  ASSERT_EQ(fresh.status, Status::Saved);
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
  EXPECT_FALSE(store->remove(first));
  EXPECT_EQ(m_db->rowCount(), 1);
}

TEST_P(RegisterStoreTest, AFailureAtCommitLeavesTheDatabaseAsItWas) {
  const int key = saveNew(sampleApplication(QStringLiteral("子")));
  const QStringList before = m_db->snapshot();
  m_db->injectCommitFailure();

  const SaveOutcome inserted = store->save(sampleApplication(QStringLiteral("丑")), QString());
  EXPECT_EQ(inserted.status, Status::Failed);
  EXPECT_FALSE(inserted.error.isEmpty());
  EXPECT_EQ(inserted.serialNo, 0) << "no key for a row that was rolled back";
  EXPECT_FALSE(m_db->db().inTransaction());
  EXPECT_EQ(m_db->snapshot(), before);

  const SaveOutcome updated = store->save(sampleApplication(QStringLiteral("寅")), QString::number(key));
  EXPECT_EQ(updated.status, Status::Failed);
  EXPECT_FALSE(m_db->db().inTransaction());
  EXPECT_EQ(m_db->snapshot(), before);

  EXPECT_THROW(store->remove(key), OndrevelError);
  EXPECT_FALSE(m_db->db().inTransaction());
  EXPECT_EQ(m_db->snapshot(), before);

  m_db->removeInjectedFailure();
  const SaveOutcome after = store->save(sampleApplication(QStringLiteral("卯")), QString());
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
    other->beginTransaction();
    other->exec(QStringLiteral("insert into Register (EnterpriseName) values ('其他程序')"));
    const SaveOutcome outcome = store->save(sampleApplication(QStringLiteral("巳")), QString());
    EXPECT_EQ(outcome.status, Status::Failed);
    EXPECT_FALSE(outcome.error.isEmpty());
    other->rollback();
  } else {
    // The server ends the store's session.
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
    const SaveOutcome outcome = store->save(sampleApplication(QStringLiteral("巳")), QString());
    EXPECT_EQ(outcome.status, Status::Failed);
    EXPECT_FALSE(outcome.error.isEmpty());
    EXPECT_FALSE(m_db->db().inTransaction());
    // Look through the other connection: the store's own is gone.
    QSqlQuery count(other->connection());
    count.exec(QStringLiteral("select count(*) from Register"));
    ASSERT_TRUE(count.next());
    EXPECT_EQ(count.value(0).toInt(), 1);
    return;
  }
  EXPECT_FALSE(m_db->db().inTransaction());
  EXPECT_EQ(m_db->snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Engines, RegisterStoreTest, ::testing::Values(DbEngine::Sqlite, DbEngine::PostgreSql),
                         [](const auto& info) { return engineTestName(info.param).toStdString(); });

TEST(StoreValues, DateColumnsReadEveryEnginesForm) {
  EXPECT_EQ(dateFromColumn(QStringLiteral("2004-03-05")), QDate(2004, 3, 5));
  EXPECT_EQ(dateFromColumn(QStringLiteral("2004-03-05 23:59:59")), QDate(2004, 3, 5));
  EXPECT_EQ(dateFromColumn(QDate(2004, 3, 5)), QDate(2004, 3, 5));
  EXPECT_EQ(dateFromColumn(QDateTime(QDate(2004, 3, 5), QTime(0, 0))), QDate(2004, 3, 5));
  EXPECT_EQ(dateFromColumn(QVariant()), kNullDate);
  EXPECT_EQ(dateFromColumn(QStringLiteral("不是日期")), kNullDate);
  EXPECT_EQ(dateParameter(QDate(987, 1, 2), DbEngine::Sqlite).toString(), QStringLiteral("0987-01-02"));
}

}  // namespace
