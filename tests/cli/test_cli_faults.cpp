// ondrevel-cli under the faults the acceptance office meets: a damaged database,
// runs killed at random moments, a link planted in the output folder, a server
// that stops answering, names and values that carry terminal control sequences,
// databases that are not the program's and folders the user may not write.
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "db/Database.h"
#include "db/Schema.h"
#include "platform/Gb.h"
#include "tests/cli/CliServerKit.h"
#include "tests/cli/CliSqlKit.h"

namespace ondrevel::testing {
namespace {

// A run of `program` in `folder`: as nobody when the test runs as root, who may
// read and write anywhere.
CliRun runWithoutRootsRights(const QString& folder, const QString& program, const QStringList& args) {
  QProcess process;
  process.setWorkingDirectory(folder);
  if (::geteuid() == 0)
    process.setChildProcessModifier([] {
      (void)!::setgroups(0, nullptr);
      (void)!::setgid(65534);
      (void)!::setuid(65534);
    });
  process.start(program, args);
  process.waitForFinished(60000);
  CliRun result;
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.out = QString::fromUtf8(process.readAllStandardOutput());
  result.err = QString::fromUtf8(process.readAllStandardError());
  return result;
}

// Whether a terminal could act on something in `text`: any C0 control but the
// line end (and TSV's separating tab), DEL or a C1 control.
bool hasRawControl(const QString& text, bool tabsAllowed = false) {
  // Works on UTF-16 code units. Surrogate halves start at 0xD800, so the two parts of a character
  // beyond the basic plane cannot be mistaken for a control. A carriage return counts as raw,
  // because only the line feed is exempt.
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u == u'\n' || (tabsAllowed && u == u'\t')) continue;
    if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) return true;
  }
  return false;
}

// Random moments, reproducible with ONDREVEL_TEST_SEED.
std::mt19937& randomness() {
  // The engine is seeded once, on first use, and shared by the tests of the process, so a draw
  // depends on the draws made before it. To repeat a run, use the printed seed with the same
  // selection and order of tests. The callers also scale their moments by a measured duration, so
  // the milliseconds follow the speed of the machine too.
  static std::mt19937 engine = [] {
    // A value that is not a number reads as 0 and is used as the seed 0; only an unset variable
    // gives a fresh random seed.
    const unsigned seed = qEnvironmentVariableIsSet("ONDREVEL_TEST_SEED")
                              ? unsigned(qEnvironmentVariableIntValue("ONDREVEL_TEST_SEED"))
                              : std::random_device{}();
    std::cerr << "random moments from ONDREVEL_TEST_SEED=" << seed << '\n';
    return std::mt19937(seed);
  }();
  return engine;
}

// Kills the companion with SIGKILL `milliseconds` after its start.
std::function<void(QProcess&)> killAfter(int milliseconds) {
  // The delay is captured by value because the returned callback runs after killAfter has
  // returned. SIGKILL cannot be caught, so the companion gets no chance to tidy up, which is the
  // point of the tests that use this.
  return [milliseconds](QProcess& process) {
    QThread::msleep(ulong(milliseconds));
    ::kill(pid_t(process.processId()), SIGKILL);
  };
}

template <class Fixture>
class FaultKit : public Fixture {
 protected:
  // `count` applications, one file each, with acceptance numbers prefix-0 ...
  QStringList writeBatch(const QString& prefix, int count) {
    // With prefix "k", file 7 is k007.xml and carries the number K-007. The distinct numbers
    // matter: an import recognises a file by its content, so identical records would be skipped as
    // already imported instead of being saved one by one.
    QStringList files;
    for (int i = 0; i < count; ++i) {
      ApplicationRecord record = fullApplication();
      record.setText(FieldId::SerialNumber, QStringLiteral("%1-%2").arg(prefix.toUpper()).arg(i, 3, 10, QLatin1Char('0')));
      const QString name = QStringLiteral("%1%2.xml").arg(prefix).arg(i, 3, 10, QLatin1Char('0'));
      EXPECT_TRUE(this->writeExchange(name, record));
      files << name;
    }
    return files;
  }

  // Acceptance number -> key of every saved application; fails on a number saved twice.
  std::map<QString, int> savedByNumber(const QStringList& databaseArgs) {
    // Reads back through the companion's own JSON list rather than through SQL, so the same code
    // serves a local file and a server. An empty `databaseArgs` leaves the choice of database to
    // the companion's settings.
    const CliRun run = this->cli(QStringList{"list", "--json"} + databaseArgs);
    EXPECT_EQ(run.exitCode, 0) << describe(run);
    std::map<QString, int> saved;
    for (const auto& row : QJsonDocument::fromJson(run.out.toUtf8()).array()) {
      const QString number = row.toObject().value("SerialNumber").toString();
      EXPECT_FALSE(saved.count(number)) << "saved twice: " << number.toStdString();
      saved[number] = row.toObject().value("SerialNo").toInt();
    }
    return saved;
  }

  // An application saved in t.db from a.xml, and `shared` made a folder that another
  // user may enter. Its path, or empty when any of it failed.
  QString savedApplicationAndASharedFolder(const QTemporaryDir& shared) {
    if (!this->writeExchange("a.xml", fullApplication())) return {};
    if (this->cli({"import", "--db", "t.db", "a.xml"}).exitCode != 0 || !shared.isValid()) return {};
    if (::chmod(QFile::encodeName(shared.path()).constData(), 0755) != 0) return {};
    return shared.path();
  }

  // Runs of the companion started together, each writing into files of its own
  // (a pipe left unread would hold one back); their results in order.
  std::vector<CliRun> cliTogether(const QList<QStringList>& argsOfEach) {
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < argsOfEach.size(); ++i) {
      auto process = std::make_unique<QProcess>();
      process->setWorkingDirectory(this->work.path());
      process->setStandardOutputFile(this->path(QStringLiteral("together-%1.out").arg(i)));
      process->setStandardErrorFile(this->path(QStringLiteral("together-%1.err").arg(i)));
      processes.push_back(std::move(process));
    }
    for (int i = 0; i < argsOfEach.size(); ++i) processes[size_t(i)]->start(this->program(), argsOfEach[i]);
    std::vector<CliRun> runs;
    for (int i = 0; i < argsOfEach.size(); ++i) {
      QProcess& process = *processes[size_t(i)];
      CliRun run;
      if (process.waitForStarted(30000) && process.waitForFinished(300000)) {
        run.crashed = process.exitStatus() != QProcess::NormalExit;
        run.exitCode = run.crashed ? -1 : process.exitCode();
      }
      run.out = QString::fromUtf8(this->readBytes(QStringLiteral("together-%1.out").arg(i)));
      run.err = QString::fromUtf8(this->readBytes(QStringLiteral("together-%1.err").arg(i)));
      runs.push_back(run);
    }
    return runs;
  }

  // Imports of the same batch started together: every file saved by exactly one
  // of them, the others naming it imported with that key, every run successful.
  // `freshDatabase(trial)` gives each trial its database (arguments to the
  // companion); odd trials start where each file was imported and its
  // application deleted since, so that every run takes the content over at once.
  void expectImportsTogetherSaveEachFileOnce(const std::function<QStringList(int trial)>& freshDatabase,
                                             const std::function<void(const QStringList&)>& deleteApplications) {
    const QStringList files = writeBatch("c", 500);
    for (const int together : {2, 4}) {
      for (int trial = 0; trial < 5; ++trial) {
        SCOPED_TRACE(::testing::Message() << together << " imports together, trial " << trial);
        const QStringList database = freshDatabase(together * 10 + trial);
        if (trial % 2 == 1) {
          ASSERT_EQ(this->cli(QStringList{"import"} + database + files).exitCode, 0);
          deleteApplications(database);
          ASSERT_TRUE(savedByNumber(database).empty());
        }
        const std::vector<CliRun> runs =
            cliTogether(QList<QStringList>(together, QStringList{"import"} + database + files));
        const std::map<QString, int> saved = savedByNumber(database);
        EXPECT_EQ(saved.size(), size_t(files.size()));
        std::vector<int> savers(size_t(files.size()), 0);
        QStringList wrong;
        for (const CliRun& run : runs) {
          EXPECT_EQ(run.exitCode, 0) << run.err.left(2000).toStdString();
          EXPECT_TRUE(run.err.isEmpty()) << run.err.left(2000).toStdString();
          QStringList lines;
          for (const QString& line : run.outLines()) lines << withoutResubmissionNote(line);
          ASSERT_EQ(lines.size(), files.size()) << run.out.left(2000).toStdString();
          for (int i = 0; i < files.size(); ++i) {
            const QString number = QFileInfo(files[i]).completeBaseName().toUpper().insert(1, u'-');
            const QString key = saved.count(number) ? QString::number(saved.at(number)) : QStringLiteral("?");
            if (lines[i] == files[i] + QStringLiteral(": 唯一编号 ") + key)
              ++savers[size_t(i)];
            else if (lines[i] != files[i] + QStringLiteral(": 已导入，唯一编号 ") + key)
              wrong << lines[i];
          }
        }
        EXPECT_TRUE(wrong.isEmpty()) << wrong.mid(0, 10).join(u'\n').toStdString();
        const auto once = std::count(savers.begin(), savers.end(), 1);
        EXPECT_EQ(once, files.size()) << "files saved by no run or by several";
      }
    }
  }

  // A database whose record of imports was made before one import could hold its
  // content, left by earlier versions with doubled imports: a.xml saved as 1 and
  // 3, b.xml as 2 and 4 (4 deleted since), c.xml as 5 (deleted). Two runs then
  // import a, b, c and a new d.xml together, upgrading the record as they start:
  // each content is held by its latest application, nothing is deleted, and the
  // database refuses a second holder from then on.
  void expectAnUpgradeKeepsDoubledImportsAndAddsTheConstraint(const QStringList& database, DbEngine engine,
                                                               const std::function<void(const QString&)>& sql) {
    const QStringList names{"a", "b", "c", "d"};
    for (const QString& name : names) {
      ApplicationRecord record = fullApplication();
      record.setText(FieldId::SerialNumber, name.toUpper());
      ASSERT_TRUE(this->writeExchange(name + QStringLiteral(".xml"), record));
    }
    const auto import = [&](const QStringList& args) {
      const CliRun run = this->cli(QStringList{"import"} + database + args);
      EXPECT_EQ(run.exitCode, 0) << describe(run);
      return run.outLines();
    };
    import({"a.xml", "b.xml"});
    import({"--again", "a.xml", "b.xml", "c.xml"});
    ASSERT_EQ(this->cli(QStringList{"delete", "--yes", "4", "5"} + database).exitCode, 0);
    // The record as earlier versions kept it: no claims, one index on the digest.
    for (const QString& statement :
         {QStringLiteral("alter table ImportedFile rename to NewImportedFile"),
          QStringLiteral("create table ImportedFile (Digest VARCHAR(64) NOT NULL, FileName TEXT NOT NULL, "
                         "SerialNo INTEGER NOT NULL, ImportedAt %1)").arg(timestampColumnType(engine)),
          QStringLiteral("insert into ImportedFile select Digest, FileName, SerialNo, ImportedAt from NewImportedFile"),
          QStringLiteral("drop table NewImportedFile"),
          QStringLiteral("create index ImportedFile_Digest on ImportedFile (Digest)"),
          // Earlier versions recorded no schema version.
          engine == DbEngine::Sqlite ? QStringLiteral("pragma user_version = 0") : QStringLiteral("drop table SchemaVersion")})
      sql(statement);

    const std::vector<CliRun> runs = cliTogether(
        QList<QStringList>(2, QStringList{"import"} + database + QStringList{"a.xml", "b.xml", "c.xml", "d.xml"}));
    // Both doubles of a are kept; c and d are new, each saved once.
    const auto listed = [&] {
      const CliRun list = this->cli(QStringList{"list", "--json"} + database);
      std::map<QString, QList<int>> keys;
      for (const auto& row : QJsonDocument::fromJson(list.out.toUtf8()).array())
        keys[row.toObject().value("SerialNumber").toString()] << row.toObject().value("SerialNo").toInt();
      return keys;
    };
    std::map<QString, QList<int>> keys = listed();
    EXPECT_EQ(keys["A"], (QList<int>{1, 3}));
    EXPECT_EQ(keys["B"], QList<int>{2});
    EXPECT_EQ(keys["C"].size(), 1);
    EXPECT_EQ(keys["D"].size(), 1);
    std::map<QString, int> saved;
    for (const auto& [number, ofNumber] : keys) saved[number] = ofNumber.constLast();
    int savedNew = 0;
    for (const CliRun& run : runs) {
      EXPECT_EQ(run.exitCode, 0) << describe(run);
      QStringList lines;
      for (const QString& line : run.outLines()) lines << withoutResubmissionNote(line);
      ASSERT_EQ(lines.size(), 4) << describe(run);
      EXPECT_EQ(lines[0], "a.xml: 已导入，唯一编号 3");
      EXPECT_EQ(lines[1], "b.xml: 已导入，唯一编号 2");
      for (int i = 2; i < 4; ++i) {
        const QString key = QString::number(saved.count(names[i].toUpper()) ? saved.at(names[i].toUpper()) : -1);
        if (lines[i] == names[i] + QStringLiteral(".xml: 唯一编号 ") + key)
          ++savedNew;
        else
          EXPECT_EQ(lines[i], names[i] + QStringLiteral(".xml: 已导入，唯一编号 ") + key);
      }
    }
    EXPECT_EQ(savedNew, 2);
    // A second holder of a's content is refused by the database itself.
    const QString digestOfA =
        QString::fromLatin1(QCryptographicHash::hash(this->readBytes("a.xml"), QCryptographicHash::Sha256).toHex());
    EXPECT_ANY_THROW(sql(QStringLiteral("insert into ImportedFile (Digest, FileName, SerialNo, Claimed) "
                                        "values ('%1', 'by hand', 1, 1)").arg(digestOfA)));
    // Imports made again on purpose are still recorded beside it.
    const QString again = withoutResubmissionNote(import({"--again", "a.xml"}).value(0));
    keys = listed();
    EXPECT_EQ(keys["A"].size(), 3);
    EXPECT_EQ(again, "a.xml: 唯一编号 " + QString::number(keys["A"].constLast()));
  }

  // A resumed batch's report names every file once, with the key its one saved
  // application has.
  void expectEachFileSavedOnce(const CliRun& resumed, const QStringList& files, const QStringList& databaseArgs) {
    const std::map<QString, int> saved = savedByNumber(databaseArgs);
    EXPECT_EQ(saved.size(), size_t(files.size()));
    const QStringList lines = resumed.outLines();
    ASSERT_EQ(lines.size(), files.size()) << describe(resumed);
    for (int i = 0; i < files.size(); ++i) {
      const QString number = QFileInfo(files[i]).completeBaseName().toUpper().insert(1, u'-');
      const QString line = withoutResubmissionNote(lines[i]);
      EXPECT_TRUE(line.startsWith(files[i] + QStringLiteral(": "))) << line.toStdString();
      EXPECT_EQ(line.section(QStringLiteral("唯一编号 "), 1).toInt(), saved.count(number) ? saved.at(number) : -1)
          << line.toStdString();
    }
  }
};

// Each of `files` has its line "file: 保存出错：" with the database's reason.
void expectSaveErrors(const CliRun& run, const QStringList& files, const char* reason) {
  // One matching line per file is enough, and it must hold both the file's own prefix and the
  // reason. Other lines, such as the closing summary, are ignored here and checked by the caller.
  for (const QString& file : files) {
    bool reported = false;
    for (const QString& line : run.errLines())
      reported |= line.startsWith(file + QStringLiteral(": 保存出错：")) && line.contains(QString::fromUtf8(reason));
    EXPECT_TRUE(reported) << file.toStdString() << '\n' << describe(run);
  }
}

using CliFaultTest = FaultKit<CliTest>;
using CliServerFaultTest = FaultKit<CliServerTest>;

// ---- read errors --------------------------------------------------------------------

TEST_F(CliFaultTest, ADamagedDatabaseFailsEveryReadingCommandWithItsReason) {
  constexpr int kRows = 1000;
  {
    // Rows of about 1 KB: the table's leaves fill the middle of the file, under
    // one root page near its start.
    ConnectionSettings settings;
    settings.sqlitePath = path("t.db");
    auto database = Database::open(settings);
    database->beginTransaction();
    QSqlQuery insert(database->connection());
    ASSERT_TRUE(insert.prepare("insert into Register (SerialNumber, EnterpriseName, DrugName, Memo) values (?, ?, ?, ?)"));
    for (int i = 1; i <= kRows; ++i) {
      insert.bindValue(0, QStringLiteral("WT%1").arg(i, 6, 10, QLatin1Char('0')));
      insert.bindValue(1, QStringLiteral("企业%1").arg(i));
      insert.bindValue(2, QStringLiteral("药品%1").arg(i));
      insert.bindValue(3, QString(300, u'备'));
      database->exec(insert);
    }
    database->commit();
  }
  ASSERT_EQ(listedKeys().size(), kRows);
  {
    // Pages from 45 % to 55 % of the file overwritten, as a failing disk leaves them.
    QFile file(path("t.db"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    constexpr qint64 kPage = 4096;
    const qint64 pages = file.size() / kPage;
    ASSERT_GT(pages, 200);
    for (qint64 page = pages * 45 / 100; page < pages * 55 / 100; ++page) {
      ASSERT_TRUE(file.seek(page * kPage));
      ASSERT_EQ(file.write(QByteArray(kPage, char(0xA5))), kPage);
    }
  }
  const QString damaged = QStringLiteral("malformed");

  for (const QStringList& form : {QStringList{}, QStringList{"--tsv"}, QStringList{"--json"}}) {
    const CliRun list = cli(QStringList{"list", "--db", "t.db"} + form);
    SCOPED_TRACE(describe(list));
    EXPECT_EQ(list.exitCode, 1);
    EXPECT_TRUE(list.err.contains(damaged));
    // The driver's own words are Chinese as the rest of the line; the engine's reason stays its own.
    EXPECT_TRUE(list.err.contains(QStringLiteral("无法获取行")));
  }

  QStringList keys;
  for (int key = 1; key <= kRows; ++key) keys << QString::number(key);
  const CliRun exported = cli(QStringList{"export", "--db", "t.db", "-o", "out"} + keys);
  EXPECT_EQ(exported.exitCode, 1);
  QList<int> failed;
  for (const QString& line : exported.errLines()) {
    EXPECT_TRUE(line.contains(damaged)) << line.toStdString();
    failed << line.section(QStringLiteral("唯一编号 "), 1).section(u'：', 0, 0).toInt();
  }
  ASSERT_FALSE(failed.isEmpty()) << describe(exported);
  EXPECT_GT(exported.outLines().size(), 0);
  EXPECT_EQ(exported.outLines().size() + failed.size(), kRows);

  // One application on a damaged page: show, export and print say why.
  const QString key = QString::number(failed.front());
  for (const QStringList& args : {QStringList{"show", key}, QStringList{"show", key, "--json"},
                                  QStringList{"print", key, "--pdf", "x.pdf"}}) {
    const CliRun run = cli(args + QStringList{"--db", "t.db"});
    SCOPED_TRACE(describe(run));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(damaged));
    EXPECT_TRUE(run.out.isEmpty());
  }
  EXPECT_FALSE(QFileInfo::exists(path("x.pdf")));
}

// ---- nothing imported twice ----------------------------------------------------------

TEST_F(CliFaultTest, ImportKilledAtRandomMomentsThenResumedSavesEachFileOnce) {
  const QStringList files = writeBatch("k", 40);
  const QStringList args = QStringList{"import", "--db", "t.db"} + files;
  // How long one whole run takes here, on a database of its own.
  ASSERT_EQ(cli({"init-db", "--db", "timing.db"}).exitCode, 0);
  QElapsedTimer timer;
  timer.start();
  ASSERT_EQ(cli(QStringList{"import", "--db", "timing.db"} + files).exitCode, 0);
  // The moments spread from the start of the process to the end of a normal run, so kills can fall
  // before, during and after the saving. The floor of 60 ms keeps a usable range on a machine
  // where the whole import is very quick.
  std::uniform_int_distribution<int> moment(0, int(std::max<qint64>(60, timer.elapsed())));

  // The database is not reset between rounds: each run gets the same list of files and meets
  // whatever the earlier killed runs had saved. A gap between saving an application and recording
  // its import would show up afterwards as a number saved twice.
  for (int round = 0; round < 15; ++round) {
    const CliRun killed = cli(args, {}, killAfter(moment(randomness())));
    EXPECT_FALSE(killed.err.contains("已导入，唯一编号")) << describe(killed);
  }
  const CliRun resumed = cli(args);
  EXPECT_EQ(resumed.exitCode, 0) << describe(resumed);
  expectEachFileSavedOnce(resumed, files, {"--db", "t.db"});
}

TEST_F(CliFaultTest, ImportsOfTheSameFilesStartedTogetherSaveEachFileOnce) {
  expectImportsTogetherSaveEachFileOnce(
      [this](int trial) {
        const QString name = QStringLiteral("together%1.db").arg(trial);
        EXPECT_EQ(cli({"init-db", "--db", name}).exitCode, 0);
        return QStringList{"--db", name};
      },
      [this](const QStringList& database) {
        onDatabaseFile(path(database.at(1)), [](QSqlQuery& query) { ASSERT_TRUE(query.exec("delete from Register")); });
      });
}

TEST_F(CliFaultTest, AnUpgradeOfTheImportRecordKeepsDoubledImportsAndAddsTheConstraint) {
  expectAnUpgradeKeepsDoubledImportsAndAddsTheConstraint({"--db", "t.db"}, DbEngine::Sqlite, [this](const QString& statement) {
    ConnectionSettings settings;
    settings.sqlitePath = path("t.db");
    Database::open(settings)->exec(statement);
  });
}

TEST_F(CliFaultTest, ContentImportedBeforeIsNamedWithItsKeyAndSkippedUnlessAgain) {
  ApplicationRecord other = fullApplication();
  other.setText(FieldId::SerialNumber, QStringLiteral("WT-B"));
  ASSERT_TRUE(writeExchange("a.xml", fullApplication()));
  ASSERT_TRUE(writeExchange("copy-of-a.xml", fullApplication()));
  ASSERT_TRUE(writeExchange("b.xml", other));
  const auto import = [this](const QStringList& args) { return cli(QStringList{"import", "--db", "t.db"} + args); };

  ASSERT_EQ(import({"a.xml"}).outLines(), QStringList{"a.xml: 唯一编号 1"});
  const CliRun second = import({"a.xml", "copy-of-a.xml", "b.xml"});
  EXPECT_EQ(second.exitCode, 0) << describe(second);
  // b is a's application with another acceptance number: a possible resubmission,
  // and saved.
  EXPECT_EQ(second.outLines(), (QStringList{"a.xml: 已导入，唯一编号 1", "copy-of-a.xml: 已导入，唯一编号 1",
                                            "b.xml: 唯一编号 2，可能是重新报送：与唯一编号 1 药品批准文号、委托方和受托方相同"}));
  EXPECT_EQ(import({"--again", "a.xml"}).outLines(),
            QStringList{"a.xml: 唯一编号 3，可能是重新报送：与唯一编号 1 受理编号相同；与唯一编号 1、2 "
                        "药品批准文号、委托方和受托方相同"});
  EXPECT_EQ(import({"a.xml"}).outLines(), QStringList{"a.xml: 已导入，唯一编号 3"});
  // An application deleted since no longer counts as imported, nor as an earlier one.
  ASSERT_EQ(cli({"delete", "--db", "t.db", "--yes", "1", "3"}).exitCode, 0);
  EXPECT_EQ(import({"a.xml"}).outLines(),
            QStringList{"a.xml: 唯一编号 4，可能是重新报送：与唯一编号 2 药品批准文号、委托方和受托方相同"});

  // What is recorded of each import: the content's digest, the name, the key, the time.
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "record");
    db.setDatabaseName(path("t.db"));
    ASSERT_TRUE(db.open());
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec("select Digest, FileName, SerialNo, ImportedAt from ImportedFile order by SerialNo"));
    QList<int> keys;
    while (query.next()) {
      keys << query.value(2).toInt();
      if (query.value(2).toInt() == 4) {
        EXPECT_EQ(query.value(0).toString(),
                  QString::fromLatin1(QCryptographicHash::hash(readBytes("a.xml"), QCryptographicHash::Sha256).toHex()));
        EXPECT_EQ(query.value(1).toString(), "a.xml");
        EXPECT_FALSE(query.value(3).toString().isEmpty());
      }
    }
    EXPECT_FALSE(query.lastError().isValid());
    EXPECT_EQ(keys, (QList<int>{1, 2, 3, 4}));
    // A database made before imports were recorded (and before versions were).
    query.finish();
    ASSERT_TRUE(query.exec("drop table ImportedFile"));
    ASSERT_TRUE(query.exec("pragma user_version = 0"));
    db.close();
  }
  QSqlDatabase::removeDatabase("record");
  EXPECT_EQ(import({"b.xml"}).outLines(),
            QStringList{"b.xml: 唯一编号 5，可能是重新报送：与唯一编号 2 受理编号相同；与唯一编号 2、4 "
                        "药品批准文号、委托方和受托方相同"});
  EXPECT_EQ(import({"b.xml"}).outLines(), QStringList{"b.xml: 已导入，唯一编号 5"});
}

// A value the database refuses (here a trigger of the installation's own) is the
// file's problem: reported for that file, and the batch goes on however many come.
TEST_F(CliFaultTest, AValueTheDatabaseRefusesStopsOnlyThatFile) {
  onDatabaseFile(path("t.db"), [](QSqlQuery& query) {
    ASSERT_TRUE(query.exec("create trigger refuse_bad before insert on Register when new.SerialNumber like 'BAD%' "
                           "begin select raise(abort, 'acceptance number refused'); end"));
  });
  const QStringList bad = writeBatch("bad", 5);
  const QStringList good = writeBatch("g", 2);
  // The refused files sit between two good ones. The last file can only be saved if five failures
  // in a row did not end the batch, and the first shows that they did not undo earlier work.
  const CliRun run = cli(QStringList{"import", "--db", "t.db", good[0]} + bad + QStringList{good[1]});
  EXPECT_EQ(run.exitCode, 1) << describe(run);
  EXPECT_EQ(run.outLines().size(), 2) << describe(run);
  expectSaveErrors(run, bad, "acceptance number refused");
  EXPECT_TRUE(run.err.contains("7个文件中导入了2个，5个保存出错")) << describe(run);
  EXPECT_FALSE(run.err.contains("已停止")) << describe(run);
}

// ---- no litter --------------------------------------------------------------------

TEST_F(CliFaultTest, ExportKilledAtRandomMomentsLeavesOnlyWholeFilesAndTheNextRunCleansUp) {
  const QStringList files = writeBatch("e", 120);
  ASSERT_EQ(cli(QStringList{"import", "--db", "t.db"} + files).exitCode, 0);
  QStringList keys;
  for (int key = 1; key <= files.size(); ++key) keys << QString::number(key);
  QElapsedTimer timer;
  timer.start();
  ASSERT_EQ(cli(QStringList{"export", "--db", "t.db", "-o", "ref"} + keys).exitCode, 0);
  std::uniform_int_distribution<int> moment(0, int(std::max<qint64>(60, timer.elapsed())));

  // Compares each visible file with the one of the same name in "ref", the result of an
  // undisturbed export, so a file cut short by a kill shows as a difference. Hidden names pass
  // only while leftovers are allowed and only with the companion's own prefix. A folder that a
  // very early kill left uncreated has no entries and passes.
  const auto expectOnlyWholeFiles = [this](const QString& folder, bool leftoversAllowed) {
    const QDir dir(path(folder));
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
      if (name.startsWith(u'.')) {
        EXPECT_TRUE(leftoversAllowed && name.startsWith(".ondrevel-part-")) << name.toStdString();
        continue;
      }
      EXPECT_EQ(readBytes(folder + u'/' + name), readBytes("ref/" + name)) << name.toStdString();
    }
  };
  // Each mode has a folder of its own, so the kills of one leave nothing for the other. With
  // --force the later rounds also kill runs that are replacing whole files, where the old content
  // or the new may remain but no mixture.
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "--force" : "without --force");
    const QString folder = force ? QStringLiteral("forced") : QStringLiteral("out");
    const QStringList args = QStringList{"export", "--db", "t.db", "-o", folder} + keys +
                             (force ? QStringList{"--force"} : QStringList{});
    for (int round = 0; round < 10; ++round) {
      cli(args, {}, killAfter(moment(randomness())));
      expectOnlyWholeFiles(folder, true);
    }
    // Files already there are whole: the run without --force keeps them and
    // writes the rest.
    const CliRun rerun = cli(args);
    // Without --force, exit code 1 is right when killed runs had already finished some files,
    // since these are refused as existing. If none had been finished, the code is 0. With --force
    // only 0 will do.
    EXPECT_TRUE(rerun.exitCode == 0 || (!force && rerun.exitCode == 1)) << describe(rerun);
    for (const QString& line : rerun.errLines()) EXPECT_TRUE(line.contains("已存在")) << line.toStdString();
    expectOnlyWholeFiles(folder, false);
    // The count includes hidden files, so it fails both for a missing export and for a temporary
    // file that the last run did not remove.
    EXPECT_EQ(QDir(path(folder)).entryList(QDir::Files | QDir::Hidden).size(), files.size());
  }
}

// A wrapper of the companion in the work folder: `command` runs it with its
// arguments ("$@"). Gives the wrapper's path.
QString wrapperScript(const QString& folder, const QString& name, const QString& program, const QString& command) {
  const QString script = QDir(folder).filePath(name);
  QFile file(script);
  if (!file.open(QIODevice::WriteOnly)) return {};
  file.write(QStringLiteral("#!/bin/sh\nprogram='%1'\n%2\n").arg(program, command).toUtf8());
  file.close();
  ::chmod(QFile::encodeName(script).constData(), 0755);
  return script;
}

// What --force replaces is the name itself: a link planted in the output folder is
// replaced, its target never written; a file replaced keeps its permissions. The
// same where /proc is not there to link a file without a name (the named
// temporary file's way then).
TEST_F(CliFaultTest, ForceReplacesTheNameItselfNeverALinksTarget) {
  ASSERT_TRUE(writeExchange("a.xml", fullApplication()));
  ASSERT_EQ(cli({"import", "--db", "t.db", "a.xml"}).exitCode, 0);
  ASSERT_TRUE(QDir(work.path()).mkdir("out"));
  ASSERT_TRUE(writeBytes("outside.txt", "not the companion's"));
  const QString name = QStringLiteral("out/苏WT040123.xml");
  const QString planted = path(name);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const QString built = program();
  const QString withoutProc = wrapperScript(
      work.path(), "without-proc", built,
      R"(exec unshare -m sh -c 'mount -t tmpfs none /proc || exit 99; exec "$0" "$@"' "$program" "$@")");

  const struct {
    const char* what;
    QString linkTo;  // else a file of older bytes
    mode_t mode;     // the older file's, then the export's
  } cases[] = {
      {"a link to a file outside", path("outside.txt"), 0666 & ~mask},
      {"a dangling link", path("nowhere.txt"), 0666 & ~mask},
      {"a file", {}, 0640},
      {"a private file", {}, 0600},
  };
  for (const bool procThere : {true, false}) {
    useProgram(procThere ? built : withoutProc);
    if (!procThere && cli({"--help"}).exitCode != 0) {
      std::cerr << "no private mount here: the runs without /proc are left out\n";
      break;
    }
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (procThere ? "" : ", without /proc"));
      QFile::remove(planted);
      if (c.linkTo.isEmpty()) {
        ASSERT_TRUE(writeBytes(name, "older"));
        ASSERT_EQ(::chmod(QFile::encodeName(planted).constData(), c.mode), 0);
      } else {
        ASSERT_TRUE(QFile::link(c.linkTo, planted));
      }
      const CliRun refused = cli({"export", "--db", "t.db", "1", "-o", "out"});
      EXPECT_EQ(refused.exitCode, 1) << describe(refused);
      EXPECT_TRUE(refused.err.contains("已存在")) << describe(refused);
      if (c.linkTo.isEmpty())
        EXPECT_EQ(readBytes(name), QByteArray("older"));
      else
        EXPECT_EQ(QFileInfo(planted).symLinkTarget(), c.linkTo);

      const CliRun forced = cli({"export", "--db", "t.db", "1", "-o", "out", "--force"});
      EXPECT_EQ(forced.exitCode, 0) << describe(forced);
      EXPECT_EQ(forced.out, QStringLiteral("唯一编号 1：%1\n").arg(name)) << describe(forced);
      struct stat status {};
      ASSERT_EQ(::lstat(QFile::encodeName(planted).constData(), &status), 0);
      EXPECT_TRUE(S_ISREG(status.st_mode));
      EXPECT_EQ(status.st_mode & 07777, c.mode);
      EXPECT_EQ(readBytes(name), readBytes("a.xml"));
      EXPECT_EQ(readBytes("outside.txt"), QByteArray("not the companion's"));
      EXPECT_FALSE(QFileInfo::exists(path("nowhere.txt")));
      EXPECT_EQ(QDir(path("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                QStringList{"苏WT040123.xml"});
    }
  }
  useProgram({});
}

// A run killed at each step of replacing a file: while the new file has no name,
// as it takes its temporary name, or just before the rename over the older one.
// The older file stays whole each time; only a kill before the rename leaves the
// temporary name (holding the whole new file), which the next run in that folder
// removes, even a run that replaces nothing.
TEST_F(CliFaultTest, AReplacementKilledAtEachStepKeepsTheOlderFileAndTheNextRunRemovesWhatItLeft) {
  if (QStandardPaths::findExecutable("strace").isEmpty())
    GTEST_SKIP() << "needs strace (scripts/setup.sh installs it) to stop the run at a chosen call";
  ASSERT_TRUE(writeExchange("a.xml", fullApplication()));
  ASSERT_EQ(cli({"import", "--db", "t.db", "a.xml"}).exitCode, 0);
  ASSERT_TRUE(QDir(work.path()).mkdir("out"));
  const QString name = QStringLiteral("out/苏WT040123.xml");
  const QString built = program();
  const QStringList forced{"export", "--db", "t.db", "1", "-o", "out", "--force"};

  const struct {
    const char* killedAt;  // the system call on whose entry the run gets SIGKILL
    bool leavesAName;
  } steps[] = {{"fdatasync", false}, {"linkat", false}, {"rename", true}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.killedAt);
    ASSERT_TRUE(writeBytes(name, "older"));
    ASSERT_EQ(::chmod(QFile::encodeName(path(name)).constData(), 0640), 0);
    useProgram(wrapperScript(work.path(), "killed", built,
                             QStringLiteral(R"(exec strace -f -qq -o /dev/null -e trace=%1 -e inject=%1:signal=KILL "$program" "$@")")
                                 .arg(QString::fromLatin1(step.killedAt))));
    const CliRun killed = cli(forced);
    useProgram({});
    // strace ends itself with the signal that ended the companion.
    EXPECT_TRUE(killed.crashed) << describe(killed);
    EXPECT_TRUE(killed.out.isEmpty()) << describe(killed);
    EXPECT_EQ(readBytes(name), QByteArray("older"));
    const QStringList left = QDir(path("out")).entryList({".ondrevel-part-*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
    EXPECT_EQ(left.size(), step.leavesAName ? 1 : 0) << left.join(' ').toStdString();
    for (const QString& part : left) EXPECT_EQ(readBytes("out/" + part), readBytes("a.xml"));

    const CliRun next = cli({"export", "--db", "t.db", "1", "-o", "out"});
    EXPECT_EQ(next.exitCode, 1) << describe(next);
    EXPECT_TRUE(next.err.contains("已存在")) << describe(next);
    EXPECT_EQ(QDir(path("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"苏WT040123.xml"});
    EXPECT_EQ(readBytes(name), QByteArray("older"));
  }
  const CliRun whole = cli(forced);
  EXPECT_EQ(whole.exitCode, 0) << describe(whole);
  EXPECT_EQ(readBytes(name), readBytes("a.xml"));
  struct stat status {};
  ASSERT_EQ(::stat(QFile::encodeName(path(name)).constData(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, mode_t(0640));
}

// ---- databases that are not the program's; folders the user may not write ---------------

TEST_F(CliFaultTest, DatabasesThatAreNotTheProgramsAreNamedSoAndLeftUnchanged) {
  ASSERT_TRUE(writeExchange("a.xml", fullApplication()));
  ASSERT_TRUE(writeBytes("empty.db", ""));
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other");
    db.setDatabaseName(path("other.db"));
    ASSERT_TRUE(db.open());
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec("create table Accounts (Name text)"));
    ASSERT_TRUE(query.exec("insert into Accounts values ('x')"));
    db.close();
  }
  QSqlDatabase::removeDatabase("other");
  // SQLite accepts a file of zero bytes as a valid empty database, so opening it raises no error,
  // and a writing command could fill it with tables. The other file is a sound database with a
  // foreign table.
  for (const char* db : {"empty.db", "other.db"}) {
    const QByteArray before = readBytes(db);
    for (const QStringList& args : {QStringList{"list"}, QStringList{"show", "1"}, QStringList{"export", "1"},
                                    QStringList{"print", "1", "--pdf", "x.pdf"}, QStringList{"import", "a.xml"},
                                    QStringList{"delete", "--yes", "1"}}) {
      const CliRun run = cli(args + QStringList{"--db", db});
      SCOPED_TRACE(describe(run));
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.errLines().size(), 1);
      EXPECT_TRUE(run.err.contains(QString::fromLatin1(db)));
      EXPECT_TRUE(run.err.contains("不是本程序的数据库"));
      EXPECT_EQ(readBytes(db), before);
    }
  }
  EXPECT_FALSE(QFileInfo::exists(path("empty.db-wal")));
  EXPECT_FALSE(QFileInfo::exists(path("other.db-wal")));
}

TEST_F(CliFaultTest, ReadingCommandsWorkOnADatabaseInAFolderTheUserMayNotWrite) {
  // A folder of its own that another user can enter: the companion, dbs/ with the
  // database, and a folder for the exports.
  QTemporaryDir shared;
  const QString root = savedApplicationAndASharedFolder(shared);
  ASSERT_FALSE(root.isEmpty());
  ASSERT_TRUE(QDir(root).mkpath("dbs") && QDir(root).mkpath("out"));
  ASSERT_TRUE(QFile::copy(path("t.db"), root + "/dbs/EntDBS.db"));
  ASSERT_TRUE(QFile::copy(program(), root + "/ondrevel-cli"));
  ASSERT_EQ(::chmod(QFile::encodeName(root + "/dbs/EntDBS.db").constData(), 0444), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(root + "/dbs").constData(), 0555), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(root + "/out").constData(), 0777), 0);
  const auto restore = qScopeGuard([&] { ::chmod(QFile::encodeName(root + "/dbs").constData(), 0755); });
  const auto readAt = [](const QString& file) {
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
  };
  const QByteArray before = readAt(root + "/dbs/EntDBS.db");
  const auto run = [&](const QStringList& args) {
    return runWithoutRootsRights(root, root + "/ondrevel-cli", args + QStringList{"--db", "dbs/EntDBS.db"});
  };

  const CliRun list = run({"list", "--tsv"});
  EXPECT_EQ(list.exitCode, 0) << describe(list);
  EXPECT_EQ(list.outLines().size(), 2) << describe(list);
  const CliRun show = run({"show", "1"});
  EXPECT_EQ(show.exitCode, 0) << describe(show);
  EXPECT_TRUE(show.out.contains("苏WT040123")) << describe(show);
  const CliRun exported = run({"export", "1", "-o", "out"});
  EXPECT_EQ(exported.exitCode, 0) << describe(exported);
  EXPECT_EQ(readAt(root + "/out/苏WT040123.xml"), readBytes("a.xml"));
  // Writing cannot work there, and says so in one line.
  const CliRun import = run({"import", "a.xml"});
  EXPECT_EQ(import.exitCode, 1) << describe(import);
  EXPECT_FALSE(import.err.trimmed().isEmpty());
  EXPECT_EQ(readAt(root + "/dbs/EntDBS.db"), before);
  EXPECT_EQ(QDir(root + "/dbs").entryList(QDir::Files | QDir::Hidden), QStringList{"EntDBS.db"});
}

// Files behind a folder the user may not enter may well be there: the companion
// gives the system's reason, never "does not exist" (nor init-db as the remedy).
TEST_F(CliFaultTest, AFileBehindAFolderTheUserMayNotEnterIsNotCalledMissing) {
  QTemporaryDir shared;
  const QString root = savedApplicationAndASharedFolder(shared);
  ASSERT_FALSE(root.isEmpty());
  ASSERT_TRUE(QDir(root).mkpath("closed"));
  ASSERT_TRUE(QFile::copy(path("t.db"), root + "/closed/t.db"));
  ASSERT_TRUE(QFile::copy(path("a.xml"), root + "/closed/a.xml"));
  ASSERT_TRUE(QFile::copy(program(), root + "/ondrevel-cli"));
  ASSERT_EQ(::chmod(QFile::encodeName(root + "/closed").constData(), 0), 0);
  const auto restore = qScopeGuard([&] { ::chmod(QFile::encodeName(root + "/closed").constData(), 0755); });
  const struct {
    QStringList args;
    const char* said;
  } cases[] = {
      {{"check", "closed/a.xml"}, "无法打开文件“closed/a.xml”："},
      {{"import", "--db", "closed/t.db", "a.xml"}, "无法打开数据库文件“closed/t.db”："},
      {{"list", "--db", "closed/t.db"}, "无法打开数据库文件“closed/t.db”："},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(u' ').toStdString());
    const CliRun run = runWithoutRootsRights(root, root + "/ondrevel-cli", c.args);
    // check reports each file on standard output, the other commands on standard error.
    const QString said = c.args.front() == QStringLiteral("check") ? run.out : run.err;
    EXPECT_NE(run.exitCode, 0) << describe(run);
    EXPECT_TRUE(said.contains(QString::fromUtf8(c.said))) << describe(run);
    EXPECT_TRUE(said.contains(QString::fromLocal8Bit(std::strerror(EACCES)))) << describe(run);
    EXPECT_FALSE(said.contains(QStringLiteral("不存在"))) << describe(run);
  }
  // A name that leads nowhere still is missing.
  const CliRun missing = runWithoutRootsRights(root, root + "/ondrevel-cli", {"list", "--db", "open/t.db"});
  EXPECT_TRUE(missing.err.contains(QStringLiteral("数据库文件“open/t.db”不存在"))) << describe(missing);
}

// ---- terminal safety ----------------------------------------------------------------

TEST_F(CliFaultTest, ControlSequencesInNamesAndValuesNeverReachTheTerminalRaw) {
  // The first sequence sets the window title and ends with BEL, the second clears the screen: both
  // have a visible effect if they reach a terminal unescaped.
  const QString esc = QStringLiteral("\x1b]0;owned\x07\x1b[2J");
  // U+009B is the C1 form of "ESC [", a single character that contains no ESC. An escape routine
  // that looks only below 0x20 would let it through.
  const QString csi = QString(QChar(0x9B)) + QStringLiteral("31m");
  // An exchange file can carry C1 controls and tabs; ESC and the other C0 controls
  // can reach the database only through another program, as here afterwards.
  ApplicationRecord record = fullApplication();
  record.setText(FieldId::DrugName, QStringLiteral("甘草片\t") + csi);
  record.setText(FieldId::EntrustEntName, QStringLiteral("甲") + csi + QStringLiteral("药业"));
  const QString named = QStringLiteral("a") + esc + QStringLiteral(".xml");
  const QString refused = QStringLiteral("b") + csi + QStringLiteral(".xml");
  ASSERT_TRUE(writeExchange(named, record));
  ASSERT_TRUE(writeBytes(refused, "no XML here"));

  const CliRun imported = cli({"import", "--db", "t.db", named, refused});
  EXPECT_EQ(imported.exitCode, 1) << describe(imported);
  EXPECT_EQ(imported.outLines().size(), 1) << describe(imported);
  EXPECT_TRUE(imported.out.contains("a\\x1b]0;owned\\x07\\x1b[2J.xml: 唯一编号 1")) << describe(imported);
  EXPECT_TRUE(imported.err.contains("b\\u009b31m.xml: 导入不成功")) << describe(imported);
  const QString drug = QStringLiteral("甘草") + esc + QStringLiteral("片\t") + csi;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other-program");
    db.setDatabaseName(path("t.db"));
    ASSERT_TRUE(db.open());
    QSqlQuery update(db);
    ASSERT_TRUE(update.prepare("update Register set DrugName = ?, Memo = ?"));
    update.addBindValue(drug);
    update.addBindValue(QStringLiteral("第一行") + esc + QStringLiteral("\r\n第二行") + csi);
    ASSERT_TRUE(update.exec());
    db.close();
  }
  QSqlDatabase::removeDatabase("other-program");

  // Only TSV may print real tabs, since there they separate the columns. The last entry opens a
  // database under the awkward name, so that the error message has to quote it.
  const struct {
    QStringList args;
    bool tabsAllowed;
  } readers[] = {
      {{"import", "--db", "t.db", named}, false},
      {{"list", "--db", "t.db"}, false},
      {{"list", "--db", "t.db", "--tsv"}, true},
      {{"list", "--db", "t.db", "--json"}, false},
      {{"show", "--db", "t.db", "1"}, false},
      {{"show", "--db", "t.db", "1", "--json"}, false},
      {{"check", named, refused}, false},
      {{"check", "--json", named, refused}, false},
      {{"export", "--db", "t.db", "1", "-o", "out"}, false},
      {{"list", "--db", named}, false},
  };
  for (const auto& reader : readers) {
    const CliRun run = cli(reader.args);
    SCOPED_TRACE(describe(run));
    // A run that printed nothing would pass the two checks below without proving anything.
    EXPECT_FALSE(run.out.isEmpty() && run.err.isEmpty());
    EXPECT_FALSE(hasRawControl(run.out, reader.tabsAllowed));
    EXPECT_FALSE(hasRawControl(run.err));
  }

  // Each form shows them its own way, and the machine-readable ones give them back whole.
  const CliRun text = cli({"list", "--db", "t.db"});
  // The tab inside the value becomes a space in the text table. In the TSV below it is written as
  // a backslash and a t, so it cannot be taken for a column separator.
  EXPECT_TRUE(text.out.contains("甘草\\x1b]0;owned\\x07\\x1b[2J片 \\u009b31m")) << describe(text);
  const CliRun tsv = cli({"list", "--db", "t.db", "--tsv"});
  EXPECT_TRUE(tsv.out.contains("\t甘草\\x1b]0;owned\\x07\\x1b[2J片\\t\\u009b31m\t")) << describe(tsv);
  EXPECT_EQ(listed().at(0).toObject().value("DrugName").toString(), drug);
  const CliRun json = cli({"show", "--db", "t.db", "1", "--json"});
  const QJsonArray fields = QJsonDocument::fromJson(json.out.toUtf8()).object().value("fields").toArray();
  ASSERT_EQ(fields.size(), kFieldCount) << describe(json);
  EXPECT_EQ(fields[indexOf(FieldId::DrugName)].toObject().value("value").toString(), drug);
  const CliRun shown = cli({"show", "--db", "t.db", "1"});
  EXPECT_TRUE(shown.out.contains("第一行\\x1b]0;owned\\x07\\x1b[2J\n")) << describe(shown);
}

// Tabs, line breaks and the characters that reorder text on the screen (U+202E
// shows "gpj.exe" as "exe.jpg") are shown as what they are by show and check, as
// list --tsv writes them, never as blanks or raw.
TEST_F(CliFaultTest, TabsBreaksAndReorderingCharactersAreShownForWhatTheyAre) {
  const struct {
    QString value;  // a one-line value
    const char* shown;
    const char* shownFromFile;  // XML reads a CR in a value as a line feed
  } cases[] = {
      {QStringLiteral("甲\t乙"), "甲\\t乙", "甲\\t乙"},
      {QStringLiteral("甲\r乙"), "甲\\r乙", "甲\\n乙"},
      {QStringLiteral("甲\n乙"), "甲\\n乙", "甲\\n乙"},
      {QStringLiteral("甲") + QChar(0x202E) + QStringLiteral("gpj.exe"), "甲\\u202egpj.exe", "甲\\u202egpj.exe"},
      {QStringLiteral("甲") + QChar(0x2066) + QStringLiteral("乙") + QChar(0x200F), "甲\\u2066乙\\u200f",
       "甲\\u2066乙\\u200f"},
      {QStringLiteral("甲") + QChar(0x2028) + QStringLiteral("乙"), "甲\\u2028乙", "甲\\u2028乙"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const QString shown = QString::fromUtf8(c.shown);
    ApplicationRecord record = fullApplication();
    record.setText(FieldId::DrugGG, c.value);
    // Blanks around the value as well, so the check quotes it.
    record.setText(FieldId::EntrustLXR, QStringLiteral(" ") + c.value);
    QByteArray bytes = exchangeFileBytes(record);
    // The writer trims single-line values: the blank goes in by hand.
    bytes.replace(toGb(QStringLiteral("<EntrustLXR><![CDATA[")), toGb(QStringLiteral("<EntrustLXR><![CDATA[ ")));
    ASSERT_TRUE(writeBytes("v.xml", bytes));
    const CliRun checked = cli({"check", "v.xml"});
    EXPECT_TRUE(checked.out.contains(QStringLiteral("“ ") + QString::fromUtf8(c.shownFromFile) +
                                     QStringLiteral("”首尾有空白")))
        << describe(checked);

    // Saved by another program, so the stored value is exactly this one.
    ASSERT_EQ(cli({"import", "--db", "t.db", "--again", "v.xml"}).exitCode, 0);
    const int key = listedKeys().last();
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other-program");
      db.setDatabaseName(path("t.db"));
      ASSERT_TRUE(db.open());
      QSqlQuery update(db);
      ASSERT_TRUE(update.prepare("update Register set DrugGG = ? where SerialNo = ?"));
      update.addBindValue(c.value);
      update.addBindValue(key);
      ASSERT_TRUE(update.exec());
      db.close();
    }
    QSqlDatabase::removeDatabase("other-program");
    const auto reorders = [](QChar ch) {
      const char16_t u = ch.unicode();
      return (u >= 0x200E && u <= 0x200F) || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
    };
    const CliRun show = cli({"show", "--db", "t.db", QString::number(key)});
    EXPECT_TRUE(show.out.contains(shown + u'\n')) << describe(show);
    for (const QChar raw : c.value)
      if (reorders(raw) || raw == u'\t' || raw == u'\r' || raw == QChar(0x2028)) {
        EXPECT_FALSE(show.out.contains(raw)) << describe(show);
      }
    // The table of list: no character that reorders the line either.
    const CliRun list = cli({"list", "--db", "t.db"});
    for (const QChar raw : c.value)
      if (reorders(raw)) {
        EXPECT_FALSE(list.out.contains(raw)) << describe(list);
      }
  }
}

// ---- a server that stops answering; values a server refuses ----------------------------

TEST_F(CliServerFaultTest, AStoppedServerBackendFailsItsFileWithinTheTimeoutAndTheBatchGoesOnWithANewSession) {
  writeServerIni("timeout=2\n");
  ASSERT_EQ(cli({"init-db", "--server"}).exitCode, 0);
  const QStringList files = writeBatch("s", 60);
  pid_t backend = 0;
  const auto resume = qScopeGuard([&] {
    if (backend > 0) ::kill(backend, SIGCONT);
  });
  QElapsedTimer sinceStop;
  const CliRun stopped = cli(QStringList{"import"} + files, {}, [&](QProcess& process) {
    // Once the first file is saved: the companion held still while the backend
    // that serves it is stopped, then let go on.
    ASSERT_TRUE(process.waitForReadyRead(60000));
    const pid_t companion = pid_t(process.processId());
    ::kill(companion, SIGSTOP);
    const auto goOn = qScopeGuard([&] { ::kill(companion, SIGCONT); });
    auto watcher = Database::open(admin);
    QSqlQuery query(watcher->connection());
    watcher->prepare(query, "select pid from pg_stat_activity where datname = :db and application_name = 'ondrevel'");
    query.bindValue(":db", database);
    watcher->exec(query);
    ASSERT_TRUE(watcher->next(query));
    backend = pid_t(query.value(0).toInt());
    ASSERT_EQ(::kill(backend, SIGSTOP), 0);
    sinceStop.start();
  });
  const qint64 waited = sinceStop.elapsed();
  ASSERT_GT(backend, 0) << describe(stopped);
  EXPECT_EQ(stopped.exitCode, 1) << describe(stopped);
  // The request's bound is the timeout and a few seconds of grace, not forever;
  // then the rest of the batch goes on a new session.
  EXPECT_LT(waited, 20000) << describe(stopped);
  EXPECT_TRUE(stopped.err.contains("没有回应")) << describe(stopped);
  EXPECT_FALSE(stopped.err.contains("已停止")) << describe(stopped);
  // Every line of the report says what happened; nothing of the driver's own.
  int failed = 0;
  for (const QString& line : stopped.errLines()) {
    const bool aboutAFile = line.startsWith(u's') && line.contains(QStringLiteral(".xml: 保存出错："));
    failed += aboutAFile;
    EXPECT_TRUE(aboutAFile || line == QStringLiteral("60个文件中导入了59个，1个保存出错")) << line.toStdString();
    EXPECT_FALSE(line.endsWith(u'：')) << line.toStdString();
  }
  EXPECT_EQ(failed, 1) << describe(stopped);
  EXPECT_EQ(stopped.outLines().size(), files.size() - 1) << describe(stopped);

  ::kill(backend, SIGCONT);
  // The same batch saves what is missing, and nothing twice.
  const CliRun resumed = cli(QStringList{"import"} + files);
  EXPECT_EQ(resumed.exitCode, 0) << describe(resumed);
  expectEachFileSavedOnce(resumed, files, {});
}

TEST_F(CliServerFaultTest, ImportsOfTheSameFilesStartedTogetherSaveEachFileOnce) {
  ASSERT_EQ(cli({"init-db", "--server"}).exitCode, 0);
  expectImportsTogetherSaveEachFileOnce(
      [this](int) {
        auto server = openServerDatabase();
        server->exec("delete from ImportedFile");
        server->exec("delete from Register");
        return QStringList{};
      },
      [this](const QStringList&) { openServerDatabase()->exec("delete from Register"); });
}

TEST_F(CliServerFaultTest, AnUpgradeOfTheImportRecordKeepsDoubledImportsAndAddsTheConstraint) {
  ASSERT_EQ(cli({"init-db", "--server"}).exitCode, 0);
  expectAnUpgradeKeepsDoubledImportsAndAddsTheConstraint(
      {}, DbEngine::PostgreSql, [this](const QString& statement) { openServerDatabase()->exec(statement); });
}

TEST_F(CliServerFaultTest, AnImportGoesOnWhenTheServerEndsItsSessionsAgainAndAgain) {
  ASSERT_EQ(cli({"init-db", "--server"}).exitCode, 0);
  const QStringList files = writeBatch("t", 120);
  int ended = 0;
  const CliRun run = cli(QStringList{"import"} + files, {}, [&](QProcess& process) {
    // An administrator ends the companion's session every few files.
    auto watcher = Database::open(admin);
    QSqlQuery kill(watcher->connection());
    watcher->prepare(kill, "select count(pg_terminate_backend(pid)) from pg_stat_activity "
                           "where datname = :db and application_name = 'ondrevel'");
    kill.bindValue(":db", database);
    int nextEnd = 10;
    while (process.state() == QProcess::Running && process.waitForReadyRead(30000)) {
      if (process.peek(1 << 20).count('\n') < nextEnd) continue;
      nextEnd += 10;
      watcher->exec(kill);
      watcher->next(kill);
      ended += kill.value(0).toInt();
      kill.finish();
    }
  });
  EXPECT_GT(ended, 3) << describe(run);
  EXPECT_FALSE(run.err.contains("已停止")) << describe(run);
  EXPECT_FALSE(run.err.contains("未读取")) << describe(run);
  // A file whose transaction went with its session says so, and nothing else does.
  QStringList failed;
  for (const QString& line : run.errLines()) {
    if (!line.contains(QStringLiteral(".xml: "))) continue;
    EXPECT_TRUE(line.contains(QStringLiteral("写入中途断开")) || line.contains(QStringLiteral("提交时断开")))
        << line.toStdString();
    failed << line.section(QStringLiteral(": "), 0, 0);
  }
  EXPECT_EQ(run.outLines().size() + failed.size(), files.size()) << describe(run);
  EXPECT_EQ(run.exitCode, failed.isEmpty() ? 0 : 1) << describe(run);
  // What was reported saved is saved once; a rerun saves the rest, nothing twice.
  const CliRun rerun = cli(QStringList{"import"} + files);
  EXPECT_EQ(rerun.exitCode, 0) << describe(rerun);
  expectEachFileSavedOnce(rerun, files, {});
}

TEST_F(CliServerFaultTest, ValuesTheServerRefusesAreEachFilesOwnProblem) {
  ASSERT_EQ(cli({"init-db", "--server"}).exitCode, 0);
  // The good numbers such as G-000 have 5 characters and pass. The bad ones, such as
  // TOO-LONG--000, have 13 and break the constraint, whose name the server puts into its message.
  openServerDatabase()->exec("alter table Register add constraint number_fits check (char_length(SerialNumber) <= 8)");
  const QStringList good = writeBatch("g", 2);
  const QStringList bad = writeBatch("too-long-", 3);
  const CliRun run = cli(QStringList{"import", good[0]} + bad + QStringList{good[1]});
  EXPECT_EQ(run.exitCode, 1) << describe(run);
  EXPECT_EQ(run.outLines().size(), 2) << describe(run);
  expectSaveErrors(run, bad, "number_fits");
  EXPECT_TRUE(run.err.contains("5个文件中导入了2个，3个保存出错")) << describe(run);
  EXPECT_FALSE(run.err.contains("已停止")) << describe(run);

  // A timeout that is not a number must stop the command, with the setting quoted as written,
  // instead of being replaced silently by some default.
  writeServerIni("timeout=soon\n");
  const CliRun badSetting = cli({"list"});
  EXPECT_EQ(badSetting.exitCode, 1);
  EXPECT_TRUE(badSetting.err.contains("timeout=soon")) << describe(badSetting);
}

}  // namespace
}  // namespace ondrevel::testing
