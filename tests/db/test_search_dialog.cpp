// The search dialog, run for real offscreen over a real local file (through the
// program's data module) and over a real PostgreSQL server.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>

#include "app/Searchreg.h"
#include "controls/Comboboxex.h"
#include "controls/Digiedit.h"
#include "db/RegisterStore.h"
#include "db/SearchResultModel.h"
#include "platform/Clock.h"
#include "tests/db/DbTestSupport.h"

using namespace ondrevel;
using namespace ondrevel::testing;

namespace {

// Each test runs once per engine, against its own TestDatabase, a RegisterStore on the same
// connection and a dialog that SetUp has built but not shown. A test typically inserts rows, shows
// the dialog, drives it with mouse clicks or field texts, and then compares the list, the recorded
// message boxes and the stored rows. Rows must be added before the dialog is shown or searched
// again, because the list holds what its last statement read.
class SearchDialogTest : public ::testing::TestWithParam<DbEngine> {
 protected:
  // The database has to exist before the dialog: the local constructor takes no argument and finds
  // its connection through the data module, while the PostgreSQL one is handed the connection.
  void SetUp() override {
    QString skip;
    // The local file goes the program's way: config.ini, the data module, and
    // the dialog's own constructor binding to dm.
    const bool local = GetParam() == DbEngine::Sqlite;
    m_db = TestDatabase::create(GetParam(), &skip, local);
    // GTEST_SKIP returns from SetUp here, so store and dialog stay null. The test body does not
    // run then, and TearDown merely resets an empty pointer.
    if (!m_db) GTEST_SKIP() << skip.toStdString();
    store = std::make_unique<RegisterStore>(m_db->db());
    dialog = local ? std::make_unique<TfrmSearchReg>() : std::make_unique<TfrmSearchReg>(m_db->db());
  }

  // The dialog goes first, while its connection and the fake message boxes still exist. Left to
  // member order, messages would be destroyed before it, being declared last.
  void TearDown() override { dialog.reset(); }

  // Stores `count` applications named 企业1, 企业2, ... and gives their keys.
  std::vector<int> addApplications(int count, const QString& prefix = QStringLiteral("企业")) {
    // The result covers the whole table in key order, not just this call's rows. Starting from an
    // empty table, keys[i] belongs to the application numbered i + 1.
    std::vector<int> keys;
    m_db->db().beginTransaction();
    for (int i = 1; i <= count; ++i) {
      ApplicationRecord record = sampleApplication(QStringLiteral("样"));
      // The stored name is padded on purpose: number 3 is saved as two spaces, 企业3 and one space.
      // The delete question is later expected to show it without the padding.
      record.setText(FieldId::EntName, QStringLiteral("  %1%2 ").arg(prefix).arg(i));
      record.setText(FieldId::DrugName, QStringLiteral("药品%1").arg(i));
      QSqlQuery insert(m_db->db().connection());
      // One transaction for the lot; the store's own save would commit each.
      insert.prepare(QStringLiteral("insert into Register (EnterpriseName, DrugName, SerialNumber, RegisterDate) values (?, ?, ?, ?)"));
      insert.addBindValue(record.text(FieldId::EntName));
      insert.addBindValue(record.text(FieldId::DrugName));
      // The number is padded to six digits with zeros, so 1 gives WT000001 and 12 gives WT000012.
      insert.addBindValue(QStringLiteral("WT%1").arg(i, 6, 10, QLatin1Char('0')));
      // Both engines get the same day, as ISO text for the local file and as a real date for
      // PostgreSQL. The date range test depends on this value.
      insert.addBindValue(GetParam() == DbEngine::Sqlite ? QVariant(QStringLiteral("2004-03-05")) : QVariant(QDate(2004, 3, 5)));
      m_db->db().exec(insert);
    }
    m_db->db().commit();
    // The insert names no SerialNo, so the keys the database assigned have to be read back.
    QSqlQuery all(m_db->db().connection());
    all.exec(QStringLiteral("select SerialNo from Register order by SerialNo"));
    while (all.next()) keys.push_back(all.value(0).toInt());
    return keys;
  }

  // This counts the rows read so far, which for a long list in the local file can be fewer than
  // the statement finds.
  int rows() const { return dialog->Query->rowCount(); }
  int keyAt(int row) const { return dialog->Query->serialNo(row); }
  // Rows count from 0 here, but currentRecNo and LastRecNo count from 1: standOn(2) is record
  // number 3.
  void standOn(int row) { dialog->DBGrid->setCurrentIndex(dialog->Query->index(row, 0)); }
  void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

  std::unique_ptr<TestDatabase> m_db;
  std::unique_ptr<RegisterStore> store;
  std::unique_ptr<TfrmSearchReg> dialog;
  // Records each box in shown and takes its replies from answers. With no reply queued, the delete
  // question counts as agreed to, so a test that wants a refusal must queue No before the click.
  FakeMessages messages;
};

TEST_P(SearchDialogTest, WindowHasItsControlsTitlesAndColumns) {
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("申报资料查询"));
  EXPECT_EQ(dialog->size(), QSize(792, 532));
  EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()) << "not resizable";
  EXPECT_EQ(dialog->lblTitle->text(), QStringLiteral("委托生产资料查询"));

  // The order matters as much as the wording, since other tests address columns by position: 3 is
  // the applicant's name and 9 the filing date.
  const QStringList titles = {"唯一编号", "受理编号", "委托生产类型", "委托方企业名称", "药品名称", "药品规格",
                              "药品批准文号", "剂型", "受托方企业名称", "填报日期", "保存日期"};
  const int widths[] = {54, 58, 100, 187, 96, 83, 110, 73, 200, 71, 73};
  ASSERT_EQ(dialog->Query->columnCount(), titles.size());
  for (int i = 0; i < titles.size(); ++i) {
    EXPECT_EQ(dialog->Query->headerData(i, Qt::Horizontal).toString(), titles[i]);
    EXPECT_EQ(dialog->DBGrid->columnWidth(i), widths[i]) << i;
  }
  EXPECT_EQ(dialog->DBGrid->editTriggers(), QAbstractItemView::NoEditTriggers);

  // Every control is found by its name and has its own accessible name.
  const QStringList names = {"DBGrid", "dtpBegDate", "dtpEndDate", "cbCheck", "edtDrugName", "edtAcceptEntName",
                             "edtBegSerialNumber", "edtEndSerialNumber", "edtDrugWH", "edtEntrustEntName",
                             "edtBegSerialNo", "edtEndSerialNo", "cbEntrustType", "edtDrugJX", "btnSearch",
                             "btnSelect", "btnClear", "btnDelete", "btnClose"};
  // Equal names collapse in the set, so its size matches the 19 controls only if no two share an
  // accessible name.
  QSet<QString> accessible;
  for (const QString& name : names) {
    auto* widget = dialog->findChild<QWidget*>(name);
    ASSERT_TRUE(widget) << name.toStdString();
    EXPECT_FALSE(widget->accessibleName().isEmpty()) << name.toStdString();
    accessible.insert(widget->accessibleName());
  }
  EXPECT_EQ(accessible.size(), names.size());

  EXPECT_FALSE(dialog->cbEntrustType->isEditable());
  EXPECT_EQ(dialog->cbEntrustType->count(), 3);
  EXPECT_EQ(dialog->cbEntrustType->itemText(0), kEntrustTypeContract);
  EXPECT_EQ(dialog->cbEntrustType->itemText(1), kEntrustTypeExtension);
  // The blank third entry stands for no condition on the type. Clearing selects it, which is why
  // other tests expect index 2.
  EXPECT_EQ(dialog->cbEntrustType->itemText(2), QString());
  for (TDigiEdit* key : {dialog->edtBegSerialNo, dialog->edtEndSerialNo}) {
    EXPECT_EQ(key->Style(), TDigiEdit::esInteger);
    EXPECT_EQ(key->Alignment(), TDigiEdit::taRightJustify);
  }
  EXPECT_EQ(dialog->edtDrugName->Style(), TDigiEdit::esString);
}

TEST_P(SearchDialogTest, FirstShowingClearsTheConditionsAndListsEverything) {
  struct DateCase {
    QDate today;
    QDate start;
  };
  // The range starts on the first day of the month six months back. 31 August 2004 gives 1
  // February, although February has no 31st, and 15 January 2004 crosses the year to 1 July 2003.
  const DateCase cases[] = {{QDate(2004, 8, 31), QDate(2004, 2, 1)}, {QDate(2004, 1, 15), QDate(2003, 7, 1)}};
  const std::vector<int> keys = addApplications(4);
  for (const DateCase& c : cases) {
    // Clearing belongs to the first showing of a dialog, so each date needs a new one. A dialog
    // shown before would keep its conditions.
    dialog = GetParam() == DbEngine::Sqlite ? std::make_unique<TfrmSearchReg>()
                                            : std::make_unique<TfrmSearchReg>(m_db->db());
    // The clock must be fixed before show(), which derives both default dates from it.
    ScopedClock clock(QDateTime(c.today, QTime(10, 0)));
    // Leftover text set before the first showing, so that the empty field checked below proves the
    // clearing.
    dialog->edtDrugName->setText(QStringLiteral("旧条件"));
    dialog->show();
    EXPECT_FALSE(dialog->Selected);
    EXPECT_TRUE(dialog->cbCheck->isChecked());
    EXPECT_FALSE(dialog->dtpBegDate->isEnabled());
    EXPECT_FALSE(dialog->dtpEndDate->isEnabled());
    EXPECT_EQ(dialog->dtpBegDate->date(), c.start);
    EXPECT_EQ(dialog->dtpEndDate->date(), c.today);
    EXPECT_EQ(dialog->edtDrugName->text(), QString());
    EXPECT_EQ(dialog->cbEntrustType->currentIndex(), 2);
    ASSERT_EQ(rows(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(keyAt(i), keys[i]);
    EXPECT_EQ(dialog->currentRecNo(), 1);
    // The stamps are shown in the short date form.
    const QString written = dialog->Query->index(0, 9).data().toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$")).match(written).hasMatch()) << written.toStdString();
    dialog->close();
  }
  EXPECT_TRUE(messages.shown.empty());
}

TEST_P(SearchDialogTest, AnEmptyTableListsNothingAndChoosingOrDeletingDoesNothing) {
  dialog->show();
  EXPECT_EQ(rows(), 0);
  click(dialog->btnSelect);
  click(dialog->btnDelete);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->Selected);
  // -1 means that no row has been chosen yet; a choice stores a number from 1 upwards.
  EXPECT_EQ(dialog->LastRecNo, -1);
  EXPECT_TRUE(messages.shown.empty());
}

TEST_P(SearchDialogTest, ShowingAgainStandsOnTheRowChosenLast) {
  const std::vector<int> keys = addApplications(5);
  dialog->show();
  standOn(2);
  click(dialog->btnSelect);
  EXPECT_TRUE(dialog->Selected);
  EXPECT_EQ(dialog->SelectedSerialNo, keys[2]);
  // Row index 2 is remembered as record number 3, the number the next showing returns to.
  EXPECT_EQ(dialog->LastRecNo, 3);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), QDialog::Accepted);

  // Conditions changed on screen without 查询 do not count: the last statement runs.
  dialog->edtDrugName->setText(QStringLiteral("药品5"));
  dialog->show();
  EXPECT_FALSE(dialog->Selected);
  EXPECT_EQ(rows(), 5);
  EXPECT_EQ(dialog->currentRecNo(), 3);
  click(dialog->btnClose);
  EXPECT_FALSE(dialog->Selected);
  // Closing without a choice resets Selected but leaves the remembered row alone.
  EXPECT_EQ(dialog->LastRecNo, 3);

  // Fewer rows than the remembered number: the last row.
  ASSERT_TRUE(store->remove(keys[4]));
  ASSERT_TRUE(store->remove(keys[3]));
  ASSERT_TRUE(store->remove(keys[2]));
  dialog->show();
  // The rows were removed through the store, behind the dialog's back, so this count shows that
  // showing runs the statement again. Record 3 no longer exists among two rows, and the position
  // falls back to 2.
  EXPECT_EQ(rows(), 2);
  EXPECT_EQ(dialog->currentRecNo(), 2);
  EXPECT_TRUE(messages.shown.empty());
}

TEST_P(SearchDialogTest, DoubleClickOnARowChoosesIt) {
  const std::vector<int> keys = addApplications(3);
  dialog->show();
  // visualRect gives viewport coordinates, so the mouse events below must go to the viewport and
  // not to the grid itself.
  const QRect cell = dialog->DBGrid->visualRect(dialog->Query->index(1, 3));
  // A real double click begins with an ordinary click, which makes the row current before the
  // second one chooses it.
  QTest::mouseClick(dialog->DBGrid->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(dialog->DBGrid->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_TRUE(dialog->Selected);
  EXPECT_EQ(dialog->SelectedSerialNo, keys[1]);
  EXPECT_EQ(dialog->LastRecNo, 2);
  EXPECT_FALSE(dialog->isVisible());
}

TEST_P(SearchDialogTest, DeletingTheLastRowStandsOnTheNewLastRow) {
  const std::vector<int> keys = addApplications(3);
  dialog->show();
  standOn(2);
  click(dialog->btnDelete);
  // Two boxes are expected in this order: the question, then the outcome. The assertion guards the
  // indexing below.
  ASSERT_EQ(messages.shown.size(), 2u);
  EXPECT_EQ(messages.shown[0].text, QStringLiteral("是否删除[企业3]企业的委托生产申报资料"));
  EXPECT_EQ(messages.shown[0].title, QStringLiteral("询问"));
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::Question);
  EXPECT_EQ(messages.shown[0].buttons, MessageButtons::YesNo);
  EXPECT_EQ(messages.shown[1].text, QStringLiteral("删除成功"));
  EXPECT_EQ(messages.shown[1].title, QStringLiteral("消息"));
  EXPECT_EQ(messages.shown[1].icon, MessageIcon::Information);
  EXPECT_FALSE(store->load(keys[2]));
  EXPECT_EQ(rows(), 2);
  // Record 3 of three was deleted, so the position is limited to the new count, 2.
  EXPECT_EQ(dialog->currentRecNo(), 2);
  EXPECT_FALSE(m_db->db().inTransaction());

  // A middle row: the list stands on the row that took its place.
  standOn(0);
  // Without this, the success text of the first deletion would still be in the record and could
  // satisfy the check below.
  messages.clear();
  click(dialog->btnDelete);
  EXPECT_EQ(messages.texts().last(), QStringLiteral("删除成功"));
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(keyAt(0), keys[1]);
  EXPECT_EQ(dialog->currentRecNo(), 1);
}

TEST_P(SearchDialogTest, DeletingTheOnlyRowLeavesAnEmptyList) {
  addApplications(1);
  dialog->show();
  click(dialog->btnDelete);
  EXPECT_EQ(messages.texts().last(), QStringLiteral("删除成功"));
  EXPECT_EQ(rows(), 0);
  EXPECT_EQ(m_db->rowCount(), 0);
  EXPECT_TRUE(dialog->isVisible());
}

TEST_P(SearchDialogTest, DeleteAnsweredNoDeletesNothing) {
  addApplications(2);
  dialog->show();
  messages.answers.push_back(MessageAnswer::No);
  click(dialog->btnDelete);
  // A refusal ends the matter at the question, with no second box about the outcome.
  EXPECT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(m_db->rowCount(), 2);
  EXPECT_EQ(rows(), 2);
}

TEST_P(SearchDialogTest, AFailedDeleteIsRolledBackAndTheListStays) {
  const std::vector<int> keys = addApplications(3);
  dialog->show();
  standOn(1);
  // Taken before the failure is set up, so that the comparison below covers the stored data and
  // not just the row count.
  const QStringList before = m_db->snapshot();
  // The failure strikes at the commit, when the row has already been deleted inside the
  // transaction. Only a rollback can bring it back.
  m_db->injectCommitFailure();
  click(dialog->btnDelete);
  ASSERT_EQ(messages.shown.size(), 2u);
  EXPECT_TRUE(messages.shown[1].text.startsWith(QStringLiteral("删除失败!出错信息["))) << messages.shown[1].text.toStdString();
  EXPECT_TRUE(messages.shown[1].text.endsWith(u']'));
  // Longer than the bare frame means that there is some error text between the brackets.
  EXPECT_GT(messages.shown[1].text.size(), QStringLiteral("删除失败!出错信息[]").size());
  EXPECT_EQ(messages.shown[1].title, QStringLiteral("错误"));
  EXPECT_EQ(messages.shown[1].icon, MessageIcon::Error);
  EXPECT_FALSE(m_db->db().inTransaction());
  EXPECT_EQ(m_db->snapshot(), before);
  EXPECT_EQ(rows(), 3);
  // standOn(1) is record 2, and a failed delete must leave the user on that row.
  EXPECT_EQ(dialog->currentRecNo(), 2);
  EXPECT_EQ(keyAt(1), keys[1]);
}

TEST_P(SearchDialogTest, ClearResetsTheConditionsAndTheCheckBoxSwitchesTheDates) {
  addApplications(2);
  ScopedClock clock(QDateTime(QDate(2004, 8, 31), QTime(9, 0)));
  dialog->show();
  // The box is checked after the first showing, so this click unchecks it. Checked means that
  // dates are ignored, hence the date fields are enabled only now.
  QTest::mouseClick(dialog->cbCheck, Qt::LeftButton);
  EXPECT_FALSE(dialog->cbCheck->isChecked());
  EXPECT_TRUE(dialog->dtpBegDate->isEnabled());
  EXPECT_TRUE(dialog->dtpEndDate->isEnabled());
  // "1" suits the text fields and the two integer key fields alike.
  for (TDigiEdit* edit : {dialog->edtDrugName, dialog->edtAcceptEntName, dialog->edtBegSerialNumber,
                          dialog->edtEndSerialNumber, dialog->edtDrugWH, dialog->edtEntrustEntName,
                          dialog->edtBegSerialNo, dialog->edtEndSerialNo, dialog->edtDrugJX})
    edit->setText(QStringLiteral("1"));
  dialog->cbEntrustType->setCurrentIndex(0);
  dialog->dtpBegDate->setDate(QDate(2000, 1, 1));

  click(dialog->btnClear);
  EXPECT_TRUE(dialog->cbCheck->isChecked());
  EXPECT_FALSE(dialog->dtpBegDate->isEnabled());
  EXPECT_EQ(dialog->dtpBegDate->date(), QDate(2004, 2, 1));
  EXPECT_EQ(dialog->cbEntrustType->currentIndex(), 2);
  EXPECT_EQ(rows(), 0) << "the list is closed";
  const SearchConditions cleared = dialog->conditions();
  // The joined text is empty only if each of the five parts is, so one comparison checks them
  // together.
  EXPECT_EQ(cleared.drugName + cleared.begSerialNo + cleared.endSerialNumber + cleared.drugJX + cleared.entrustType,
            QString());
  EXPECT_TRUE(messages.shown.empty());
}

TEST_P(SearchDialogTest, SearchUsesTheConditionsOnScreen) {
  const std::vector<int> keys = addApplications(12);
  dialog->show();
  ASSERT_EQ(rows(), 12);
  // Saves a picture of the window when the variable names a file. No check depends on it.
  if (qEnvironmentVariableIsSet("ONDREVEL_SEARCH_DIALOG_PNG")) dialog->grab().save(qEnvironmentVariable("ONDREVEL_SEARCH_DIALOG_PNG"));

  // A pasted "%" is no wildcard: no drug name holds one.
  dialog->edtDrugName->setText(QStringLiteral("%"));
  click(dialog->btnSearch);
  EXPECT_EQ(rows(), 0);

  // The surrounding spaces must be dropped, and the rest may match anywhere in the name; otherwise
  // the four rows below would not be found.
  dialog->edtDrugName->setText(QStringLiteral(" 药品1 "));
  click(dialog->btnSearch);
  ASSERT_EQ(rows(), 4);  // 药品1, 药品10, 药品11, 药品12
  EXPECT_EQ(keyAt(0), keys[0]);
  EXPECT_EQ(keyAt(3), keys[11]);

  // The drug name is still on screen, so the conditions combine. Of 1, 10, 11 and 12, the lower
  // bound keys[10] keeps 11 and 12, which also shows that the bound itself is included.
  dialog->edtBegSerialNo->setText(QString::number(keys[10]));
  click(dialog->btnSearch);
  EXPECT_EQ(rows(), 2);

  // The date range: the applications were accepted on 5 March 2004.
  dialog->edtDrugName->clear();
  dialog->edtBegSerialNo->clear();
  QTest::mouseClick(dialog->cbCheck, Qt::LeftButton);
  // One day after the stored date, so nothing matches. Moving the start to 5 March below brings
  // back all 12 rows, since the first day belongs to the range.
  dialog->dtpBegDate->setDate(QDate(2004, 3, 6));
  dialog->dtpEndDate->setDate(QDate(2004, 3, 31));
  click(dialog->btnSearch);
  EXPECT_EQ(rows(), 0);
  dialog->dtpBegDate->setDate(QDate(2004, 3, 5));
  click(dialog->btnSearch);
  EXPECT_EQ(rows(), 12);
  EXPECT_TRUE(messages.shown.empty());
}

TEST_P(SearchDialogTest, AKeyBoundThatIsNoNumberGoesToTheStandardErrorBox) {
  addApplications(2);
  dialog->show();
  dialog->edtEndSerialNo->setText(QStringLiteral("1x"));  // pasted: the field's filter never saw it
  click(dialog->btnSearch);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
  // The message must quote the rejected text, so the user can tell which entry to correct.
  EXPECT_TRUE(messages.shown[0].text.contains(QStringLiteral("1x")));
  EXPECT_TRUE(dialog->isVisible());
}

TEST_P(SearchDialogTest, ALongListIsReadAsTheGridNeedsItAndReopensOnAFarRow) {
  const std::vector<int> keys = addApplications(700);
  dialog->show();
  if (GetParam() == DbEngine::Sqlite) {
    EXPECT_LT(rows(), 700) << "the local file is read a part at a time";
  }
  // Standing on the last row read and scrolling down makes the view ask the model for more, as a
  // user paging through the list would.
  standOn(rows() - 1);
  dialog->DBGrid->scrollToBottom();
  QCoreApplication::processEvents();

  // Record 650 may lie beyond what has been read, so reopening must read on until that row exists
  // before standing on it.
  dialog->ReopenAt(dialog->Query, 650);
  EXPECT_EQ(dialog->currentRecNo(), 650);
  EXPECT_EQ(keyAt(649), keys[649]);

  // Deleting while the rest of the list is still unread.
  click(dialog->btnDelete);
  EXPECT_EQ(messages.texts().last(), QStringLiteral("删除成功"));
  EXPECT_EQ(dialog->currentRecNo(), 650);
  // keys[649] is gone and the later rows moved up by one, so record 650 is now keys[650].
  EXPECT_EQ(keyAt(649), keys[650]);
  EXPECT_EQ(m_db->rowCount(), 699);

  dialog->ReopenAt(dialog->Query, 650);
  click(dialog->btnSelect);
  EXPECT_EQ(dialog->SelectedSerialNo, keys[650]);
  dialog->show();
  EXPECT_EQ(dialog->currentRecNo(), 650);
  // Numbers out of range are brought to the nearest row: 0 becomes 1, and 100000 becomes 699, the
  // count after the deletion.
  dialog->ReopenAt(dialog->Query, 0);
  EXPECT_EQ(dialog->currentRecNo(), 1);
  dialog->ReopenAt(dialog->Query, 100000);
  EXPECT_EQ(dialog->currentRecNo(), 699);
}

// A server's list of more rows than the list keeps at once: it shows its first
// page without reading the rest, leaves the session free for the window's own
// Save between pages, goes to its last row, and keeps delete, the row chosen
// last and the row count right wherever the rows come from.
TEST_P(SearchDialogTest, AServersLongListIsReadInPagesAndLeavesTheSessionFree) {
  if (GetParam() != DbEngine::PostgreSql) GTEST_SKIP() << "the local file reads its open result";
  const int count = SearchResultModel::kKeptPages * SearchResultModel::kFirstRead + 900;
  std::vector<int> keys = addApplications(count);
  dialog->show();
  EXPECT_EQ(rows(), SearchResultModel::kFirstRead) << "only the first page is read";
  for (int row = 0; row < rows(); ++row) ASSERT_EQ(keyAt(row), keys[row]);

  // Save while the list is open, before and after the grid read further pages.
  const SaveOutcome saved = store->save(sampleApplication(QStringLiteral("新")), QString(), RowVersion{});
  ASSERT_EQ(saved.status, SaveOutcome::Status::Saved) << saved.error.toStdString();
  keys.push_back(saved.serialNo);

  dialog->DBGrid->scrollToBottom();
  QCoreApplication::processEvents();
  ASSERT_EQ(rows(), count + 1) << "the count is asked once the grid goes past the first page";
  standOn(rows() - 1);
  EXPECT_EQ(keyAt(rows() - 1), saved.serialNo);
  EXPECT_EQ(dialog->Query->index(rows() - 1, 0).data().toString(), QString::number(saved.serialNo));

  const SaveOutcome again = store->save(sampleApplication(QStringLiteral("再")), QString(), RowVersion{});
  ASSERT_EQ(again.status, SaveOutcome::Status::Saved) << again.error.toStdString();
  EXPECT_FALSE(m_db->db().inTransaction());

  // Every row in turn, then back to the first ones: pages are dropped and read
  // again by their keys.
  for (int row = 0; row < rows(); ++row) ASSERT_EQ(keyAt(row), keys[row]) << row;
  for (int row = 0; row < SearchResultModel::kFirstRead; ++row) ASSERT_EQ(keyAt(row), keys[row]) << row;
  EXPECT_EQ(dialog->Query->index(1000, 4).data().toString(), QStringLiteral("药品1001"));

  // A delete in the middle stands on the row that took its place.
  standOn(1500);
  dialog->DBGrid->scrollTo(dialog->Query->index(1500, 0));
  click(dialog->btnDelete);
  EXPECT_EQ(messages.texts().last(), QStringLiteral("删除成功"));
  keys.erase(keys.begin() + 1500);
  keys.push_back(again.serialNo);
  EXPECT_EQ(dialog->currentRecNo(), 1501);
  EXPECT_EQ(keyAt(1500), keys[1500]);
  EXPECT_EQ(keyAt(1499), keys[1499]);

  // Choosing a far row, and showing the dialog again: the same row number.
  standOn(2500);
  click(dialog->btnSelect);
  EXPECT_TRUE(dialog->Selected);
  EXPECT_EQ(dialog->SelectedSerialNo, keys[2500]);
  dialog->show();
  EXPECT_EQ(dialog->currentRecNo(), 2501);
  EXPECT_EQ(keyAt(2500), keys[2500]);
  EXPECT_EQ(keyAt(2499), keys[2499]);
  dialog->ReopenAt(dialog->Query, 100000);
  EXPECT_EQ(rows(), int(keys.size()));
  EXPECT_EQ(dialog->currentRecNo(), int(keys.size()));
  EXPECT_EQ(keyAt(rows() - 1), again.serialNo);

  // Rows deleted by someone else while the list is open: the list ends where
  // the rows end, and no row is shown twice.
  auto other = m_db->openSecond();
  QSqlQuery gone(other->connection());
  ASSERT_TRUE(gone.exec(QStringLiteral("delete from Register where SerialNo > %1").arg(keys[199])));
  for (int row = 0; row < 200; ++row) EXPECT_EQ(keyAt(row), keys[row]);
  dialog->ReopenAt(dialog->Query, 5000);
  EXPECT_EQ(rows(), 200);
  EXPECT_EQ(dialog->currentRecNo(), 200);
  EXPECT_EQ(keyAt(199), keys[199]);
  EXPECT_TRUE(std::all_of(messages.shown.begin(), messages.shown.end(),
                          [](const auto& shown) { return shown.icon != MessageIcon::Error; }));
}

// The local file's statement is kept prepared between searches of the same
// conditions: it must see what changed meanwhile, hold nothing while idle, and
// never outlive its connection's handle.
TEST(SearchResultModelOnTheLocalFile, AStatementKeptForTheNextSearchHoldsNothingAndSeesEveryChange) {
  QString skip;
  std::unique_ptr<TestDatabase> db = TestDatabase::create(DbEngine::Sqlite, &skip);
  ASSERT_TRUE(db) << skip.toStdString();
  RegisterStore writer(db->db());
  ASSERT_EQ(writer.saveNew(sampleApplication(QStringLiteral("甲"))).status, SaveOutcome::Status::Saved);
  // Reading through a second connection makes the writer's changes come from outside, as they
  // would from another program using the file.
  std::unique_ptr<Database> reader = db->openSecond();

  SearchResultModel model;
  SearchConditions conditions;
  conditions.drugName = QStringLiteral("甲");
  model.open(*reader, buildSearchStatement(conditions, DbEngine::Sqlite));
  ASSERT_EQ(model.rowCount(), 1);

  // Written by another connection after the list was read: the same search again sees it.
  ASSERT_EQ(writer.saveNew(sampleApplication(QStringLiteral("甲"))).status, SaveOutcome::Status::Saved);
  model.reopen();
  EXPECT_EQ(model.rowCount(), 2);
  // The same text with other values: the new values, not the old ones.
  conditions.drugName = QStringLiteral("乙");
  model.open(*reader, buildSearchStatement(conditions, DbEngine::Sqlite));
  EXPECT_EQ(model.rowCount(), 0);

  // A list closed with rows still unread: the kept statement holds no read
  // transaction any more, so the writer can fold the whole log back into the file.
  db->db().beginTransaction();
  // Ten rows more than the first read takes, so the list is certain to have unread rows when it is
  // closed.
  for (int i = 0; i < SearchResultModel::kFirstRead + 10; ++i) {
    QSqlQuery insert(db->db().connection());
    insert.prepare(QStringLiteral("insert into Register (DrugName) values ('丙')"));
    db->db().exec(insert);
  }
  db->db().commit();
  conditions.drugName = QStringLiteral("丙");
  model.open(*reader, buildSearchStatement(conditions, DbEngine::Sqlite));
  // A precondition: had the list been read to its end, the checkpoint below would prove nothing
  // about closing early.
  ASSERT_TRUE(model.canFetchMore());
  model.close();
  QSqlQuery checkpoint(db->db().connection());
  ASSERT_TRUE(checkpoint.exec(QStringLiteral("pragma wal_checkpoint(TRUNCATE)")) && checkpoint.next());
  EXPECT_EQ(checkpoint.value(0).toInt(), 0) << "the checkpoint was blocked by a reader";
  checkpoint.finish();

  // The connection closes under the kept statement; a new one gets a statement of its own.
  reader.reset();
  std::unique_ptr<Database> next = db->openSecond();
  model.open(*next, buildSearchStatement(conditions, DbEngine::Sqlite));
  // Of the kFirstRead + 10 matching rows, just the first portion is loaded on opening.
  EXPECT_EQ(model.rowCount(), SearchResultModel::kFirstRead);
  conditions.drugName = QStringLiteral("甲");
  model.open(*next, buildSearchStatement(conditions, DbEngine::Sqlite));
  EXPECT_EQ(model.rowCount(), 2);
}

// Each listed cell as the grid shows it, whatever the file holds there: a number
// in a text column as its digits, NULL as nothing, a date with a time of day as
// its date, an unreadable date as the picker's "no date".
TEST(SearchResultModelOnTheLocalFile, EveryCellShowsWhatTheFileHolds) {
  QString skip;
  std::unique_ptr<TestDatabase> db = TestDatabase::create(DbEngine::Sqlite, &skip);
  ASSERT_TRUE(db) << skip.toStdString();
  for (const char* statement :
       {"insert into Register (EnterpriseName, SerialNumber, DrugName, WriteDate, RegDate) "
        "values ('企业甲', 12345, null, null, '2004-03-05 10:30:00')",
        "insert into Register (EnterpriseName, SerialNumber, DrugName, WriteDate, RegDate) "
        "values ('企业乙', 'WT0002', '复方甘草片', 'xx', '2004-03-06')"}) {
    QSqlQuery insert(db->db().connection());
    ASSERT_TRUE(insert.exec(QString::fromUtf8(statement))) << statement;
  }
  SearchResultModel model;
  model.open(db->db(), buildSearchStatement(SearchConditions{}, DbEngine::Sqlite));
  ASSERT_EQ(model.rowCount(), 2);
  const auto cell = [&](int row, SearchColumn column) {
    return model.index(row, static_cast<int>(column)).data().toString();
  };
  EXPECT_EQ(cell(0, SearchColumn::SerialNumber), QStringLiteral("12345"));
  EXPECT_EQ(cell(0, SearchColumn::DrugName), QString());
  EXPECT_EQ(cell(0, SearchColumn::WriteDate), QString());
  EXPECT_EQ(cell(0, SearchColumn::RegDate), QStringLiteral("2004-03-05"));
  EXPECT_EQ(cell(1, SearchColumn::SerialNumber), QStringLiteral("WT0002"));
  EXPECT_EQ(cell(1, SearchColumn::DrugName), QStringLiteral("复方甘草片"));
  EXPECT_EQ(cell(1, SearchColumn::WriteDate), QStringLiteral("1899-12-30"));
  EXPECT_EQ(cell(1, SearchColumn::RegDate), QStringLiteral("2004-03-06"));
  EXPECT_EQ(model.enterpriseName(1), QStringLiteral("企业乙"));
  EXPECT_GT(model.serialNo(1), model.serialNo(0));
  EXPECT_TRUE(model.value(0, SearchColumn::WriteDate).isNull());
  EXPECT_EQ(model.value(0, SearchColumn::RegDate).toDate(), QDate(2004, 3, 5));
}

// Runs each TEST_P of the fixture once per engine. The function supplies the name suffix, which
// googletest requires to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Engines, SearchDialogTest, ::testing::Values(DbEngine::Sqlite, DbEngine::PostgreSql),
                         [](const auto& info) { return engineTestName(info.param).toStdString(); });

}  // namespace
