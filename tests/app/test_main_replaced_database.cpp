// A window killed with unsaved changes of a saved application, and the
// database replaced before the next start by one whose row under the same key is
// another enterprise's application at the same version: the key the recovery
// copy brings back never writes over that row. Real widgets, a real local file
// and a real PostgreSQL server, started and ended as the program does it (data
// module from config.ini and server.ini, the window shown); stand-ins only for
// the person answering boxes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTemporaryDir>

#include "app/Fdm.h"
#include "app/Main.h"
#include "app/RecoveryOffer.h"
#include "app/SaveMessages.h"
#include "controls/Digiedit.h"
#include "db/Database.h"
#include "db/DatabaseIdentity.h"
#include "db/RegisterStore.h"
#include "db/Schema.h"
#include "platform/ErrorBox.h"
#include "tests/app/Installation.h"
#include "tests/app/MainTestSupport.h"

using namespace ondrevel;
using namespace ondrevel::testing;
namespace text = ondrevel::saveMessages;

namespace {

ApplicationRecord application(const QString& enterprise, const QString& drug) {
  ApplicationRecord record = sampleRecord();
  record.setText(FieldId::EntName, enterprise);
  record.setText(FieldId::EntrustEntName, enterprise);
  record.setText(FieldId::DrugName, drug);
  return record;
}

// Every column of one row as text, or nothing when no row has the key.
std::string rowOf(Database& database, int serialNo) {
  QSqlQuery query(database.connection());
  query.setForwardOnly(true);
  query.prepare(QStringLiteral("select * from Register where SerialNo = ?"));
  query.addBindValue(serialNo);
  database.exec(query);
  QStringList values;
  if (database.next(query)) {
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i) values << record.fieldName(i).toLower() + u'=' + query.value(i).toString();
  }
  return values.join(u'|').toStdString();
}

int rowCount(Database& database) {
  QSqlQuery query(database.connection());
  query.prepare(QStringLiteral("select count(*) from Register"));
  database.exec(query);
  database.next(query);
  return query.value(0).toInt();
}

}  // namespace

class ReplacedDatabaseTest : public ::testing::TestWithParam<DbEngine> {
 protected:
  FakeMessages messages;
};

TEST_P(ReplacedDatabaseTest, ARecoveredKeyWritesOnlyOverTheRowTheKilledWindowRead) {
  const QString ours = QStringLiteral("我方制药厂");
  const QString theirs = QStringLiteral("另一家制药厂");
  enum class Replacement { None, NewDatabase, CopyThatWentItsOwnWay, RowDeleted };
  enum Answer { kLoadStored = 0, kSaveAsNew = 1, kKeepTyping = 2 };
  struct Case {
    const char* what;
    Replacement replacement;
    std::vector<int> answers;  // to the question after the restore; none: no question
  };
  const Case cases[] = {
      {"the same database, the row as the window read it", Replacement::None, {}},
      {"a new database whose key 6 is another application",
       Replacement::NewDatabase,
       {kKeepTyping, kSaveAsNew, kLoadStored}},
      {"a copy of the database whose row 6 went its own way", Replacement::CopyThatWentItsOwnWay, {kSaveAsNew}},
      {"the row deleted", Replacement::RowDeleted, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    const std::optional<ConnectionSettings> server = testServer();
    if (GetParam() == DbEngine::PostgreSql && !server)
      GTEST_SKIP() << "no test PostgreSQL: ONDREVEL_TEST_PGHOST/PORT/USER/PASSWORD are not set";
    const auto installation = std::make_unique<Installation>(GetParam(), server);
    // Five applications of others; a copy of the database at that moment.
    {
      const std::unique_ptr<Database> database = installation->connect();
      RegisterStore store(*database);
      for (int i = 1; i <= 5; ++i)
        ASSERT_EQ(store.saveNew(application(theirs, QStringLiteral("别人的药%1").arg(i))).status,
                  SaveOutcome::Status::Saved);
    }
    installation->takeCopy();

    // Ours saved as key 6 (version 1), changed, and the window killed.
    TfrmMain& window = installation->start();
    ASSERT_TRUE(messages.shown.empty());
    window.writeRecord(application(ours, QStringLiteral("我们的药")));
    window.btnSave->click();
    ASSERT_EQ(window.edtSerialNo->text(), QStringLiteral("6"));
    ASSERT_EQ(window.rowVersion(), 1);
    window.edit(FieldId::DrugName)->setText(QStringLiteral("被杀前改的药名"));
    window.sptabRegister->setCurrentIndex(2);
    const ApplicationRecord typed = window.readRecord();
    const QByteArray left = installation->kill();

    switch (c.replacement) {
      case Replacement::None:
        break;
      case Replacement::NewDatabase: {
        installation->replaceByNew();
        const std::unique_ptr<Database> database = installation->connect();
        RegisterStore store(*database);
        for (int i = 1; i <= 6; ++i) store.saveNew(application(theirs, QStringLiteral("别人的药%1").arg(i)));
        break;
      }
      case Replacement::CopyThatWentItsOwnWay: {
        installation->replaceByCopy();
        const std::unique_ptr<Database> database = installation->connect();
        RegisterStore(*database).saveNew(application(theirs, QStringLiteral("别人的药6")));
        break;
      }
      case Replacement::RowDeleted:
        installation->connect()->exec(QStringLiteral("delete from Register where SerialNo = 6"));
        break;
    }
    std::unique_ptr<Database> observer = installation->connect();
    const std::string rowBefore = rowOf(*observer, 6);
    if (c.replacement == Replacement::NewDatabase || c.replacement == Replacement::CopyThatWentItsOwnWay) {
      ASSERT_NE(rowBefore.find("|rowversion=1"), std::string::npos) << rowBefore;
      ASSERT_NE(rowBefore.find("|drugname=别人的药6|"), std::string::npos) << rowBefore;
    }

    const std::vector<int> answers = c.answers.empty() ? std::vector<int>{-1} : c.answers;
    for (const int answer : answers) {
      SCOPED_TRACE(answer);
      const int rowsBefore = rowCount(*observer);
      ASSERT_TRUE(leaveRecoveryFile(QStringLiteral("window-1-1"), left));
      messages.clear();
      messages.choices = {kRestore};
      if (answer >= 0) messages.choices.push_back(answer);
      TfrmMain& restored = installation->start();
      ASSERT_EQ(messages.shown.size(), 1u);
      EXPECT_TRUE(messages.shown[0].text.contains(QStringLiteral("唯一编号：[6]")))
          << messages.shown[0].text.toStdString();
      EXPECT_EQ(restored.readRecord(), typed);
      EXPECT_EQ(restored.edtSerialNo->text(), QStringLiteral("6"));

      messages.clear();
      restored.btnSave->click();
      ASSERT_GE(messages.shown.size(), 2u);
      EXPECT_EQ(messages.shown[0].text, text::confirm(ours));
      if (c.replacement == Replacement::None) {
        // Provably the row the window read: written over, unasked.
        EXPECT_EQ(messages.texts(), (QStringList{text::confirm(ours), text::saved(ours)}));
        EXPECT_EQ(RegisterStore(*observer).load(6), storedForm(typed));
        EXPECT_EQ(rowCount(*observer), rowsBefore);
        installation->exitNormally();
        continue;
      }
      const MessageRequest& asked = messages.shown[1];
      EXPECT_EQ(asked.buttons, MessageButtons::Choices);
      EXPECT_EQ(asked.title, QStringLiteral("警告"));
      if (c.replacement == Replacement::RowDeleted) {
        EXPECT_EQ(asked.text, text::missingKey(QStringLiteral("6")));
        EXPECT_EQ(asked.choices, (QStringList{text::kSaveAsNewChoice, text::kKeepTypingChoice}));
      } else {
        // Treated as a row changed since the window read it.
        EXPECT_TRUE(asked.text.startsWith(QStringLiteral("该申报资料已于[")) &&
                    asked.text.endsWith(QStringLiteral("]被修改。")))
            << asked.text.toStdString();
        EXPECT_EQ(asked.choices,
                  (QStringList{text::kLoadStoredChoice, text::kSaveAsNewChoice, text::kKeepTypingChoice}));
      }
      const bool savedAsNew = c.replacement == Replacement::RowDeleted ? answer == 0 : answer == kSaveAsNew;
      if (savedAsNew) {
        ASSERT_EQ(messages.shown.size(), 3u);
        const int newKey = restored.edtSerialNo->text().toInt();
        EXPECT_GT(newKey, 6);
        EXPECT_EQ(messages.shown[2].text, text::savedAsNew(ours, newKey));
        EXPECT_EQ(RegisterStore(*observer).load(newKey), storedForm(typed));
        EXPECT_EQ(rowCount(*observer), rowsBefore + 1);
      } else if (answer == kLoadStored) {
        // The stored application comes into the window, which writes nothing.
        EXPECT_EQ(messages.shown.size(), 2u);
        EXPECT_EQ(restored.readRecord().text(FieldId::DrugName), QStringLiteral("别人的药6"));
        EXPECT_EQ(rowCount(*observer), rowsBefore);
      } else {
        EXPECT_EQ(messages.shown.size(), 2u);
        EXPECT_EQ(restored.readRecord(), typed);
        EXPECT_EQ(rowCount(*observer), rowsBefore);
      }
      // Never over the row the window did not read.
      EXPECT_EQ(rowOf(*observer, 6), rowBefore);
      installation->exitNormally();
    }
    observer.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, ReplacedDatabaseTest, ::testing::Values(DbEngine::Sqlite, DbEngine::PostgreSql),
                         [](const auto& info) {
                           return std::string(info.param == DbEngine::Sqlite ? "SQLite" : "PostgreSQL");
                         });
