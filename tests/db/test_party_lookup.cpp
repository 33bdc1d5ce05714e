// The parties of earlier applications, on the local file and on PostgreSQL: the
// names that begin with what is typed, each party's most recent application, and
// the indexes the look-ups go through, in a new database and in one the program's
// upgrade brings up to date.
#include <gtest/gtest.h>

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include "db/PartyLookup.h"
#include "db/RegisterStore.h"
#include "db/RegisterVersioning.h"
#include "db/SchemaUpgrade.h"
#include "tests/db/DbTestSupport.h"

using namespace ondrevel;
using namespace ondrevel::testing;

namespace {

class PartyLookupTest : public ::testing::TestWithParam<DbEngine> {
 protected:
  void SetUp() override {
    QString skip;
    m_db = TestDatabase::create(GetParam(), &skip);
    if (!m_db) GTEST_SKIP() << skip.toStdString();
    store = std::make_unique<RegisterStore>(m_db->db());
    lookup = std::make_unique<PartyLookup>(m_db->db());
  }

  int save(const QString& entrusting, const QString& entrusted, const QString& contact = QStringLiteral("联系人")) {
    ApplicationRecord record = sampleApplication(contact);
    record.setText(FieldId::EntrustEntName, entrusting);
    record.setText(FieldId::AcceptEntName, entrusted);
    record.setText(FieldId::EntrustLXR, contact);
    record.setText(FieldId::AcceptLXR, contact);
    const SaveOutcome outcome = store->saveNew(record);
    EXPECT_EQ(outcome.status, SaveOutcome::Status::Saved) << outcome.error.toStdString();
    return outcome.serialNo;
  }

  // Sets a row's save stamp, past the trigger that stamps every update.
  void stamp(int serialNo, const QString& when) {
    Database& db = m_db->db();
    const bool server = GetParam() == DbEngine::PostgreSql;
    if (server) db.exec(QStringLiteral("ALTER TABLE Register DISABLE TRIGGER USER"));
    QSqlQuery query(db.connection());
    db.prepare(query, when.isEmpty() ? QStringLiteral("update Register set RegDate = NULL where SerialNo = :k")
                                     : QStringLiteral("update Register set RegDate = :d where SerialNo = :k"));
    if (!when.isEmpty()) query.bindValue(QStringLiteral(":d"), when);
    query.bindValue(QStringLiteral(":k"), serialNo);
    db.exec(query);
    if (server) db.exec(QStringLiteral("ALTER TABLE Register ENABLE TRIGGER USER"));
  }

  // How the engine runs a look-up statement, its parameters given as literals.
  QString plan(QString statement) {
    const QString high = QStringLiteral("'江") + QString::fromUcs4(U"\U0010FFFF", 1) + u'\'';
    statement.replace(QStringLiteral(":Low"), QStringLiteral("'江'"))
        .replace(QStringLiteral(":High"), high)
        .replace(QStringLiteral(":After"), QStringLiteral("'江'"))
        .replace(QStringLiteral(":Key"), QStringLiteral("'江苏'"))
        .replace(QStringLiteral(":Name"), QStringLiteral("'江苏'"));
    return m_db->queryPlan(statement);
  }

  std::unique_ptr<TestDatabase> m_db;
  std::unique_ptr<RegisterStore> store;
  std::unique_ptr<PartyLookup> lookup;
};

TEST_P(PartyLookupTest, NamesBeginningWithWhatIsTypedEachOnceInOrder) {
  save(QStringLiteral("江苏恒远制药有限公司"), QStringLiteral("浙江康泰药业股份有限公司"));
  save(QStringLiteral("江苏恒远制药有限公司"), QStringLiteral("浙江康泰药业股份有限公司"));
  save(QStringLiteral("江苏恒泰药业股份有限公司"), QStringLiteral("江苏恒远制药有限公司"));
  save(QStringLiteral("江西青峰药业有限公司"), QStringLiteral("ABC制药（苏州）有限公司"));
  save(QStringLiteral("江"), QStringLiteral("abc制药（苏州）有限公司"));
  save(QStringLiteral("百分%之百_制药!公司"), QStringLiteral("Abd药业"));
  save(QStringLiteral("百分百制药公司"), QStringLiteral(""));

  const struct {
    Party party;
    const char* typed;
    int limit;
    QStringList names;
  } cases[] = {
      {Party::Entrusting, "江苏", 12, {QStringLiteral("江苏恒泰药业股份有限公司"), QStringLiteral("江苏恒远制药有限公司")}},
      {Party::Entrusting, "江", 12,
       {QStringLiteral("江"), QStringLiteral("江苏恒泰药业股份有限公司"), QStringLiteral("江苏恒远制药有限公司"),
        QStringLiteral("江西青峰药业有限公司")}},
      {Party::Entrusting, "江", 2, {QStringLiteral("江"), QStringLiteral("江苏恒泰药业股份有限公司")}},
      {Party::Entrusting, "  江苏恒远", 12, {QStringLiteral("江苏恒远制药有限公司")}},
      // Each party's own names.
      {Party::Entrusted, "江苏", 12, {QStringLiteral("江苏恒远制药有限公司")}},
      {Party::Entrusted, "浙江", 12, {QStringLiteral("浙江康泰药业股份有限公司")}},
      // Letters A to Z in either case: of two names differing only so, one.
      {Party::Entrusted, "abc", 12, {QStringLiteral("ABC制药（苏州）有限公司")}},
      {Party::Entrusted, "AB", 12, {QStringLiteral("ABC制药（苏州）有限公司"), QStringLiteral("Abd药业")}},
      // The typed text is taken literally, wildcards and all.
      {Party::Entrusting, "百分%", 12, {QStringLiteral("百分%之百_制药!公司")}},
      {Party::Entrusting, "百分_", 12, {}},
      {Party::Entrusting, "百分", 12, {QStringLiteral("百分%之百_制药!公司"), QStringLiteral("百分百制药公司")}},
      {Party::Entrusting, "浙江", 12, {}},
      {Party::Entrusting, "", 12, {}},
      {Party::Entrusting, "   ", 12, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.party == Party::Entrusting ? " (entrusting)" : " (entrusted)"));
    QStringList got = lookup->names(c.party, QString::fromUtf8(c.typed), c.limit);
    if (!c.names.isEmpty() && c.names.first().startsWith(u'A')) {
      // Which spelling of a name stands for both is the engine's.
      for (QString& name : got)
        if (name.compare(QStringLiteral("ABC制药（苏州）有限公司"), Qt::CaseInsensitive) == 0)
          name = QStringLiteral("ABC制药（苏州）有限公司");
    }
    EXPECT_EQ(got, c.names) << got.join(u'|').toStdString();
  }
}

TEST_P(PartyLookupTest, APartysLatestApplicationIsTheOneSavedLast) {
  const int first = save(QStringLiteral("江苏恒远制药有限公司"), QStringLiteral("甲"), QStringLiteral("第一位"));
  const int second = save(QStringLiteral("江苏恒远制药有限公司"), QStringLiteral("乙"), QStringLiteral("第二位"));
  const int other = save(QStringLiteral("江苏恒远制药有限公司（南京分厂）"), QStringLiteral("甲"), QStringLiteral("别家"));
  // Saved in the same second: the later key.
  stamp(first, QStringLiteral("2024-03-01 10:00:00"));
  stamp(second, QStringLiteral("2024-03-01 10:00:00"));
  std::optional<PartyApplication> latest = lookup->latest(Party::Entrusting, QStringLiteral("江苏恒远制药有限公司"));
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->serialNo, second);
  EXPECT_EQ(latest->record.text(FieldId::EntrustLXR), QStringLiteral("第二位"));
  EXPECT_EQ(latest->savedAt, QDateTime(QDate(2024, 3, 1), QTime(10, 0)));

  // The first saved again later: it is the most recent now; a row without a stamp never is.
  stamp(first, QStringLiteral("2024-05-02 08:30:00"));
  stamp(other, QString());
  latest = lookup->latest(Party::Entrusting, QStringLiteral("江苏恒远制药有限公司"));
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->serialNo, first);
  EXPECT_EQ(latest->record.text(FieldId::EntrustLXR), QStringLiteral("第一位"));
  // Every detail of the party, as Load gives it (memos with their line breaks).
  const ApplicationRecord saved = *store->load(first);
  for (const FieldId id : partyDetailFields(Party::Entrusting))
    EXPECT_EQ(latest->record.text(id), saved.text(id)) << fieldDef(id).name;
  EXPECT_EQ(latest->record.text(FieldId::EntrustEntName), QStringLiteral("江苏恒远制药有限公司"));

  // The entrusted party's own most recent application, by its own name.
  latest = lookup->latest(Party::Entrusted, QStringLiteral("甲"));
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->serialNo, first);
  for (const FieldId id : partyDetailFields(Party::Entrusted))
    EXPECT_EQ(latest->record.text(id), saved.text(id)) << fieldDef(id).name;
  // Exactly that name: not another that differs in letter case or is longer.
  EXPECT_FALSE(lookup->latest(Party::Entrusting, QStringLiteral("江苏恒远制药")));
  save(QStringLiteral("ABC制药"), QStringLiteral("丙"));
  EXPECT_TRUE(lookup->latest(Party::Entrusting, QStringLiteral("ABC制药")));
  EXPECT_FALSE(lookup->latest(Party::Entrusting, QStringLiteral("abc制药")));
}

TEST_P(PartyLookupTest, TheLookUpsGoThroughTheIndexesOfANewDatabase) {
  EXPECT_TRUE(hasPartyIndexes(m_db->db()));
  for (const Party party : {Party::Entrusting, Party::Entrusted}) {
    const QString index = party == Party::Entrusting ? QStringLiteral("register_entrustparty")
                                                     : QStringLiteral("register_acceptparty");
    const QString steps = plan(partyNameStatement(party, GetParam(), true));
    EXPECT_TRUE(steps.toLower().contains(index)) << steps.toStdString();
    const QString planned = plan(partyLatestStatement(party, GetParam()));
    EXPECT_TRUE(planned.toLower().contains(index)) << planned.toStdString();
  }
}

// An older database gets the indexes by the program's upgrade path, the first
// Save: one from before row versions, and one of this version made without them.
TEST_P(PartyLookupTest, TheFirstSaveAddsTheIndexesToAnOlderDatabase) {
  QFile file(QStringLiteral(ONDREVEL_DB_TEST_DATA "/register-before-versions-%1.sql")
                 .arg(GetParam() == DbEngine::Sqlite ? QStringLiteral("sqlite") : QStringLiteral("postgresql")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
  QString script;
  for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n'))
    if (!line.startsWith(QStringLiteral("--"))) script += line + u'\n';
  Database& db = m_db->db();
  // The table of that version, and none of the tables that came later.
  db.exec(QStringLiteral("DROP TABLE SubmissionKey"));
  db.exec(QStringLiteral("DROP TABLE Register"));
  for (const QString& statement : script.split(QStringLiteral(";\n"), Qt::SkipEmptyParts))
    if (!statement.trimmed().isEmpty()) db.exec(statement);
  recordSchemaVersionAs(db, 0);
  ASSERT_FALSE(hasPartyIndexes(db));
  // Names are found without the indexes too.
  QSqlQuery insert(db.connection());
  db.prepare(insert, QStringLiteral("insert into Register (EnterpriseName, EntrustEntName) values ('旧甲', '江苏旧厂')"));
  db.exec(insert);
  EXPECT_EQ(lookup->names(Party::Entrusting, QStringLiteral("江苏"), 12), QStringList{QStringLiteral("江苏旧厂")});

  RegisterStore firstWindow(db);
  ASSERT_EQ(firstWindow.saveNew(sampleApplication(QStringLiteral("新"))).status, SaveOutcome::Status::Saved);
  EXPECT_TRUE(hasRowVersion(db));
  EXPECT_TRUE(hasPartyIndexes(db));

  // This version's table without them: the next program's first Save adds them.
  db.exec(QStringLiteral("DROP INDEX Register_EntrustParty"));
  db.exec(QStringLiteral("DROP INDEX Register_AcceptParty"));
  recordSchemaVersionAs(db, int(SchemaStep::PartyIndexes) - 1);
  ASSERT_FALSE(hasPartyIndexes(db));
  RegisterStore nextRun(db);
  ASSERT_EQ(nextRun.saveNew(sampleApplication(QStringLiteral("又"))).status, SaveOutcome::Status::Saved);
  EXPECT_TRUE(hasPartyIndexes(db));
  EXPECT_EQ(lookup->names(Party::Entrusting, QStringLiteral("江苏"), 12), QStringList{QStringLiteral("江苏旧厂")});
}

INSTANTIATE_TEST_SUITE_P(Engines, PartyLookupTest, ::testing::Values(DbEngine::Sqlite, DbEngine::PostgreSql),
                         [](const auto& info) { return engineTestName(info.param).toStdString(); });

}  // namespace
