// Nothing typed into the main window is lost: a Save never goes over a change
// someone else saved since the window read the row (the question and its three
// answers), and what the window holds unsaved is kept in a recovery file that the
// next start offers after a run that did not end normally. Real widgets, a real
// SQLite file, real files in a private data folder; stand-ins only for the person
// answering boxes and choosing files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "app/Main.h"
#include "app/RecoveryFile.h"
#include "app/RecoveryOffer.h"
#include "app/SaveMessages.h"
#include "app/Searchreg.h"
#include "controls/Digiedit.h"
#include "db/Database.h"
#include "db/RegisterStore.h"
#include "exchange/ExchangeFile.h"
#include "platform/ErrorBox.h"
#include "tests/app/MainTestSupport.h"

using namespace ondrevel;
using namespace ondrevel::testing;
namespace text = ondrevel::saveMessages;

namespace {

ApplicationRecord application(const QString& drug) {
  ApplicationRecord record = sampleRecord();
  record.setText(FieldId::DrugName, drug);
  record.setText(FieldId::DrugName1, drug);
  return record;
}

// The person in the search dialog, choosing a row.
class ChoosingSearch : public TfrmSearchReg {
 public:
  ChoosingSearch(Database& database, int choice) : TfrmSearchReg(database), m_choice(choice) {}
  int exec() override {
    Selected = true;
    SelectedSerialNo = m_choice;
    return Accepted;
  }

 private:
  int m_choice;
};

QStringList filesIn(const QString& folder, const QString& pattern) {
  return QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
}

}  // namespace

class MainNoLostWorkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QGuiApplication::setApplicationDisplayName(kApplicationTitle);
    environment = std::make_unique<ProgramEnvironment>();
  }
  void TearDown() override {
    window.reset();
    environment.reset();
  }

  // The main window as start-up shows it; any recovery question is answered now.
  TfrmMain& openWindow() {
    window = std::make_unique<TfrmMain>();
    frmMain = window.get();
    window->show();
    QCoreApplication::processEvents();
    return *window;
  }

  int saveNewInWindow(const ApplicationRecord& record) {
    window->writeRecord(record);
    window->btnSave->click();
    return window->edtSerialNo->text().toInt();
  }

  std::unique_ptr<Database> secondConnection() {
    ConnectionSettings settings;
    settings.sqlitePath = environment->folder() + QStringLiteral("/dbs/EntDBS.db");
    return Database::open(settings);
  }

  QString recoveryFolder() const { return ondrevel::recoveryFolder(); }
  QStringList recoveryFiles() const { return filesIn(recoveryFolder(), QStringLiteral("*.json")); }

  // A recovery file as a run that ended abnormally leaves it: its lock (when
  // `withLock`) names a process that has ended. `written`, when given, is the
  // copy's time, in the file and as the file's own.
  void leaveRecovery(const UnsavedWindow& left, bool withLock = true,
                     const QString& name = QStringLiteral("window-1-1"), const QDateTime& written = {}) {
    QDir().mkpath(recoveryFolder());
    const QString stem = recoveryFolder() + u'/' + name;
    QByteArray text = recoveryText(left);
    if (written.isValid()) {
      QJsonObject root = QJsonDocument::fromJson(text).object();
      root.insert(QStringLiteral("written"), written.toString(Qt::ISODate));
      text = QJsonDocument(root).toJson();
    }
    ASSERT_TRUE(writeTextFile(stem + QStringLiteral(".json"), text));
    if (written.isValid()) {
      QFile file(stem + QStringLiteral(".json"));
      ASSERT_TRUE(file.open(QIODevice::ReadWrite));
      ASSERT_TRUE(file.setFileTime(written, QFileDevice::FileModificationTime));
    }
    if (withLock) {
      ASSERT_TRUE(writeTextFile(stem + QStringLiteral(".lock"),
                                QByteArray::number(pidOfAnEndedProcess()) + "\nondrevel\n\n"));
    }
  }

  // What a run that did not end normally leaves of this window: its recovery
  // file as it stands (the window itself then ends).
  UnsavedWindow leaveAsKilled(const QString& name = QStringLiteral("window-1-1")) {
    window->keepRecovery();
    QFile kept(window->recoveryFile()->path());
    EXPECT_TRUE(kept.open(QIODevice::ReadOnly));
    const std::optional<UnsavedWindow> copy = recoveryFromText(kept.readAll());
    EXPECT_TRUE(copy);
    window.reset();
    if (copy) leaveRecovery(*copy, true, name);
    return copy.value_or(UnsavedWindow{});
  }

  int rowsWith(FieldId field, const QString& value) {
    QSqlQuery query(dm->Connection().connection());
    query.prepare(QStringLiteral("select count(*) from Register where %1 = ?").arg(fieldDef(field).columnName()));
    query.addBindValue(value);
    EXPECT_TRUE(query.exec() && query.next());
    return query.value(0).toInt();
  }

  ScopedDataFolder dataFolder;
  FakeMessages messages;
  FakeFileChooser files;
  std::unique_ptr<ProgramEnvironment> environment;
  std::unique_ptr<TfrmMain> window;
};

// ---- The row changed since the window read it -------------------------------------

TEST_F(MainNoLostWorkTest, ASaveOverAChangeSavedElsewhereAsksAndEachAnswerKeepsItsPromise) {
  openWindow();
  auto other = secondConnection();
  RegisterStore otherStore(*other);
  enum Choice { kLoadStored, kSaveAsNew, kKeepTyping };
  for (const Choice choice : {kKeepTyping, kSaveAsNew, kLoadStored}) {
    SCOPED_TRACE(choice);
    window->btnClear->click();
    const int key = saveNewInWindow(application(QStringLiteral("原药")));
    ASSERT_GT(key, 0);

    // Another computer saves the same application meanwhile, twice in a second.
    for (const QString& drug : {QStringLiteral("别人先改的药"), QStringLiteral("别人改的药")}) {
      RowVersion otherVersion = 0;
      std::optional<ApplicationRecord> theirs = otherStore.load(key, &otherVersion);
      ASSERT_TRUE(theirs);
      theirs->setText(FieldId::DrugName, drug);
      ASSERT_EQ(otherStore.save(*theirs, QString::number(key), otherVersion).status, SaveOutcome::Status::Saved);
    }
    QSqlQuery stamp(other->connection());
    ASSERT_TRUE(stamp.exec(QStringLiteral("select RegDate from Register where SerialNo = %1").arg(key)) && stamp.next());
    const QString changedAt = stamp.value(0).toString();
    stamp.finish();
    RowVersion theirVersion = 0;
    const ApplicationRecord theirs = *otherStore.load(key, &theirVersion);

    window->edit(FieldId::DrugName)->setText(QStringLiteral("我改的药"));
    const ApplicationRecord mine = window->readRecord();
    messages.clear();
    messages.choices = {choice};
    window->btnSave->click();
    ASSERT_GE(messages.shown.size(), 2u);
    const MessageRequest& asked = messages.shown[1];
    EXPECT_EQ(asked.text, QStringLiteral("该申报资料已于[") + changedAt + QStringLiteral("]被修改。"));
    EXPECT_EQ(asked.title, QStringLiteral("警告"));
    EXPECT_EQ(asked.icon, MessageIcon::Warning);
    EXPECT_EQ(asked.buttons, MessageButtons::Choices);
    EXPECT_EQ(asked.choices, (QStringList{QStringLiteral("放弃修改，载入已保存的版本"), QStringLiteral("另存为新申报资料"),
                                          QStringLiteral("取消")}));
    EXPECT_TRUE(asked.detail.contains(QStringLiteral("未保存的修改将全部丢失")));
    EXPECT_EQ(asked.owner, window.get());
    // The other computer's change is never overwritten.
    EXPECT_EQ(otherStore.load(key), theirs);

    switch (choice) {
      case kKeepTyping:
        // Nothing written, nothing lost: the window as it was, its changes kept.
        EXPECT_EQ(messages.shown.size(), 2u);
        EXPECT_EQ(window->readRecord(), mine);
        EXPECT_EQ(window->edtSerialNo->text(), QString::number(key));
        window->keepRecovery();
        EXPECT_EQ(recoveryFiles().size(), 1u);
        break;
      case kSaveAsNew: {
        ASSERT_EQ(messages.shown.size(), 3u);
        const int newKey = window->edtSerialNo->text().toInt();
        EXPECT_GT(newKey, key);
        // Saved as new: the message says under which key.
        EXPECT_EQ(messages.shown[2].text, text::savedAsNew(QStringLiteral("华北制药厂"), newKey));
        EXPECT_TRUE(messages.shown[2].text.endsWith(QStringLiteral("新申报资料的唯一编号 = [%1]。").arg(newKey)));
        EXPECT_EQ(otherStore.load(newKey), mine);
        EXPECT_EQ(window->readRecord(), mine);
        EXPECT_TRUE(recoveryFiles().isEmpty());
        // The window now holds the new row: its next Save goes over it unasked.
        messages.clear();
        window->btnSave->click();
        EXPECT_EQ(messages.texts().last(), text::saved(QStringLiteral("华北制药厂")));
        break;
      }
      case kLoadStored: {
        EXPECT_EQ(messages.shown.size(), 2u);
        EXPECT_EQ(window->edtSerialNo->text(), QString::number(key));
        EXPECT_EQ(window->readRecord(), theirs);
        EXPECT_EQ(window->rowVersion(), theirVersion);
        EXPECT_TRUE(recoveryFiles().isEmpty());
        // With the stored version in the window, the next Save goes through.
        messages.clear();
        window->edit(FieldId::DrugName)->setText(QStringLiteral("看过后再改的药"));
        window->btnSave->click();
        EXPECT_EQ(messages.texts(), (QStringList{text::confirm(QStringLiteral("华北制药厂")),
                                                 text::saved(QStringLiteral("华北制药厂"))}));
        EXPECT_EQ(otherStore.load(key)->text(FieldId::DrugName), QStringLiteral("看过后再改的药"));
        break;
      }
    }
  }
}

TEST_F(MainNoLostWorkTest, LoadingTheStoredVersionOfARowDeletedMeanwhileKeepsTheWindow) {
  openWindow();
  const int key = saveNewInWindow(application(QStringLiteral("原药")));
  auto other = secondConnection();
  other->exec(QStringLiteral("update Register set DrugName = 'x' where SerialNo = %1").arg(key));
  window->edit(FieldId::DrugName)->setText(QStringLiteral("我改的药"));
  const ApplicationRecord mine = window->readRecord();
  // The row goes while the question is on the screen.
  messages.onShow = [&](const MessageRequest& request) {
    if (request.buttons == MessageButtons::Choices)
      other->exec(QStringLiteral("delete from Register where SerialNo = %1").arg(key));
  };
  messages.choices = {0};
  messages.clear();
  window->btnSave->click();
  ASSERT_EQ(messages.shown.size(), 3u);
  EXPECT_TRUE(messages.shown[2].text.endsWith(QStringLiteral("唯一编号 = [%1]").arg(key)));
  EXPECT_EQ(window->readRecord(), mine);
}

// ---- The recovery file --------------------------------------------------------------

TEST_F(MainNoLostWorkTest, UnsavedChangesAreKeptAndTheFileGoesAfterEachOfTheFiveNormalEnds) {
  openWindow();
  const int key = saveNewInWindow(application(QStringLiteral("原药")));
  ASSERT_GT(key, 0);
  const QString exchangeFile = environment->folder() + QStringLiteral("/import.xml");
  writeExchangeFile(exchangeFile, application(QStringLiteral("导入的药")));
  ChoosingSearch search(dm->Connection(), key);

  struct End {
    const char* name;
    std::function<void()> act;
  };
  const End ends[] = {
      {"Save", [&] { window->btnSave->click(); }},
      {"Clear", [&] { window->btnClear->click(); }},
      {"Load",
       [&] {
         frmSearchReg = &search;
         window->btnSearch->click();
         frmSearchReg = nullptr;
       }},
      {"Import",
       [&] {
         files.answers = {exchangeFile};
         window->btnLoad->click();
       }},
      {"exit", [&] { window->close(); }},
  };
  int round = 0;
  for (const End& end : ends) {
    SCOPED_TRACE(end.name);
    ++round;
    // Nothing unsaved, no file.
    window->keepRecovery();
    EXPECT_TRUE(recoveryFiles().isEmpty());

    // Typing: kept on the next tick or page change, the whole window.
    window->edit(FieldId::DrugName)->setText(QStringLiteral("打了一半的药名%1").arg(round));
    window->sptabRegister->setCurrentIndex(round % 2 ? 2 : 3);
    ASSERT_EQ(recoveryFiles().size(), 1u);
    QFile kept(window->recoveryFile()->path());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const std::optional<UnsavedWindow> inFile = recoveryFromText(kept.readAll());
    ASSERT_TRUE(inFile);
    EXPECT_TRUE(inFile->sameContent(window->unsavedWindow()));
    EXPECT_EQ(inFile->record.text(FieldId::DrugName), QStringLiteral("打了一半的药名%1").arg(round));

    messages.clear();
    end.act();
    EXPECT_TRUE(recoveryFiles().isEmpty()) << messages.texts().join(u'\n').toStdString();
  }
  EXPECT_FALSE(window->isVisible());
  // The lock goes with the window.
  window.reset();
  EXPECT_TRUE(filesIn(recoveryFolder(), QStringLiteral("*")).isEmpty());
}

TEST_F(MainNoLostWorkTest, TheTimerKeepsChangesWithoutAPageChangeAndChangingBackRemovesTheFile) {
  openWindow();
  window->edit(FieldId::DrugName)->setText(QStringLiteral("阿莫西林"));
  QTRY_COMPARE_WITH_TIMEOUT(recoveryFiles().size(), 1, TfrmMain::kRecoveryInterval * 3);
  window->edit(FieldId::DrugName)->clear();
  window->edit(FieldId::DrugName1)->clear();
  QTRY_COMPARE_WITH_TIMEOUT(recoveryFiles().size(), 0, TfrmMain::kRecoveryInterval * 3);
}

TEST_F(MainNoLostWorkTest, TwoWindowsAtOnceKeepSeparateFilesAndNeitherOffersTheOthers) {
  openWindow();
  TfrmMain second;
  second.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(messages.shown.empty());

  window->edit(FieldId::DrugName)->setText(QStringLiteral("第一个窗口"));
  second.edit(FieldId::DrugName)->setText(QStringLiteral("第二个窗口"));
  window->keepRecovery();
  second.keepRecovery();
  ASSERT_EQ(recoveryFiles().size(), 2u);
  EXPECT_NE(window->recoveryFile()->path(), second.recoveryFile()->path());
  EXPECT_EQ(LeftRecovery::claimNewest(), nullptr) << "both windows still run";

  // A third start while both run finds nothing to offer.
  TfrmMain third;
  third.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(recoveryFiles().size(), 2u);
}

TEST_F(MainNoLostWorkTest, AFileLeftByARunThatDidNotEndNormallyIsOfferedOnceByNameAfterTheWindowShows) {
  // An application saved, then changed in a window that was killed.
  openWindow();
  const int key = saveNewInWindow(application(QStringLiteral("原药")));
  UnsavedWindow left = window->unsavedWindow();  // as the window last saved it
  ASSERT_TRUE(left.loaded);
  left.record.setText(FieldId::Memo, QStringLiteral("第一行\r\n第二行"));
  left.page = 2;
  window.reset();

  struct Case {
    const char* what;
    int choice;
    bool withLock;
  };
  for (const Case c : {Case{"discard", kDiscard, true}, Case{"restore", kRestore, true},
                       Case{"restore, no lock file", kRestore, false}, Case{"later", kLater, true}}) {
    SCOPED_TRACE(c.what);
    // Typed afresh each time (a copy that holds what is saved is not offered).
    const QString typed = QStringLiteral("被杀前打的药名-") + QString::fromLatin1(c.what);
    left.record.setText(FieldId::DrugName, typed);
    leaveRecovery(left, c.withLock);
    messages.clear();
    messages.choices = {c.choice};
    openWindow();
    ASSERT_EQ(messages.shown.size(), 1u);
    // What it is and why it is asked; when it was typed is the copy's time.
    EXPECT_EQ(messages.shown[0].text,
              kLeftByCrashText + QStringLiteral("\n企业：[华北制药厂]\n药品：[%1]\n"
                                                "唯一编号：[%2]\n最后修改时间：[2004-03-05 10:30:00]")
                                     .arg(typed)
                                     .arg(key));
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("询问"));
    EXPECT_EQ(messages.shown[0].buttons, MessageButtons::Choices);
    EXPECT_EQ(messages.shown[0].choices,
              (QStringList{QStringLiteral("恢复"), QStringLiteral("放弃"), QStringLiteral("以后再说")}));
    EXPECT_EQ(messages.shown[0].owner, window.get());
    const QString leftFile = recoveryFolder() + QStringLiteral("/window-1-1.json");

    if (c.choice == kLater) {
      // Kept, and free for the next start.
      EXPECT_TRUE(QFile::exists(leftFile));
      EXPECT_EQ(window->readRecord(), ApplicationRecord::empty(ProgramEnvironment::today()));
      const std::unique_ptr<LeftRecovery> again = LeftRecovery::claimNewest();
      ASSERT_NE(again, nullptr);
      EXPECT_EQ(again->window().record, left.record);
      again->remove();
    } else {
      EXPECT_FALSE(QFile::exists(leftFile));
      EXPECT_FALSE(QFile::exists(recoveryFolder() + QStringLiteral("/window-1-1.lock")));
    }
    if (c.choice == kDiscard) {
      EXPECT_EQ(window->readRecord(), ApplicationRecord::empty(ProgramEnvironment::today()));
      EXPECT_TRUE(recoveryFiles().isEmpty());
    } else if (c.choice == kRestore) {
      EXPECT_EQ(window->readRecord(), left.record);
      EXPECT_EQ(window->sptabRegister->currentIndex(), 2);
      // Still unsaved: this window's own file holds it now.
      EXPECT_EQ(recoveryFiles(), QStringList{QFileInfo(window->recoveryFile()->path()).fileName()});
      messages.clear();
      window->btnSave->click();
      // The row is still the one the killed window read: the Save goes over it unasked.
      EXPECT_EQ(messages.texts(),
                (QStringList{text::confirm(QStringLiteral("华北制药厂")), text::saved(QStringLiteral("华北制药厂"))}));
      EXPECT_EQ(window->edtSerialNo->text(), QString::number(key));
      EXPECT_EQ(RegisterStore(dm->Connection()).load(key)->text(FieldId::DrugName), typed);
      EXPECT_TRUE(recoveryFiles().isEmpty());
      // The next copy starts from the row as this Save left it.
      left.loaded = window->loadedRow();
    }

    // Asked once: showing the window again asks nothing.
    messages.clear();
    window->hide();
    window->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(messages.shown.empty());
    window.reset();
  }
}

TEST_F(MainNoLostWorkTest, AnUnreadableLeftFileIsPutAsideAndNotOffered) {
  QDir().mkpath(recoveryFolder());
  ASSERT_TRUE(writeTextFile(recoveryFolder() + QStringLiteral("/window-2-2.json"), "{\"kind\": \"something else\"}"));
  openWindow();
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_TRUE(recoveryFiles().isEmpty());
  EXPECT_TRUE(QFile::exists(recoveryFolder() + QStringLiteral("/window-2-2.json.unreadable")));
}

TEST_F(MainNoLostWorkTest, AWindowThatCannotWriteItsRecoveryFileSaysSoOnceAndGoesOn) {
  // The data folder's place is taken by a file.
  QDir().mkpath(QFileInfo(recoveryFolder()).path());
  ASSERT_TRUE(writeTextFile(recoveryFolder(), "not a folder"));
  openWindow();
  window->writeRecord(application(QStringLiteral("原药")));
  for (int i = 0; i < 3; ++i) {
    window->edit(FieldId::DrugName)->setText(QStringLiteral("药名%1").arg(i));
    window->keepRecovery();
  }
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_TRUE(messages.shown[0].text.startsWith(QStringLiteral("无法保存恢复文件")));
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::Warning);
  messages.clear();
  window->btnSave->click();
  EXPECT_EQ(messages.texts().last(), text::saved(QStringLiteral("华北制药厂")));
}

TEST_F(MainNoLostWorkTest, AKeyThatNoLongerExistsOffersToSaveTheWindowAsANewApplication) {
  openWindow();
  const int key = saveNewInWindow(application(QStringLiteral("原药")));
  ASSERT_GT(key, 0);
  secondConnection()->exec(QStringLiteral("delete from Register where SerialNo = %1").arg(key));
  window->edit(FieldId::DrugName)->setText(QStringLiteral("删除后打的药名"));
  const ApplicationRecord mine = window->readRecord();

  // The warning as before, now with a way out; cancelled, nothing changes, every time.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    messages.clear();
    window->btnSave->click();
    ASSERT_EQ(messages.shown.size(), 2u);
    const MessageRequest& asked = messages.shown[1];
    EXPECT_EQ(asked.text,
              QStringLiteral("出现意外错误：该唯一编号数据在数据库中不存在，请和Tolbrin公司开发部联系，唯一编号 = [%1]")
                  .arg(key));
    EXPECT_EQ(asked.title, QStringLiteral("警告"));
    EXPECT_EQ(asked.icon, MessageIcon::Warning);
    EXPECT_EQ(asked.buttons, MessageButtons::Choices);
    EXPECT_EQ(asked.choices, (QStringList{QStringLiteral("另存为新申报资料"), QStringLiteral("取消")}));
    EXPECT_EQ(asked.owner, window.get());
    EXPECT_EQ(window->readRecord(), mine);
    EXPECT_EQ(window->edtSerialNo->text(), QString::number(key));
    EXPECT_EQ(rowsWith(FieldId::EntName, QStringLiteral("华北制药厂")), 0);
  }

  // Saved as new: the message names the new key, and the next Save goes over it.
  messages.clear();
  messages.choices = {0};
  window->btnSave->click();
  ASSERT_EQ(messages.shown.size(), 3u);
  const int newKey = window->edtSerialNo->text().toInt();
  EXPECT_GT(newKey, key);
  EXPECT_EQ(messages.shown[2].text, text::savedAsNew(QStringLiteral("华北制药厂"), newKey));
  EXPECT_EQ(RegisterStore(dm->Connection()).load(newKey), storedForm(mine));
  EXPECT_TRUE(recoveryFiles().isEmpty());
  messages.clear();
  window->btnSave->click();
  EXPECT_EQ(messages.texts(),
            (QStringList{text::confirm(QStringLiteral("华北制药厂")), text::saved(QStringLiteral("华北制药厂"))}));
  EXPECT_EQ(rowsWith(FieldId::EntName, QStringLiteral("华北制药厂")), 1);
}

TEST_F(MainNoLostWorkTest, SeveralLeftCopiesAreOfferedOneByOneByNameAndANormalExitEndsTheQuestionOfItsOwn) {
  // Three windows were killed, each with a new application typed and never saved.
  struct Left {
    const char* file;
    QString enterprise, drug;
    QDateTime written;
  };
  const Left lefts[] = {
      {"window-11-1", QStringLiteral("甲制药厂"), QStringLiteral("甲药"), QDateTime(QDate(2004, 3, 4), QTime(9, 0))},
      {"window-12-1", QStringLiteral("乙制药厂"), QStringLiteral("乙药"), QDateTime(QDate(2004, 3, 4), QTime(10, 0))},
      {"window-13-1", QStringLiteral("丙制药厂"), QStringLiteral("丙药"), QDateTime(QDate(2004, 3, 4), QTime(11, 0))},
  };
  for (const Left& left : lefts) {
    UnsavedWindow copy;
    copy.record = application(left.drug);
    copy.record.setText(FieldId::EntName, left.enterprise);
    leaveRecovery(copy, true, QString::fromLatin1(left.file), left.written);
  }
  auto questionOf = [](const Left& left) {
    return kLeftByCrashText +
           QStringLiteral("\n企业：[%1]\n药品：[%2]\n唯一编号：尚未保存过的新申报资料\n最后修改时间：[%3]")
               .arg(left.enterprise, left.drug, left.written.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
  };
  auto leftFile = [&](const Left& left) {
    return recoveryFolder() + u'/' + QString::fromLatin1(left.file) + QStringLiteral(".json");
  };

  // The newest first. Discarded, the next is asked; restored, the questions stop.
  messages.choices = {kDiscard, kRestore};
  openWindow();
  ASSERT_EQ(messages.shown.size(), 2u);
  EXPECT_EQ(messages.shown[0].text, questionOf(lefts[2]));
  EXPECT_TRUE(messages.shown[0].detail.contains(QStringLiteral("另有2份未保存的申报资料")))
      << messages.shown[0].detail.toStdString();
  EXPECT_EQ(messages.shown[1].text, questionOf(lefts[1]));
  EXPECT_TRUE(messages.shown[1].detail.contains(QStringLiteral("另有1份未保存的申报资料")));
  EXPECT_EQ(window->readRecord().text(FieldId::DrugName), QStringLiteral("乙药"));
  EXPECT_FALSE(QFile::exists(leftFile(lefts[2])));
  EXPECT_FALSE(QFile::exists(leftFile(lefts[1])));
  EXPECT_TRUE(QFile::exists(leftFile(lefts[0])));

  // Saved, and the window closed normally: the next start asks of the one still
  // waiting, saying what is true of it.
  messages.clear();
  window->btnSave->click();
  EXPECT_EQ(messages.texts().last(), text::saved(QStringLiteral("乙制药厂")));
  window->close();
  window.reset();
  for (const int choice : {int(kLater), int(kDiscard)}) {
    messages.clear();
    messages.choices = {choice};
    openWindow();
    ASSERT_EQ(messages.shown.size(), 1u) << choice;
    EXPECT_EQ(messages.shown[0].text, questionOf(lefts[0]));
    EXPECT_FALSE(messages.shown[0].detail.contains(QStringLiteral("另有")));
    window->close();
    window.reset();
  }
  // Nothing waits any more.
  messages.clear();
  openWindow();
  EXPECT_TRUE(messages.shown.empty()) << messages.texts().join(u'\n').toStdString();
  EXPECT_EQ(rowsWith(FieldId::DrugName, QStringLiteral("乙药")), 1);
}

// A Save writes the window's copy once more just before its commit, with the
// row as that Save leaves it. Killed anywhere after that, the next start asks
// the database whether the Save went through.
TEST_F(MainNoLostWorkTest, ACopyTakenInASaveThatReachedTheDatabaseIsNeverOfferedAsUnsavedWork) {
  openWindow();
  RegisterStore elsewhere(dm->Connection());
  const QString identity = elsewhere.databaseIdentity();
  ASSERT_FALSE(identity.isEmpty());
  // The stamp the window's copy holds at the commit of a Save of `record`.
  auto saveCapturing = [&](const ApplicationRecord& record, const QString& key, RowVersion version) {
    RowStamp pending;
    SaveGuard guard;
    guard.database = key.isEmpty() ? QString() : identity;
    guard.beforeCommit = [&](const RowStamp& stamp) { pending = stamp; };
    EXPECT_EQ(elsewhere.save(record, key, version, guard).status, SaveOutcome::Status::Saved);
    return pending;
  };

  enum Offer { kNotOffered, kOfferedAsSaved, kOfferedAsNew, kOfferedWithKey };
  struct Case {
    const char* what;
    bool isNew;
    bool committed;
    Offer offer;
  };
  for (const Case c :
       {Case{"new, committed", true, true, kOfferedAsSaved}, Case{"update, committed", false, true, kNotOffered},
        Case{"new, not committed", true, false, kOfferedAsNew},
        Case{"update, not committed", false, false, kOfferedWithKey}}) {
    SCOPED_TRACE(c.what);
    const QString drug = QStringLiteral("保存中被杀-") + QString::fromLatin1(c.what);
    UnsavedWindow copy;
    copy.record = application(drug);
    if (c.isNew) {
      const RowStamp pending = saveCapturing(copy.record, QString(), 0);
      copy.saving = pending;
      if (!c.committed) {
        // Rolled back: keys are never given twice, so its key names no row.
        dm->Connection().exec(QStringLiteral("delete from Register where SerialNo = %1").arg(pending.serialNo));
      }
    } else {
      const SaveOutcome first = elsewhere.save(application(QStringLiteral("原来的药")), QString(), 0, SaveGuard{});
      ASSERT_EQ(first.status, SaveOutcome::Status::Saved);
      copy.serialNo = QString::number(first.serialNo);
      copy.loaded = first.stamp;
      if (c.committed) {
        copy.saving = saveCapturing(copy.record, copy.serialNo, first.version);
      } else {
        // The Save's stamp of a row that stayed as it was.
        RowStamp pending = first.stamp;
        ++pending.version;
        pending.digest = contentDigest(storedForm(copy.record));
        copy.saving = pending;
      }
    }
    leaveRecovery(copy);
    messages.clear();
    messages.choices = {0};  // open it, or restore it
    openWindow();
    EXPECT_FALSE(QFile::exists(recoveryFolder() + QStringLiteral("/window-1-1.json")));
    switch (c.offer) {
      case kNotOffered:
        EXPECT_TRUE(messages.shown.empty()) << messages.texts().join(u'\n').toStdString();
        EXPECT_EQ(window->readRecord(), ApplicationRecord::empty(ProgramEnvironment::today()));
        break;
      case kOfferedAsSaved:
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(
            messages.shown[0].text,
            savedMeanwhileText(copy.saving->serialNo) +
                QStringLiteral("\n企业：[华北制药厂]\n药品：[%1]\n最后修改时间：[2004-03-05 10:30:00]").arg(drug));
        EXPECT_EQ(messages.shown[0].choices, (QStringList{QStringLiteral("打开"), QStringLiteral("不打开")}));
        // Opened, it is the saved row, nothing unsaved.
        EXPECT_EQ(window->edtSerialNo->text(), QString::number(copy.saving->serialNo));
        EXPECT_EQ(window->readRecord(), storedForm(copy.record));
        EXPECT_TRUE(window->isLoadedRowProven());
        EXPECT_TRUE(recoveryFiles().isEmpty());
        break;
      case kOfferedAsNew:
      case kOfferedWithKey:
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_TRUE(messages.shown[0].text.startsWith(kLeftByCrashText));
        EXPECT_EQ(messages.shown[0].text.contains(QStringLiteral("尚未保存过的新申报资料")), c.offer == kOfferedAsNew);
        EXPECT_EQ(window->readRecord(), copy.record);
        break;
    }
    // Whatever was offered, its Save asks nothing and doubles nothing.
    if (!messages.shown.empty()) {
      messages.clear();
      window->btnSave->click();
      EXPECT_EQ(messages.texts(),
                (QStringList{text::confirm(QStringLiteral("华北制药厂")), text::saved(QStringLiteral("华北制药厂"))}));
    }
    EXPECT_EQ(rowsWith(FieldId::DrugName, drug), c.isNew && !c.committed && c.offer == kNotOffered ? 0 : 1);
    window.reset();
  }
}
