// A PostgreSQL server that ends the program's session under it (an administrator's
// pg_terminate_backend, a restart): the next action opens a new session and works,
// with every statement the store keeps prepared prepared again; a transaction the
// session took with it is reported as failed and never replayed.
#include <gtest/gtest.h>

#include <QSqlQuery>
#include <QThread>
#include <QVariant>
#include <functional>

#include "db/LookupEntries.h"
#include "db/RegisterStore.h"
#include "db/SearchResultModel.h"
#include "db/SearchStatement.h"
#include "tests/db/DbTestSupport.h"
#include "tests/db/ServerTestKit.h"

using namespace ondrevel;
using namespace ondrevel::testing;
using Status = SaveOutcome::Status;

namespace {

class ServerSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QString skip;
    const std::optional<ConnectionSettings> admin = sharedServerSettings(QStringLiteral("postgres"), &skip);
    if (!admin) GTEST_SKIP() << skip.toStdString();
    m_adminSettings = *admin;
    m_admin = Database::open(m_adminSettings);
    m_name = uniqueServerDatabaseName("ondrevel_sessions");
    m_settings = createServerDatabase(*m_admin, m_adminSettings, m_name);
    db = Database::open(m_settings);
    store = std::make_unique<RegisterStore>(*db);
    ConnectionSettings own = m_settings;
    m_watcher = Database::open(own);
  }
  void TearDown() override {
    store.reset();
    db.reset();
    m_watcher.reset();
    if (m_admin) {
      try {
        m_admin->exec(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true").arg(m_name));
        m_admin->exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
      } catch (const std::exception&) {
      }
    }
  }

  // Ends the program's session (and nothing else) as an administrator would.
  void endSession() {
    const int pid = backendOf(*db);
    QSqlQuery kill(m_admin->connection());
    kill.prepare(QStringLiteral("select pg_terminate_backend(:pid)"));
    kill.bindValue(QStringLiteral(":pid"), pid);
    m_admin->exec(kill);
    kill.finish();
    waitUntilGone(pid);
  }
  void waitUntilGone(int pid) {
    for (int i = 0; i < 1000; ++i) {
      QSqlQuery left(m_admin->connection());
      left.prepare(QStringLiteral("select count(*) from pg_stat_activity where pid = :pid"));
      left.bindValue(QStringLiteral(":pid"), pid);
      m_admin->exec(left);
      if (m_admin->next(left) && left.value(0).toInt() == 0) return;
      left.finish();
      QThread::msleep(10);
    }
    FAIL() << "the backend did not end";
  }
  static int backendOf(Database& database) {
    QSqlQuery pid(database.connection());
    pid.setForwardOnly(true);
    database.prepare(pid, QStringLiteral("select pg_backend_pid()"));
    database.exec(pid);
    EXPECT_TRUE(database.next(pid));
    return pid.value(0).toInt();
  }
  // Rows of Register, counted on a session of the test's own.
  int rows() {
    QSqlQuery count(m_watcher->connection());
    count.setForwardOnly(true);
    m_watcher->prepare(count, QStringLiteral("select count(*) from Register"));
    m_watcher->exec(count);
    m_watcher->next(count);
    return count.value(0).toInt();
  }
  // Runs `statement` on the test database from the test's own session.
  void onDatabase(const QString& statement) { m_watcher->exec(statement); }

  ConnectionSettings m_adminSettings;
  ConnectionSettings m_settings;
  QString m_name;
  std::unique_ptr<Database> m_admin;
  std::unique_ptr<Database> m_watcher;
  std::unique_ptr<Database> db;
  std::unique_ptr<RegisterStore> store;
};

// A trigger that makes the session end itself, as a restart does to a session
// at work: before the write, or (deferred) at the commit.
const char* const kEndsItsSession =
    "CREATE FUNCTION ends_its_session() RETURNS trigger AS $$ "
    "BEGIN PERFORM pg_terminate_backend(pg_backend_pid()); PERFORM pg_sleep(5); RETURN NEW; END $$ LANGUAGE plpgsql";

}  // namespace

TEST_F(ServerSessionTest, EveryOperationWorksOnANewSessionAfterTheServerEndedTheOldOne) {
  const int first = store->saveNew(sampleApplication(QStringLiteral("甲"))).serialNo;
  RowVersion version = 0;
  SearchResultModel search;
  SearchConditions all;
  search.open(*db, buildSearchStatement(all, DbEngine::PostgreSql));

  // Each operation once on the first session (its statements prepared there),
  // then again after the server ended that session.
  struct Step {
    const char* name;
    std::function<void()> run;
  };
  int added = 0;
  std::vector<int> toDelete;
  for (int i = 0; i < 2; ++i) toDelete.push_back(store->saveNew(sampleApplication(QStringLiteral("丁"))).serialNo);
  const Step steps[] = {
      {"load", [&] { ASSERT_TRUE(store->load(first, &version).has_value()); }},
      {"insert",
       [&] {
         const SaveOutcome outcome = store->saveNew(sampleApplication(QStringLiteral("乙")));
         ASSERT_EQ(outcome.status, Status::Saved) << outcome.error.toStdString();
         added = outcome.serialNo;
       }},
      {"update",
       [&] {
         store->load(first, &version);
         const SaveOutcome outcome = store->save(sampleApplication(QStringLiteral("丙")), QString::number(first), version);
         ASSERT_EQ(outcome.status, Status::Saved) << outcome.error.toStdString();
       }},
      {"search", [&] { search.reopen(); EXPECT_GE(search.rowCount(), 2); }},
      {"lookup list", [&] { EXPECT_FALSE(lookupEntries(*db, QStringLiteral("Province")).isEmpty()); }},
      {"delete",
       [&] {
         EXPECT_TRUE(store->remove(toDelete.back()));
         toDelete.pop_back();
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.run();
    const quint64 session = db->sessionNumber();
    endSession();
    step.run();
    EXPECT_EQ(db->sessionNumber(), session + 1) << "a new session replaced the ended one";
    EXPECT_FALSE(db->inTransaction());
  }
  EXPECT_EQ(rows(), 3) << "the first application and the two inserted";
  EXPECT_TRUE(store->load(added).has_value());
  EXPECT_EQ(store->load(first)->text(FieldId::DrugName), sampleApplication(QStringLiteral("丙")).text(FieldId::DrugName));
}

TEST_F(ServerSessionTest, ATransactionWhoseSessionEndedFailsAndIsNeverContinuedOnANewOne) {
  store->saveNew(sampleApplication(QStringLiteral("甲")));
  db->beginTransaction();
  db->exec(QStringLiteral("insert into Register (EnterpriseName) values ('半途')"));
  const quint64 session = db->sessionNumber();
  endSession();
  try {
    db->exec(QStringLiteral("insert into Register (EnterpriseName) values ('半途二')"));
    FAIL() << "a statement of the ended transaction ran";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.kind(), DatabaseError::Kind::ConnectionLost);
    EXPECT_TRUE(error.message().contains(QStringLiteral("写入中途断开"))) << error.message().toStdString();
    EXPECT_TRUE(error.message().contains(QStringLiteral("数据库中的内容没有改变"))) << error.message().toStdString();
  }
  // Still inside the failed transaction: nothing reconnects under it.
  EXPECT_TRUE(db->inTransaction());
  EXPECT_THROW(db->exec(QStringLiteral("select 1")), DatabaseError);
  EXPECT_EQ(db->sessionNumber(), session);
  db->rollback();
  EXPECT_FALSE(db->inTransaction());
  EXPECT_EQ(rows(), 1) << "the first insert went with its session";
  // The next action has a new session.
  EXPECT_EQ(store->saveNew(sampleApplication(QStringLiteral("乙"))).status, Status::Saved);
  EXPECT_EQ(db->sessionNumber(), session + 1);
  EXPECT_EQ(rows(), 2);
}

TEST_F(ServerSessionTest, ASaveWhoseSessionEndsBeforeItsCommitFailsAndIsNotReplayed) {
  struct Case {
    const char* name;
    const char* trigger;
    const char* says;
  };
  const Case cases[] = {
      {"during the write",
       "CREATE TRIGGER EndsItsSession BEFORE INSERT OR UPDATE ON Register FOR EACH ROW EXECUTE FUNCTION ends_its_session()",
       "写入中途断开"},
      // The COMMIT's answer never comes; the server, asked afterwards, tells
      // that the transaction was undone.
      {"at the commit",
       "CREATE CONSTRAINT TRIGGER EndsItsSession AFTER INSERT OR UPDATE ON Register DEFERRABLE INITIALLY DEFERRED "
       "FOR EACH ROW EXECUTE FUNCTION ends_its_session()",
       "提交时断开，服务器确认这一次写入没有生效"},
  };
  onDatabase(QString::fromLatin1(kEndsItsSession));
  const int key = store->saveNew(sampleApplication(QStringLiteral("甲"))).serialNo;
  RowVersion version = 0;
  ASSERT_TRUE(store->load(key, &version));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    onDatabase(QString::fromLatin1(c.trigger));
    for (const bool update : {false, true}) {
      SCOPED_TRACE(update ? "update" : "insert");
      const SaveOutcome outcome = update ? store->save(sampleApplication(QStringLiteral("乙")), QString::number(key), version)
                                         : store->saveNew(sampleApplication(QStringLiteral("乙")));
      EXPECT_EQ(outcome.status, Status::Failed);
      EXPECT_TRUE(outcome.error.contains(QString::fromUtf8(c.says))) << outcome.error.toStdString();
      EXPECT_FALSE(outcome.error.contains(QStringLiteral("成功")));
      EXPECT_FALSE(db->inTransaction());
      EXPECT_EQ(rows(), 1) << "never replayed";
    }
    onDatabase(QStringLiteral("DROP TRIGGER EndsItsSession ON Register"));
  }
  // The stored row is as it was, and the next Save works on a new session.
  EXPECT_EQ(store->load(key)->text(FieldId::DrugName), sampleApplication(QStringLiteral("甲")).text(FieldId::DrugName));
  const SaveOutcome after = store->save(sampleApplication(QStringLiteral("丙")), QString::number(key), version);
  EXPECT_EQ(after.status, Status::Saved) << after.error.toStdString();
  EXPECT_EQ(rows(), 1);
}

TEST_F(ServerSessionTest, AServerThatTakesNoNewSessionIsSaidToBeOutOfReach) {
  const int key = store->saveNew(sampleApplication(QStringLiteral("甲"))).serialNo;
  m_watcher.reset();
  m_admin->exec(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS false").arg(m_name));
  endSession();
  const SaveOutcome outcome = store->saveNew(sampleApplication(QStringLiteral("乙")));
  EXPECT_EQ(outcome.status, Status::Failed);
  // What happened, that nothing was written, what to do; and the server's own reason.
  for (const char* part : {"连接已断开", "重新连接也没有成功", "什么也没有写入数据库", "请确认数据库服务器已经启动"})
    EXPECT_TRUE(outcome.error.contains(QString::fromUtf8(part))) << outcome.error.toStdString();
  EXPECT_TRUE(outcome.error.contains(m_name)) << outcome.error.toStdString();
  QString reason;
  EXPECT_FALSE(db->usable(&reason));
  EXPECT_TRUE(reason.contains(QStringLiteral("重新连接也没有成功"))) << reason.toStdString();
  EXPECT_TRUE(db->connectionLost());
  EXPECT_THROW(store->load(key), DatabaseError);

  m_admin->exec(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true").arg(m_name));
  EXPECT_TRUE(db->usable());
  EXPECT_FALSE(db->connectionLost());
  EXPECT_TRUE(store->load(key).has_value());
  m_watcher = Database::open(m_settings);
  EXPECT_EQ(rows(), 1);
}

TEST_F(ServerSessionTest, ASoundSessionIsKept) {
  store->saveNew(sampleApplication(QStringLiteral("甲")));
  const int backend = backendOf(*db);
  for (int i = 0; i < 20; ++i) {
    db->reconnectIfBroken();
    ASSERT_TRUE(store->load(1).has_value());
  }
  EXPECT_TRUE(db->usable());
  EXPECT_EQ(db->sessionNumber(), 1u);
  EXPECT_EQ(backendOf(*db), backend);
}

TEST_F(ServerSessionTest, ACommitWhoseAnswerIsLostIsAskedAfterAndNeverSavedTwice) {
  CommitAnswerCutter relay(m_settings.port);
  ConnectionSettings through = m_settings;
  through.port = relay.port();
  store.reset();
  db = Database::open(through);
  store = std::make_unique<RegisterStore>(*db);

  // A new application: the server has it, the answer was lost. The Save asks
  // the server on a new session and is the Save it was, with its key.
  relay.cutNextCommit();
  const SaveOutcome added = store->saveNew(sampleApplication(QStringLiteral("甲")));
  ASSERT_TRUE(relay.cut());
  ASSERT_EQ(added.status, Status::Saved) << added.error.toStdString();
  EXPECT_EQ(rows(), 1);
  RowVersion version = 0;
  ASSERT_TRUE(store->load(added.serialNo, &version).has_value());
  EXPECT_EQ(version, added.version);

  // The same over a saved row: the next Save goes over the version it wrote.
  relay.cutNextCommit();
  const SaveOutcome over = store->save(sampleApplication(QStringLiteral("乙")), QString::number(added.serialNo), version);
  ASSERT_TRUE(relay.cut());
  ASSERT_EQ(over.status, Status::Saved) << over.error.toStdString();
  const SaveOutcome again = store->save(sampleApplication(QStringLiteral("丙")), QString::number(added.serialNo), over.version);
  EXPECT_EQ(again.status, Status::Saved) << again.error.toStdString();
  EXPECT_EQ(rows(), 1) << "nothing saved twice";
  EXPECT_EQ(store->load(added.serialNo)->text(FieldId::DrugName), sampleApplication(QStringLiteral("丙")).text(FieldId::DrugName));
  // Closed before the relay goes.
  store.reset();
  db.reset();
}
