// The main window over a local database whose side files are damaged under it:
// Save and Search say which file and that nothing was written, the window keeps
// its typing, and the program lives on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>

#include "app/Searchreg.h"
#include "controls/Digiedit.h"
#include "db/RegisterStore.h"
#include "db/SearchResultModel.h"
#include "tests/app/MainWindowTest.h"

using namespace ondrevel;
using namespace ondrevel::testing;

namespace {

// The person at the search dialog: shown for real (its showing searches), then closed.
class GlancingSearch : public TfrmSearchReg {
 public:
  int shownRows = -1;
  int exec() override {
    show();
    shownRows = Query->rowCount();
    btnCloseClick();
    return Rejected;
  }
};

class LocalFilesWindowTest : public MainWindowTest {
 protected:
  QString database() const { return environment->folder() + QStringLiteral("/dbs/EntDBS.db"); }
  QStringList failures() const {
    QStringList texts;
    for (const MessageRequest& box : messages.shown)
      if (box.icon == MessageIcon::Error || box.icon == MessageIcon::Warning) texts << box.text;
    return texts;
  }
  // Saves the window, types on, and returns what the window then holds.
  ApplicationRecord saveAndTypeOn() {
    window->writeRecord(sampleRecord());
    window->btnSave->click();
    EXPECT_TRUE(failures().isEmpty()) << failures().join(u'\n').toStdString();
    window->edit(FieldId::DrugName)->setText(QStringLiteral("未保存的修改"));
    messages.clear();
    return window->readRecord();
  }
  // Save and Search once the file is damaged: each says so once, naming `file`.
  void expectRefusals(const ApplicationRecord& typed, const QString& file, const QString& says) {
    const QString key = window->edtSerialNo->text();
    window->btnSave->click();
    ASSERT_EQ(failures().size(), 1) << messages.texts().join(u'\n').toStdString();
    EXPECT_TRUE(failures().front().contains(QStringLiteral("保存出错"))) << failures().front().toStdString();
    EXPECT_TRUE(failures().front().contains(file)) << failures().front().toStdString();
    EXPECT_TRUE(failures().front().contains(says)) << failures().front().toStdString();
    EXPECT_FALSE(messages.texts().join(u'\n').contains(QStringLiteral("保存成功")));
    EXPECT_EQ(window->readRecord(), typed);
    EXPECT_EQ(window->edtSerialNo->text(), key);
  }
  FakeMessages messages;
};

bool changeAttributes(const QString& flag, const QString& path) {
  QProcess chattr;
  chattr.start(QStringLiteral("chattr"), {flag, path});
  return chattr.waitForFinished(10000) && chattr.exitStatus() == QProcess::NormalExit && chattr.exitCode() == 0;
}

}  // namespace

TEST_F(LocalFilesWindowTest, AnImmutableSharedMemoryFileIsSaidByNameAndNothingDies) {
  const ApplicationRecord typed = saveAndTypeOn();
  if (!changeAttributes(QStringLiteral("+i"), database() + QStringLiteral("-shm")))
    GTEST_SKIP() << "chattr +i is not possible here";
  const auto undo = qScopeGuard([&] { changeAttributes(QStringLiteral("-i"), database() + QStringLiteral("-shm")); });
  expectRefusals(typed, QStringLiteral("EntDBS.db-shm"), QStringLiteral("不可修改"));

  GlancingSearch search;
  frmSearchReg = &search;
  messages.clear();
  window->btnSearch->click();
  frmSearchReg = nullptr;
  ASSERT_EQ(failures().size(), 1) << messages.texts().join(u'\n').toStdString();
  EXPECT_TRUE(failures().front().contains(QStringLiteral("EntDBS.db-shm"))) << failures().front().toStdString();
  EXPECT_EQ(search.shownRows, 0);
  EXPECT_EQ(window->readRecord(), typed);
}

TEST_F(LocalFilesWindowTest, ALogCutShortUnderTheWindowIsNeverSavedBehind) {
  const ApplicationRecord typed = saveAndTypeOn();
  ASSERT_EQ(::truncate(QFile::encodeName(database() + QStringLiteral("-wal")).constData(), 0), 0);
  expectRefusals(typed, QStringLiteral("EntDBS.db-wal"), QStringLiteral("被截短"));
  // Every later Save says the same: nothing is ever written behind the hole.
  messages.clear();
  expectRefusals(typed, QStringLiteral("EntDBS.db-wal"), QStringLiteral("被截短"));
}
