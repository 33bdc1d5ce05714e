// The schema version a database records, and the steps that bring a database of
// an earlier version of the program up to date, from each shape earlier versions
// left: on a real local file and a real PostgreSQL.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QUuid>
#include <barrier>
#include <functional>
#include <thread>

#include "db/DatabaseIdentity.h"
#include "db/PartyLookup.h"
#include "db/RegisterStore.h"
#include "db/RegisterVersioning.h"
#include "db/Schema.h"
#include "db/SchemaUpgrade.h"
#include "db/SubmissionKeys.h"
#include "db/SearchIndexes.h"
#include "db/SearchStatement.h"
#include "platform/Errors.h"
#include "tests/db/DbTestSupport.h"
#include "tests/db/ServerTestKit.h"

using namespace ondrevel;
using namespace ondrevel::testing;
using Status = SaveOutcome::Status;

namespace {

// What each step leaves in the database, looked at directly.
struct Marks {
  bool rowVersions, importRecord, importClaims, identity, partyIndexes, submissionKeys, searchIndexes;
  bool operator==(const Marks&) const = default;
};

Marks marksOf(Database& db) {
  return {hasRowVersion(db), db.hasTable(QStringLiteral("ImportedFile")),
          db.hasColumn(QStringLiteral("ImportedFile"), QStringLiteral("Claimed")).value_or(false),
          !readDatabaseIdentity(db).isEmpty(), hasPartyIndexes(db), db.hasTable(QStringLiteral("SubmissionKey")),
          hasSearchIndexes(db)};
}

std::ostream& operator<<(std::ostream& out, const Marks& m) {
  return out << "{rowVersions " << m.rowVersions << ", importRecord " << m.importRecord << ", importClaims "
             << m.importClaims << ", identity " << m.identity << ", partyIndexes " << m.partyIndexes
             << ", submissionKeys " << m.submissionKeys << ", searchIndexes " << m.searchIndexes << "}";
}

constexpr Marks kEverything{true, true, true, true, true, true, true};

// The schema version as the engine itself keeps it, read without the program's
// upgrade code.
int versionInTheFile(Database& db) {
  QSqlQuery query(db.connection());
  const bool read = db.engine() == DbEngine::Sqlite
                        ? query.exec(QStringLiteral("pragma user_version"))
                        : query.exec(QStringLiteral("select Version from SchemaVersion where OnlyRow = 1"));
  return read && query.next() ? query.value(0).toInt() : -1;
}

// The Register table as the first init-db made it (tests/db/data).
void replaceRegisterByTheFirstOne(Database& db) {
  QFile file(QStringLiteral(ONDREVEL_DB_TEST_DATA "/register-before-versions-%1.sql")
                 .arg(db.engine() == DbEngine::Sqlite ? QStringLiteral("sqlite") : QStringLiteral("postgresql")));
  if (!file.open(QIODevice::ReadOnly)) throw OndrevelError(file.fileName() + QStringLiteral(" cannot be read"));
  QString script;
  for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n'))
    if (!line.startsWith(QStringLiteral("--"))) script += line + u'\n';
  // None of the tables that came later either.
  db.exec(QStringLiteral("DROP TABLE IF EXISTS SubmissionKey"));
  db.exec(QStringLiteral("DROP TABLE Register"));
  for (const QString& statement : script.split(QStringLiteral(";\n"), Qt::SkipEmptyParts))
    if (!statement.trimmed().isEmpty()) db.exec(statement);
}

// The record of imports as it was before one import could hold a content.
void replaceImportRecordByOneWithoutClaims(Database& db) {
  db.exec(QStringLiteral("DROP TABLE ImportedFile"));
  db.exec(QStringLiteral("CREATE TABLE ImportedFile (Digest VARCHAR(64) NOT NULL, FileName TEXT NOT NULL, "
                         "SerialNo INTEGER NOT NULL, ImportedAt %1)")
              .arg(timestampColumnType(db.engine())));
  db.exec(QStringLiteral("CREATE INDEX ImportedFile_Digest ON ImportedFile (Digest)"));
}

// Characters of many kinds in no order, which no compression shortens to fit a key.
QString incompressibleText(int length) {
  QString text;
  quint32 state = 12345;
  for (int i = 0; i < length; ++i) {
    state = state * 1103515245u + 12345u;
    text += QChar(char16_t(0x4E00 + (state >> 8) % 0x5000));
  }
  return text;
}

void dropSearchIndexes(Database& db) {
  db.exec(QStringLiteral("DROP INDEX Register_SerialNumber"));
  db.exec(QStringLiteral("DROP INDEX Register_RegisterDate"));
}

void dropPartyIndexes(Database& db) {
  db.exec(QStringLiteral("DROP INDEX Register_EntrustParty"));
  db.exec(QStringLiteral("DROP INDEX Register_AcceptParty"));
}

// The shapes that earlier versions of the program left, as the tests keep them.
struct Shape {
  const char* name;
  std::function<void(Database&)> make;
  Marks before;
};

const Shape kShapes[] = {
    {"the first init-db: Register before row versions, nothing else",
     [](Database& db) {
       replaceRegisterByTheFirstOne(db);
       db.exec(QStringLiteral("DROP TABLE ImportedFile"));
       db.exec(QStringLiteral("DROP TABLE DatabaseIdentity"));
       recordSchemaVersionAs(db, 0);
     },
     {false, false, false, false, false, false, true}},
    {"row versions, and a record of imports without claims",
     [](Database& db) {
       replaceImportRecordByOneWithoutClaims(db);
       db.exec(QStringLiteral("DROP TABLE DatabaseIdentity"));
       dropPartyIndexes(db);
       db.exec(QStringLiteral("DROP TABLE SubmissionKey"));
       dropSearchIndexes(db);
       recordSchemaVersionAs(db, 0);
     },
     {true, true, false, false, false, false, false}},
    {"everything but the party indexes and the keys of earlier applications, recording the version before them",
     [](Database& db) {
       dropPartyIndexes(db);
       db.exec(QStringLiteral("DROP TABLE SubmissionKey"));
       dropSearchIndexes(db);
       recordSchemaVersionAs(db, int(SchemaStep::PartyIndexes) - 1);
     },
     {true, true, true, true, false, false, false}},
    {"everything but the keys of earlier applications, recording the version before them",
     [](Database& db) {
       db.exec(QStringLiteral("DROP TABLE SubmissionKey"));
       recordSchemaVersionAs(db, int(SchemaStep::SubmissionKeys) - 1);
     },
     {true, true, true, true, true, false, true}},
    // What init-db --server made before the search indexes: none on the
    // acceptance number (the local file had one).
    {"everything but the acceptance number's index, recording the version before it",
     [](Database& db) {
       db.exec(QStringLiteral("DROP INDEX Register_SerialNumber"));
       recordSchemaVersionAs(db, int(SchemaStep::SearchIndexes) - 1);
     },
     {true, true, true, true, true, true, false}},
};

class SchemaUpgradeTest : public ::testing::TestWithParam<DbEngine> {
 protected:
  void SetUp() override {
    QString skip;
    m_db = TestDatabase::create(GetParam(), &skip);
    if (!m_db) GTEST_SKIP() << skip.toStdString();
  }
  std::unique_ptr<TestDatabase> m_db;
};

TEST_P(SchemaUpgradeTest, ANewDatabaseRecordsTheCurrentVersionAndHasEveryStep) {
  Database& db = m_db->db();
  EXPECT_EQ(versionInTheFile(db), kSchemaVersion);
  EXPECT_EQ(db.schema().recordedVersion(), kSchemaVersion);
  EXPECT_EQ(marksOf(db), kEverything);
  // Bringing it up to date writes nothing.
  ASSERT_NO_THROW(db.schema().bringUpToDate(SchemaUse::Save));
  EXPECT_EQ(versionInTheFile(db), kSchemaVersion);
}

TEST_P(SchemaUpgradeTest, EachOlderShapeIsBroughtUpToDateByTheFirstSaveAndRecordsTheVersion) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    QString skip;
    std::unique_ptr<TestDatabase> fresh = TestDatabase::create(GetParam(), &skip);
    ASSERT_TRUE(fresh) << skip.toStdString();
    Database& db = fresh->db();
    shape.make(db);
    ASSERT_EQ(marksOf(db), shape.before);

    // Reading changes nothing, on this connection or another one.
    std::unique_ptr<Database> reader = fresh->openSecond();
    RegisterStore readingWindow(*reader);
    EXPECT_EQ(readingWindow.load(1), std::nullopt);
    EXPECT_EQ(marksOf(db), shape.before);

    RegisterStore window(db);
    const SaveOutcome saved = window.saveNew(sampleApplication(QStringLiteral("新")));
    ASSERT_EQ(saved.status, Status::Saved) << saved.error.toStdString();
    EXPECT_EQ(marksOf(db), kEverything);
    EXPECT_EQ(versionInTheFile(db), kSchemaVersion);
    EXPECT_EQ(reader->schema().recordedVersion(), kSchemaVersion);
    // The saved row reads back with its version, on the other connection too.
    RowVersion version = 0;
    EXPECT_EQ(readingWindow.load(saved.serialNo, &version), storedForm(sampleApplication(QStringLiteral("新"))));
    EXPECT_EQ(version, saved.version);
    // An import starts on it without a step of its own.
    EXPECT_NO_THROW(db.schema().bringUpToDate(SchemaUse::Import));
    // The acceptance number's index takes a number of any length (an import
    // applies no length limit), and a range of numbers finds it.
    ApplicationRecord longNumber = sampleApplication(QStringLiteral("长"));
    longNumber.setText(FieldId::SerialNumber, incompressibleText(6000));
    const SaveOutcome imported = window.saveNew(longNumber);
    ASSERT_EQ(imported.status, Status::Saved) << imported.error.toStdString();
    SearchConditions range;
    range.begSerialNumber = longNumber.text(FieldId::SerialNumber).left(10);
    range.endSerialNumber = longNumber.text(FieldId::SerialNumber) + u'a';
    const auto rows = db.run(buildSearchStatement(range, db.dialect()));
    ASSERT_TRUE(rows->next());
    EXPECT_EQ(rows->integer(0), imported.serialNo);
    EXPECT_FALSE(rows->next());
  }
}

TEST_P(SchemaUpgradeTest, AnImportBringsAnOlderDatabaseUpToDateAsTheFirstSaveDoes) {
  Database& db = m_db->db();
  kShapes[1].make(db);
  db.schema().bringUpToDate(SchemaUse::Import);
  EXPECT_EQ(marksOf(db), kEverything);
  EXPECT_EQ(versionInTheFile(db), kSchemaVersion);
}

TEST_P(SchemaUpgradeTest, ProgramsBringingAnOlderDatabaseUpToDateAtOnceEachSaveAndEveryStepIsDoneOnce) {
  kShapes[0].make(m_db->db());
  constexpr int kPrograms = 4;
  std::vector<SaveOutcome> outcomes(kPrograms);
  std::vector<std::string> failures(kPrograms);
  std::barrier start(kPrograms);
  std::vector<std::thread> threads;
  for (int i = 0; i < kPrograms; ++i) {
    threads.emplace_back([&, i] {
      // Each program with a connection of its own, made in its own thread.
      try {
        std::unique_ptr<Database> connection = m_db->openSecond();
        RegisterStore window(*connection);
        start.arrive_and_wait();
        outcomes[i] = window.saveNew(sampleApplication(QStringLiteral("程序%1").arg(i)));
      } catch (const std::exception& error) {
        failures[i] = error.what();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kPrograms; ++i) {
    EXPECT_EQ(failures[i], std::string()) << i;
    EXPECT_EQ(outcomes[i].status, Status::Saved) << i << ": " << outcomes[i].error.toStdString();
  }
  Database& db = m_db->db();
  EXPECT_EQ(marksOf(db), kEverything);
  EXPECT_EQ(versionInTheFile(db), kSchemaVersion);
  EXPECT_EQ(m_db->rowCount(), kPrograms);
  QSqlQuery identities(db.connection());
  ASSERT_TRUE(identities.exec(QStringLiteral("select count(*) from DatabaseIdentity")) && identities.next());
  EXPECT_EQ(identities.value(0).toInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, SchemaUpgradeTest, ::testing::Values(DbEngine::Sqlite, DbEngine::PostgreSql),
                         [](const auto& info) { return engineTestName(info.param).toStdString(); });

// A server user who may read and write the applications, but not change the
// tables (neither alter them nor create a table or an index), as an
// installation gives its staff: the tables there now are granted.
class ServerClerk {
 public:
  ServerClerk(Database& owner, const QString& database, const QString& tag) : m_owner(owner) {
    m_name = QStringLiteral("ondrevel_clerk_%1_%2").arg(QCoreApplication::applicationPid()).arg(tag);
    m_password = QUuid::createUuid().toString(QUuid::WithoutBraces);
    owner.exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(m_name, m_password));
    owner.exec(QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2").arg(database, m_name));
    owner.exec(QStringLiteral("GRANT USAGE ON SCHEMA public TO %1").arg(m_name));
    owner.exec(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO %1").arg(m_name));
    owner.exec(QStringLiteral("GRANT USAGE, SELECT, UPDATE ON ALL SEQUENCES IN SCHEMA public TO %1").arg(m_name));
  }
  ~ServerClerk() {
    try {
      m_owner.exec(QStringLiteral("DROP OWNED BY %1").arg(m_name));
      m_owner.exec(QStringLiteral("DROP ROLE %1").arg(m_name));
    } catch (const std::exception&) {
    }
  }
  std::unique_ptr<Database> connect(ConnectionSettings settings) const {
    settings.user = m_name;
    const QByteArray ownerPassword = qgetenv("ONDREVEL_DB_PASSWORD");
    qputenv("ONDREVEL_DB_PASSWORD", m_password.toUtf8());
    const auto restore = qScopeGuard([&] { qputenv("ONDREVEL_DB_PASSWORD", ownerPassword); });
    return Database::open(settings);
  }

 private:
  Database& m_owner;
  QString m_name;
  QString m_password;
};

// A step the installation's user may not do: one a Save can go without is
// left for the next program that may (the version recorded says so); one it
// needs fails the Save with the step's words and writes nothing, until the
// owner of the tables has saved once.
TEST(SchemaUpgradeOnAServer, AStepTheUserMayNotDoIsLeftForTheOwner) {
  QString skip;
  std::unique_ptr<TestDatabase> server = TestDatabase::create(DbEngine::PostgreSql, &skip);
  if (!server) GTEST_SKIP() << skip.toStdString();
  Database& owner = server->db();
  const ConnectionSettings settings = server->settings();
  {
    // Without the party indexes: saved all the same, and the version stays.
    dropPartyIndexes(owner);
    recordSchemaVersionAs(owner, int(SchemaStep::PartyIndexes) - 1);
    ServerClerk clerk(owner, settings.database, QStringLiteral("a"));
    {
      std::unique_ptr<Database> clerkConnection = clerk.connect(settings);
      RegisterStore clerkWindow(*clerkConnection);
      const SaveOutcome saved = clerkWindow.saveNew(sampleApplication(QStringLiteral("职员")));
      EXPECT_EQ(saved.status, Status::Saved) << saved.error.toStdString();
      EXPECT_FALSE(hasPartyIndexes(owner));
      EXPECT_EQ(versionInTheFile(owner), int(SchemaStep::PartyIndexes) - 1);
    }
    // The owner's next Save does it.
    RegisterStore ownerWindow(owner);
    ASSERT_EQ(ownerWindow.saveNew(sampleApplication(QStringLiteral("主人"))).status, Status::Saved);
    EXPECT_TRUE(hasPartyIndexes(owner));
    EXPECT_EQ(versionInTheFile(owner), kSchemaVersion);
  }
  {
    // Without the keys of earlier applications, which a clerk may not add: the
    // clerk saves, keeping no keys; the owner's next program adds them for every row.
    owner.exec(QStringLiteral("DROP TABLE SubmissionKey"));
    recordSchemaVersionAs(owner, int(SchemaStep::SubmissionKeys) - 1);
    ServerClerk clerk(owner, settings.database, QStringLiteral("k"));
    {
      std::unique_ptr<Database> clerkConnection = clerk.connect(settings);
      RegisterStore clerkWindow(*clerkConnection);
      const SaveOutcome saved = clerkWindow.saveNew(sampleApplication(QStringLiteral("职员")));
      EXPECT_EQ(saved.status, Status::Saved) << saved.error.toStdString();
      EXPECT_FALSE(owner.hasTable(QStringLiteral("SubmissionKey")));
      EXPECT_EQ(versionInTheFile(owner), int(SchemaStep::SubmissionKeys) - 1);
    }
    std::unique_ptr<Database> ownerConnection = server->openSecond();
    RegisterStore ownerWindow(*ownerConnection);
    ASSERT_EQ(ownerWindow.saveNew(sampleApplication(QStringLiteral("主人"))).status, Status::Saved);
    EXPECT_TRUE(owner.hasTable(QStringLiteral("SubmissionKey")));
    EXPECT_EQ(versionInTheFile(owner), kSchemaVersion);
    // The clerk's two applications of the same tag, the one before the keys among them.
    EXPECT_EQ(SubmissionKeys(*ownerConnection).earlier(sampleApplication(QStringLiteral("职员"))).size(), 2);
  }
  {
    // Before row versions, which a Save cannot go without.
    replaceRegisterByTheFirstOne(owner);
    recordSchemaVersionAs(owner, 0);
    ServerClerk clerk(owner, settings.database, QStringLiteral("b"));
    std::unique_ptr<Database> clerkConnection = clerk.connect(settings);
    RegisterStore clerkWindow(*clerkConnection);
    const SaveOutcome refused = clerkWindow.saveNew(sampleApplication(QStringLiteral("职员")));
    EXPECT_EQ(refused.status, Status::Failed);
    EXPECT_TRUE(refused.error.startsWith(QStringLiteral("申报资料表需要升级（增加行版本列），升级不成功：")))
        << refused.error.toStdString();
    EXPECT_EQ(server->rowCount(), 0);
    EXPECT_FALSE(hasRowVersion(owner));
    // Once the owner has saved, the clerk's next program saves.
    RegisterStore ownerWindow(owner);
    ASSERT_EQ(ownerWindow.saveNew(sampleApplication(QStringLiteral("主人"))).status, Status::Saved);
    std::unique_ptr<Database> nextConnection = clerk.connect(settings);
    RegisterStore nextClerkWindow(*nextConnection);
    const SaveOutcome saved = nextClerkWindow.saveNew(sampleApplication(QStringLiteral("职员")));
    EXPECT_EQ(saved.status, Status::Saved) << saved.error.toStdString();
    EXPECT_EQ(server->rowCount(), 2);
  }
}

}  // namespace
