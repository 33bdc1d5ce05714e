// The main window's buttons that hand the application to the other parts of the
// program: Save and Load (the local database), Export and Import (exchange
// files), Print (a recording word processor). Real widgets, a real SQLite file
// and real files; stand-ins only for the person answering boxes and choosing
// files, and for the word processor.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTest>

#include "app/Main.h"
#include "app/Searchreg.h"
#include "controls/Comboboxex.h"
#include "controls/Digiedit.h"
#include "db/Database.h"
#include "exchange/ExchangeFile.h"
#include "exchange/ExchangeMessages.h"
#include "platform/ErrorBox.h"
#include "platform/Gb.h"
#include "print/FunctionWordRun.h"
#include "print/RecordingBackend.h"
#include "tests/app/MainTestSupport.h"
#include "tests/app/MainWindowTest.h"

using namespace ondrevel;
using namespace ondrevel::testing;

namespace {

// Counts through `dm` and not through the window, so the tests see what the database really holds.
// It needs a living ProgramEnvironment.
int registerRows() {
  QSqlQuery query(dm->Connection().connection());
  query.exec(QStringLiteral("select count(*) from Register"));
  query.next();
  return query.value(0).toInt();
}

// The person in the search dialog, choosing a row or cancelling.
class ChoosingSearch : public TfrmSearchReg {
 public:
  // `choice` is the key of the chosen row; without a value the person cancels. exec() opens no
  // dialog: it fills in the result fields of the base class and returns at once, with key 0 and
  // Rejected for a cancel.
  ChoosingSearch(Database& database, std::optional<int> choice) : TfrmSearchReg(database), m_choice(choice) {}
  int exec() override {
    Selected = m_choice.has_value();
    SelectedSerialNo = m_choice.value_or(0);
    return Selected ? Accepted : Rejected;
  }

 private:
  std::optional<int> m_choice;
};

}  // namespace

class MainActionsTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    messages.clear();
  }

  FakeMessages messages;
  FakeFileChooser files;
};

TEST_F(MainActionsTest, SaveAsksFirstInsertsOnceThenUpdatesTheSameRow) {
  // Nothing to save without the cover's enterprise.
  ApplicationRecord record = sampleRecord();
  // A name of blanks counts as no name. The single box is the refusal, so the question was not
  // asked.
  record.setText(FieldId::EntName, QStringLiteral("   "));
  window->writeRecord(record);
  window->btnSave->click();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, QStringLiteral("无委托生产资料需要保存。"));
  EXPECT_EQ(registerRows(), 0);

  // No to the question: nothing written.
  window->writeRecord(sampleRecord());
  messages.clear();
  messages.answers = {MessageAnswer::No};
  window->btnSave->click();
  // One box means the question alone: after a No there is no closing message either.
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, QStringLiteral("是否保存[华北制药厂]企业的委托生产申请资料?"));
  EXPECT_EQ(messages.shown[0].title, QStringLiteral("询问"));
  EXPECT_EQ(messages.shown[0].buttons, MessageButtons::YesNo);
  EXPECT_EQ(messages.shown[0].owner, window.get());
  EXPECT_EQ(registerRows(), 0);
  EXPECT_TRUE(window->edtSerialNo->text().isEmpty());

  // Yes: a new row, its key in the window.
  messages.clear();
  window->btnSave->click();
  ASSERT_EQ(messages.shown.size(), 2u);
  EXPECT_EQ(messages.shown[1].text, QStringLiteral("[华北制药厂]企业的委托生产申请数据保存成功。"));
  EXPECT_EQ(messages.shown[1].icon, MessageIcon::Information);
  EXPECT_EQ(registerRows(), 1);
  const QString key = window->edtSerialNo->text();
  // The key shown in the window is what makes the next save an update of this row and not a second
  // insert.
  EXPECT_FALSE(key.isEmpty());

  // Again: the same row.
  window->edit(FieldId::DrugName)->setText(QStringLiteral("改过的药名"));
  window->btnSave->click();
  EXPECT_EQ(registerRows(), 1);
  EXPECT_EQ(window->edtSerialNo->text(), key);

  // The row is gone: the warning quotes the key, every time.
  environment->data().Connection().exec(QStringLiteral("delete from Register"));
  for (int i = 0; i < 2; ++i) {
    messages.clear();
    window->btnSave->click();
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_TRUE(messages.shown[1].text.endsWith(QStringLiteral("唯一编号 = [") + key + u']'));
    EXPECT_EQ(messages.shown[1].title, QStringLiteral("警告"));
    EXPECT_EQ(messages.shown[1].icon, MessageIcon::Warning);
    EXPECT_EQ(registerRows(), 0);
  }
}

TEST_F(MainActionsTest, ASavedApplicationChosenInTheSearchComesBackWithItsOwnReviewCopies) {
  window->writeRecord(sampleRecord());
  window->btnSave->click();
  const int key = window->edtSerialNo->text().toInt();
  ASSERT_GT(key, 0);

  // Clearing first ensures that what is read back below came from the database and not from the
  // fields as they were typed.
  window->btnClear->click();
  ChoosingSearch search(dm->Connection(), key);
  // The window reaches the dialog through this global. `search` lives on the stack, so the pointer
  // is reset as soon as the click has returned.
  frmSearchReg = &search;
  window->btnSearch->click();
  frmSearchReg = nullptr;

  EXPECT_EQ(window->edtSerialNo->text(), QString::number(key));
  const ApplicationRecord loaded = window->readRecord();
  EXPECT_EQ(loaded, sampleRecord());
  // The sample holds 内容DrugName in DrugName and 内容DrugName1 in its review copy. A load that
  // refilled the copies from the cover's fields would give 内容DrugName here.
  EXPECT_EQ(loaded.text(FieldId::DrugName1), QStringLiteral("内容DrugName1"));

  // A key that no row has leaves the window cleared, without a word.
  messages.clear();
  // The table holds one row, so key + 100 matches none. The window still shows the application
  // loaded before, so the empty record below proves that it was really cleared.
  ChoosingSearch missing(dm->Connection(), key + 100);
  frmSearchReg = &missing;
  window->btnSearch->click();
  frmSearchReg = nullptr;
  EXPECT_EQ(window->readRecord(), ApplicationRecord::empty(ProgramEnvironment::today()));
  EXPECT_TRUE(window->edtSerialNo->text().isEmpty());
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(MainActionsTest, ExportThenImportBringsTheSameApplicationBackAsANewOne) {
  const QString path = environment->folder() + QStringLiteral("/out/申请");
  QDir().mkpath(environment->folder() + QStringLiteral("/out"));

  // Cancelled: nothing written, nothing said.
  window->writeRecord(sampleRecord());
  // No file name is queued, which stands for a cancelled dialog: it was shown once and nothing
  // followed.
  window->btnExport->click();
  EXPECT_EQ(files.shownCount, 1);
  EXPECT_TRUE(messages.shown.empty());

  files.answers = {path};
  window->btnExport->click();
  EXPECT_EQ(files.lastNameFilters, QStringList({kSaveDialogFilter, kAllFilesFilter}));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, kExportDoneText);
  EXPECT_EQ(messages.shown[0].owner, window.get());
  // The chosen name has no extension, and the export adds one in capitals: 申请 becomes 申请.XML.
  ASSERT_TRUE(QFile::exists(path + QStringLiteral(".XML")));

  // A key is planted and the fields are emptied, so the checks after the import cannot pass on
  // leftovers: the fields must be refilled from the file and the key removed.
  window->edtSerialNo->setText(QStringLiteral("12"));
  window->writeRecord(ApplicationRecord::empty(ProgramEnvironment::today()));
  messages.clear();
  files.answers = {path + QStringLiteral(".XML")};
  window->btnLoad->click();
  EXPECT_TRUE(messages.shown.empty()) << messages.texts().join(u'\n').toStdString();
  // The sample's long texts begin with blanks and contain a CR LF, so equality also shows that
  // both survive the way through the file.
  EXPECT_EQ(window->readRecord(), sampleRecord());
  EXPECT_TRUE(window->edtSerialNo->text().isEmpty());  // an imported application is new
}

TEST_F(MainActionsTest, AnImportThatCannotBeReadLeavesTheWindowAsItWas) {
  const QString path = environment->folder() + QStringLiteral("/wrong.xml");
  // The file is well-formed XML with a foreign root element, so the refusal comes from its
  // structure. Two boxes follow, first the reason and then the general failure text.
  ASSERT_TRUE(writeTextFile(path, "<?xml version='1.0'?><Other><Register/></Other>"));
  window->writeRecord(sampleRecord());
  window->edtSerialNo->setText(QStringLiteral("7"));
  files.answers = {path};
  window->btnLoad->click();
  ASSERT_EQ(messages.shown.size(), 2u);
  EXPECT_EQ(messages.shown[0].text, kImportWrongRootText);
  EXPECT_EQ(messages.shown[1].text, kImportFailedText);
  EXPECT_EQ(window->readRecord(), sampleRecord());
  // A successful import empties the key; a refused one must keep it, or the next save would insert
  // a second row for the application still shown.
  EXPECT_EQ(window->edtSerialNo->text(), QStringLiteral("7"));
}

// The person in the real Import dialog: goes to `folder`, reads the dialog's list of
// the files there not named in UTF-8, and double-clicks `pick` in it.
class PersonInTheImportDialog final : public FileChooser {
 public:
  PersonInTheImportDialog(const QString& folder, const QString& pick) : m_folder(folder), m_pick(pick) {
    setFileChooser(this);
  }
  ~PersonInTheImportDialog() override { setFileChooser(nullptr); }

  std::optional<QString> choose(QFileDialog& dialog) override {
    dialog.setDirectory(m_folder);
    dialog.open();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("foreignFileList"));
    if (!list) {
      ADD_FAILURE() << "the dialog has no list of files not named in UTF-8";
      dialog.reject();
      return std::nullopt;
    }
    listedVisibly = list->isVisibleTo(&dialog);
    QListWidgetItem* picked = nullptr;
    for (int i = 0; i < list->count(); ++i) {
      listed << list->item(i)->text();
      if (list->item(i)->text() == m_pick) picked = list->item(i);
    }
    if (!picked) {
      dialog.reject();
      return std::nullopt;
    }
    const QPoint at = list->visualItemRect(picked).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 5000));
    if (dialog.result() != QDialog::Accepted) return std::nullopt;
    return dialog.selectedFiles().value(0);
  }

  QStringList listed;
  bool listedVisibly = false;

 private:
  QString m_folder;
  QString m_pick;
};

// A folder unpacked from an archive made on Windows: names in GBK, which Qt's own
// list of the dialog leaves out. The dialog lists them decoded, of the chosen type;
// the one picked is imported.
TEST_F(MainActionsTest, TheImportDialogListsFilesNamedInGbkAndImportsThePickedOne) {
  const QString folder = environment->folder() + QStringLiteral("/gbk");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QByteArray native = QFile::encodeName(folder) + '/';
  ApplicationRecord other = sampleRecord();
  other.setText(FieldId::SerialNumber, QStringLiteral("WT060124"));
  const struct {
    QByteArray name;
    QByteArray bytes;
  } files[] = {
      {"\xcb\xd5WT060123.xml", exchangeFileBytes(sampleRecord())},  // 苏WT060123.xml
      {"\xb9\xe3\xb6\xab.xml", exchangeFileBytes(other)},            // 广东.xml
      {"\xb1\xb8\xd7\xa2.txt", "notes"},                              // 备注.txt, not an XML file
      {"utf8.xml", exchangeFileBytes(other)},                         // Qt lists this one itself
  };
  // Qt's removal of the test's folder would not see these names: each goes by its bytes.
  const auto removeNamesQtCannotSee = qScopeGuard([&] {
    for (const auto& file : files) ::unlink((native + file.name).constData());
  });
  for (const auto& file : files) {
    const int fd = ::open((native + file.name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, file.bytes.constData(), size_t(file.bytes.size())), file.bytes.size());
    ::close(fd);
  }
  PersonInTheImportDialog person(folder, QStringLiteral("苏WT060123.xml"));
  window->btnLoad->click();
  EXPECT_TRUE(person.listedVisibly);
  EXPECT_EQ(person.listed, (QStringList{"广东.xml", "苏WT060123.xml"}));
  EXPECT_TRUE(messages.shown.empty()) << messages.texts().join(u'\n').toStdString();
  EXPECT_EQ(window->readRecord(), sampleRecord());
}

// The window says which date of the file it cannot read, and what the file holds
// there, where it used to say only that the import failed.
TEST_F(MainActionsTest, AnImportWithADateThatIsNoDateNamesTheFieldAndTheValue) {
  const QString path = environment->folder() + QStringLiteral("/date.xml");
  QByteArray bytes = exchangeFileBytes(sampleRecord());
  bytes.replace(toGb(QStringLiteral("<RegisterDate><![CDATA[2004年03月01日]]>")),
                toGb(QStringLiteral("<RegisterDate><![CDATA[2023-02-30]]>")));
  ASSERT_TRUE(writeTextFile(path, bytes));
  window->writeRecord(sampleRecord());
  window->edit(FieldId::DrugName)->setText(QStringLiteral("窗口里的药"));
  const ApplicationRecord before = window->readRecord();
  files.answers = {path};
  window->btnLoad->click();
  ASSERT_EQ(messages.shown.size(), 1u) << messages.texts().join(u'|').toStdString();
  EXPECT_EQ(messages.shown[0].title, applicationTitle());
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
  EXPECT_TRUE(messages.shown[0].text.contains(QStringLiteral("RegisterDate"))) << messages.shown[0].text.toStdString();
  EXPECT_TRUE(messages.shown[0].text.contains(QStringLiteral("2023-02-30"))) << messages.shown[0].text.toStdString();
  EXPECT_EQ(window->readRecord(), before) << "the window keeps what it showed";
}

TEST_F(MainActionsTest, PrintHandsTheFiftyValuesToTheWordProcessorAndShowsIt) {
  ASSERT_NE(window->WordRun(), nullptr);
  // The test shares ownership of the backend with the window's word run, so it can read the
  // recorded calls after printing.
  auto backend = std::make_shared<RecordingBackend>();
  window->WordRun()->setBackend(backend);
  window->writeRecord(sampleRecord());
  window->edit(FieldId::EntName1)->setText(QStringLiteral("  审查页企业 "));
  window->btnPrint->click();
  EXPECT_TRUE(messages.shown.empty()) << messages.texts().join(u'\n').toStdString();
  const QStringList names = window->WordRun()->BookmarkNames();
  const QStringList values = window->WordRun()->BookmarkValues();
  ASSERT_EQ(names.size(), kFieldCount);
  // The text typed into EntName1 is expected under the bookmark EntName, without its blanks, and
  // not the cover's 华北制药厂. Names and values are parallel lists, so a name's position finds its
  // value.
  EXPECT_EQ(values.at(names.indexOf(QStringLiteral("EntName"))), QStringLiteral("审查页企业"));
  // Dates are printed with two-digit months and days: 1 March 2004 becomes 2004 年 03 月 01 日.
  EXPECT_EQ(values.at(names.indexOf(QStringLiteral("RegisterDate"))), QStringLiteral("2004 年 03 月 01 日"));
  EXPECT_TRUE(backend->callTexts().join(u'\n').contains(QStringLiteral("Visible put")))
      << backend->callTexts().join(u'\n').toStdString();
}
