// The local database's two side files changed under an open connection: the
// write-ahead log cut short or replaced, the shared memory cut short or made
// unwritable. The next Save is refused with the file named and nothing written
// (never "saved", never a killed process), and the database, opened again, is
// whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <functional>

#include "db/RegisterStore.h"
#include "db/Schema.h"
#include "db/SearchResultModel.h"
#include "tests/db/DbTestSupport.h"

using namespace ondrevel;
using namespace ondrevel::testing;
using Status = SaveOutcome::Status;

namespace {

// chattr on a file; false when this machine cannot (not root, or a file system without the flags).
bool changeAttributes(const QString& flag, const QString& path) {
  QProcess chattr;
  chattr.start(QStringLiteral("chattr"), {flag, path});
  return chattr.waitForFinished(10000) && chattr.exitStatus() == QProcess::NormalExit && chattr.exitCode() == 0;
}

void cutTo(const QString& path, qint64 size) { ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), size), 0); }

struct Damage {
  const char* name;
  // Does the damage; false to skip the case here.
  std::function<bool(const QString& database)> apply;
  std::function<void(const QString& database)> undo;
  const char* file;  // the side file the message names
  const char* says;
  bool keepsTheSavedWork;  // the database opened again still has the saves before the damage
};

const Damage kDamages[] = {
    {"log cut to nothing",
     [](const QString& db) {
       cutTo(db + "-wal", 0);
       return true;
     },
     {}, "-wal", "被截短", false},
    {"log cut in the middle of its frames",
     [](const QString& db) {
       cutTo(db + "-wal", QFileInfo(db + "-wal").size() / 2);
       return true;
     },
     {}, "-wal", "被截短", false},
    {"log replaced by another's",
     [](const QString& db) {
       QFile log(db + "-wal");
       if (!log.open(QIODevice::ReadWrite)) return false;
       log.seek(16);
       log.write(QByteArray(8, '\x5a'));  // another log's salt
       return true;
     },
     {}, "-wal", "改写或换掉", false},
    {"shared memory cut to nothing",
     [](const QString& db) {
       cutTo(db + "-shm", 0);
       return true;
     },
     {}, "-shm", "被截短", true},
    {"shared memory made immutable",
     [](const QString& db) { return changeAttributes("+i", db + "-shm"); },
     [](const QString& db) { changeAttributes("-i", db + "-shm"); }, "-shm", "不可修改（chattr +i）", true},
};

class LocalFileFaultTest : public ::testing::TestWithParam<Damage> {};

}  // namespace

TEST_P(LocalFileFaultTest, TheNextSaveIsRefusedNamingTheFileAndTheDatabaseStaysWhole) {
  const Damage& damage = GetParam();
  QTemporaryDir folder;
  ConnectionSettings settings;
  settings.sqlitePath = folder.filePath(QStringLiteral("dbs/EntDBS.db"));
  createLocalDatabase(settings.sqlitePath);
  const QString path = settings.sqlitePath;
  {
    auto db = Database::open(settings);
    RegisterStore store(*db);
    ASSERT_EQ(store.saveNew(sampleApplication(QStringLiteral("甲"))).status, Status::Saved);
    const int second = store.saveNew(sampleApplication(QStringLiteral("乙"))).serialNo;
    ASSERT_GT(QFileInfo(path + "-wal").size(), 0) << "the saves wait in the log";
    EXPECT_TRUE(db->usable());
    if (!damage.apply(path)) GTEST_SKIP() << "this machine cannot do that to a file";
    const auto undo = qScopeGuard([&] {
      if (damage.undo) damage.undo(path);
    });

    // Save, Save over a saved row, Delete: refused, named, nothing claimed.
    const SaveOutcome added = store.saveNew(sampleApplication(QStringLiteral("丙")));
    EXPECT_EQ(added.status, Status::Failed);
    const SaveOutcome over = store.save(sampleApplication(QStringLiteral("丁")), QString::number(second), 1);
    EXPECT_EQ(over.status, Status::Failed);
    for (const QString& error : {added.error, over.error}) {
      EXPECT_TRUE(error.contains(QStringLiteral("EntDBS.db") + QString::fromLatin1(damage.file))) << error.toStdString();
      EXPECT_TRUE(error.contains(QString::fromUtf8(damage.says))) << error.toStdString();
      EXPECT_TRUE(error.contains(QStringLiteral("这一次没有"))) << error.toStdString();
    }
    EXPECT_THROW(store.remove(second), OndrevelError);
    EXPECT_FALSE(db->inTransaction());
    // Asked beforehand (as at the window's exit), the database says it cannot take work now.
    QString reason;
    EXPECT_FALSE(db->usable(&reason));
    EXPECT_TRUE(reason.contains(QString::fromUtf8(damage.says))) << reason.toStdString();
    if (QString::fromLatin1(damage.file) == QStringLiteral("-shm")) {
      // Reading touches the shared memory too: a clear error, no killed process.
      try {
        store.load(second);
        ADD_FAILURE() << "read through a damaged shared memory";
      } catch (const OndrevelError& error) {
        EXPECT_TRUE(error.message().contains(QString::fromUtf8(damage.says))) << error.message().toStdString();
      }
    }
  }
  // Opened again (the damage undone where it can be): the database is whole.
  auto db = Database::open(settings);
  QSqlQuery check(db->connection());
  ASSERT_TRUE(check.exec(QStringLiteral("pragma integrity_check")));
  ASSERT_TRUE(check.next());
  EXPECT_EQ(check.value(0).toString(), QStringLiteral("ok"));
  QSqlQuery count(db->connection());
  ASSERT_TRUE(count.exec(QStringLiteral("select count(*) from Register")));
  ASSERT_TRUE(count.next());
  if (damage.keepsTheSavedWork) EXPECT_EQ(count.value(0).toInt(), 2);
  else EXPECT_LE(count.value(0).toInt(), 2) << "what the cut took is gone, nothing more";
  // And it takes new work.
  EXPECT_EQ(RegisterStore(*db).saveNew(sampleApplication(QStringLiteral("戊"))).status, Status::Saved);
}

INSTANTIATE_TEST_SUITE_P(Damages, LocalFileFaultTest, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                           QString name = QString::fromLatin1(info.param.name);
                           name.replace(u' ', u'_').replace(u'-', u'_').remove(u'\'');
                           return name.toStdString();
                         });

// The guard stays out of the way of a sound database: the engine copies its log
// into the database as it always did, and the log stays bounded.
TEST(LocalFileGuard, ASoundLogIsCopiedIntoTheDatabaseAsBefore) {
  QTemporaryDir folder;
  ConnectionSettings settings;
  settings.sqlitePath = folder.filePath(QStringLiteral("dbs/EntDBS.db"));
  createLocalDatabase(settings.sqlitePath);
  auto db = Database::open(settings);
  RegisterStore store(*db);
  for (int i = 0; i < 600; ++i)
    ASSERT_EQ(store.saveNew(sampleApplication(QString::number(i))).status, Status::Saved);
  QSqlQuery checkpoint(db->connection());
  ASSERT_TRUE(checkpoint.exec(QStringLiteral("pragma wal_checkpoint(passive)"))) << checkpoint.lastError().text().toStdString();
  ASSERT_TRUE(checkpoint.next());
  EXPECT_EQ(checkpoint.value(0).toInt(), 0) << "not busy";
  EXPECT_EQ(checkpoint.value(1).toInt(), checkpoint.value(2).toInt()) << "every frame copied";
  // The engine's own copying every thousand pages kept the log near that size.
  EXPECT_LT(QFileInfo(settings.sqlitePath + QStringLiteral("-wal")).size(), 8 * 1024 * 1024);
}
