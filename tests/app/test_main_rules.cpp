// The main window's check of its application: markers and tooltips on the fields,
// the count line in the button panel, F8 and the click that go to the open
// fields. Real widgets on the offscreen platform over a real local database (its
// lookup lists fill the combo boxes); stand-ins only for the person answering
// message boxes and choosing files. "Today" is 5 March 2004.
#include <gtest/gtest.h>

#include <QDateEdit>
#include <QGuiApplication>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>

#include "app/FunctionRuleCheck.h"
#include "app/Main.h"
#include "app/RuleWidgets.h"
#include "controls/Comboboxex.h"
#include "controls/Digiedit.h"
#include "db/RegisterStore.h"
#include "exchange/ExchangeFile.h"
#include "tests/app/MainTestSupport.h"
#include "tests/record/CompleteApplication.h"

using namespace ondrevel;
using namespace ondrevel::testing;

namespace {

ApplicationRecord completeApplication() { return ondrevel::testing::completeApplication(ProgramEnvironment::today()); }

int registerRows() {
  QSqlQuery query(dm->Connection().connection());
  query.exec(QStringLiteral("select count(*) from Register"));
  query.next();
  return query.value(0).toInt();
}

}  // namespace

class MainRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    environment = std::make_unique<ProgramEnvironment>();
    window = std::make_unique<TfrmMain>();
    frmMain = window.get();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  void TearDown() override {
    window.reset();
    environment.reset();
  }

  FunctionRuleCheck& check() const { return *window->RuleCheck(); }
  TRuleStatus* status() const { return check().statusLine(); }

  // Whether the field shows a marker, and its tooltip.
  bool marked(FieldId id) const {
    const auto* marker = window->fieldControl(id)->findChild<TRuleMarker*>();
    return marker && !marker->isHidden();
  }
  QString tip(FieldId id) const { return window->fieldControl(id)->toolTip(); }
  QList<FieldId> markedFields() const {
    QList<FieldId> fields;
    for (const FieldDef& def : fieldCatalogue())
      if (marked(def.id)) fields << def.id;
    return fields;
  }
  QString countText(int open) const { return kRuleStatusOpenText.arg(open); }
  bool pressing() const {
    return status()->palette().color(QPalette::WindowText) !=
           window->pnlButtons->palette().color(QPalette::WindowText);
  }

  FakeMessages messages;
  std::unique_ptr<ProgramEnvironment> environment;
  std::unique_ptr<TfrmMain> window;
};

TEST_F(MainRulesTest, TheCountLineSitsBetweenTheTwoButtonGroups) {
  ASSERT_NE(status(), nullptr);
  EXPECT_EQ(status()->parentWidget(), window->pnlButtons);
  EXPECT_TRUE(status()->isVisible());
  EXPECT_GT(status()->x(), window->btnExport->geometry().right());
  EXPECT_LT(status()->geometry().right(), window->btnSearch->x());
  // The buttons keep their places at the edges.
  EXPECT_EQ(window->btnSearch->geometry().right() - window->btnSearch->x() + 1, 75);
}

TEST_F(MainRulesTest, AFreshFormIsQuietUntilTheUserTypesThenMarkersFollowTheTyping) {
  // Shown cleared: the count is there, but no red.
  EXPECT_TRUE(markedFields().isEmpty());
  EXPECT_EQ(status()->text(), countText(33));
  EXPECT_FALSE(pressing());
  EXPECT_TRUE(tip(FieldId::EntName).isEmpty());

  // A wrong zip: its marker and tooltip come, and now the empty required fields show.
  TDigiEdit* zip = window->edit(FieldId::EntrustZip);
  typeText(zip, QStringLiteral("21000"));
  EXPECT_TRUE(marked(FieldId::EntrustZip));
  EXPECT_EQ(tip(FieldId::EntrustZip), QStringLiteral("委托方邮编应为6位数字"));
  EXPECT_EQ(zip->accessibleDescription(), tip(FieldId::EntrustZip));
  EXPECT_TRUE(marked(FieldId::EntName));
  EXPECT_EQ(tip(FieldId::EntName), QStringLiteral("请填写封面委托方企业名称"));
  EXPECT_EQ(status()->text(), countText(33));  // the zip's point moved from "empty" to "six digits"
  EXPECT_TRUE(pressing());

  // The sixth digit: the marker goes, the count drops.
  typeText(zip, QStringLiteral("9"));
  EXPECT_FALSE(marked(FieldId::EntrustZip));
  EXPECT_TRUE(tip(FieldId::EntrustZip).isEmpty());
  EXPECT_EQ(status()->text(), countText(32));

  // A seventh digit brings it back.
  typeText(zip, QStringLiteral("1"));
  EXPECT_TRUE(marked(FieldId::EntrustZip));
  EXPECT_EQ(status()->text(), countText(33));

  // Clear: quiet again.
  QTest::mouseClick(window->btnClear, Qt::LeftButton);
  EXPECT_TRUE(markedFields().isEmpty());
  EXPECT_EQ(status()->text(), countText(33));
  EXPECT_FALSE(pressing());
}

TEST_F(MainRulesTest, ComboBoxesAreCheckedAgainstTheirOwnItemsAndDatePickersAgainstToday) {
  TComboBoxEx* form = window->combo(FieldId::DrugJX);
  ASSERT_GT(form->findText(QStringLiteral("片剂")), -1);
  typeText(form, QStringLiteral("针剂"));
  EXPECT_TRUE(marked(FieldId::DrugJX));
  EXPECT_EQ(tip(FieldId::DrugJX), QStringLiteral("剂型应为下拉列表中的一项或药典中的剂型名称"));
  const int tablets = form->findText(QStringLiteral("片剂"));
  form->setCurrentIndex(tablets);
  emit form->activated(tablets);
  EXPECT_FALSE(marked(FieldId::DrugJX));
  // The pharmacopoeia's kinds of a form are forms too, listed or not.
  for (const QString& kind : {QStringLiteral("硬胶囊剂"), QStringLiteral("注射液")}) {
    form->setEditText(QString());
    typeText(form, kind);
    EXPECT_FALSE(marked(FieldId::DrugJX)) << kind.toStdString() << ": " << tip(FieldId::DrugJX).toStdString();
  }

  // A box's list that grows is read again.
  form->addItem(QStringLiteral("针剂"));
  form->setEditText(QStringLiteral("针剂"));
  EXPECT_FALSE(marked(FieldId::DrugJX));

  // A field of study is whatever the person studied: its list only proposes.
  TComboBoxEx* study = window->combo(FieldId::EntrustFRZY);
  typeText(study, QStringLiteral("药物制剂"));
  EXPECT_EQ(study->currentText(), QStringLiteral("药物制剂"));
  EXPECT_FALSE(marked(FieldId::EntrustFRZY)) << tip(FieldId::EntrustFRZY).toStdString();

  QDateEdit* accepted = window->datePicker(FieldId::RegisterDate);
  accepted->setDate(ProgramEnvironment::today().addDays(1));
  EXPECT_TRUE(marked(FieldId::RegisterDate));
  EXPECT_EQ(tip(FieldId::RegisterDate), QStringLiteral("受理日期不能晚于今天"));
  // Both opinions, still today, now lie before the acceptance date.
  EXPECT_TRUE(marked(FieldId::IdeaDate1));
  EXPECT_TRUE(marked(FieldId::IdeaDate2));
  accepted->setDate(ProgramEnvironment::today());
  EXPECT_FALSE(marked(FieldId::RegisterDate));
  EXPECT_FALSE(marked(FieldId::IdeaDate1));
}

TEST_F(MainRulesTest, LoadAndImportShowEveryPointAtOnceAndClearHidesThemAgain) {
  ApplicationRecord record = completeApplication();
  record.setText(FieldId::EntName, QStringLiteral("江苏恒远制药有限公司"));
  record.setText(FieldId::EntrustZip, QStringLiteral("２１０００９"));
  record.setText(FieldId::AcceptXKZH, QString());
  RegisterStore store(dm->Connection());
  const SaveOutcome saved = store.saveNew(record);
  ASSERT_EQ(saved.status, SaveOutcome::Status::Saved);

  window->ClearForm();
  window->LoadRegister(saved.serialNo);
  EXPECT_EQ(markedFields(), (QList<FieldId>{FieldId::EntrustZip, FieldId::AcceptXKZH}));
  EXPECT_EQ(tip(FieldId::EntrustZip), QStringLiteral("委托方邮编应为6位数字（请改用半角字符）"));
  EXPECT_EQ(status()->text(), countText(2));
  EXPECT_TRUE(pressing());

  window->ClearForm();
  EXPECT_TRUE(markedFields().isEmpty());

  // Import: the file's application with its points.
  record.setText(FieldId::EntrustZip, QStringLiteral("210009"));
  record.setText(FieldId::AcceptEntName, QStringLiteral(" 江苏恒远制药有限公司"));
  const QString file = environment->folder() + QStringLiteral("/in.xml");
  writeExchangeFile(file, record);
  FakeFileChooser chooser;
  chooser.answers.push_back(file);
  window->btnLoadClick();
  EXPECT_EQ(markedFields(), (QList<FieldId>{FieldId::AcceptEntName, FieldId::AcceptXKZH}));
  EXPECT_EQ(tip(FieldId::AcceptEntName), QStringLiteral("受托方企业名称与委托方企业名称相同：受托方应为另一家企业"));

  // A complete application.
  window->ClearForm();
  window->writeRecord(completeApplication());
  EXPECT_TRUE(markedFields().isEmpty());
  EXPECT_EQ(status()->text(), kRuleStatusCompleteText);
  EXPECT_FALSE(pressing());
}

TEST_F(MainRulesTest, ClickAndF8GoToTheOpenFieldsSwitchingPages) {
  window->sptabRegister->setCurrentIndex(1);

  // The first open field of a fresh form is the cover's enterprise name; asking
  // for it shows the markers.
  QTest::mouseClick(status(), Qt::LeftButton);
  EXPECT_EQ(window->sptabRegister->currentIndex(), 0);
  EXPECT_EQ(QApplication::focusWidget(), window->fieldControl(FieldId::EntName));
  EXPECT_TRUE(marked(FieldId::EntName));

  typeText(window->edit(FieldId::EntName), QStringLiteral("江苏恒远制药有限公司"));
  QTest::keyClick(window.get(), Qt::Key_F8);
  EXPECT_EQ(window->sptabRegister->currentIndex(), 2);
  EXPECT_EQ(QApplication::focusWidget(), window->fieldControl(FieldId::EntrustEntName));

  // From an open field F8 goes on to the next one.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F8);
  EXPECT_TRUE(window->fieldControl(FieldId::EntrustProvince)->isAncestorOf(QApplication::focusWidget()) ||
              QApplication::focusWidget() == window->fieldControl(FieldId::EntrustProvince));

  // The review page's dates are the last fields of the form.
  window->writeRecord(completeApplication());
  window->datePicker(FieldId::IdeaDate2)->setDate(ProgramEnvironment::today().addDays(-3));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F8);
  EXPECT_EQ(window->sptabRegister->currentIndex(), 3);
  EXPECT_TRUE(window->fieldControl(FieldId::IdeaDate2)->isAncestorOf(QApplication::focusWidget()) ||
              QApplication::focusWidget() == window->fieldControl(FieldId::IdeaDate2));

  // Nothing open: nothing moves.
  window->datePicker(FieldId::IdeaDate2)->setDate(ProgramEnvironment::today());
  window->sptabRegister->setCurrentIndex(1);
  QTest::keyClick(window.get(), Qt::Key_F8);
  EXPECT_EQ(window->sptabRegister->currentIndex(), 1);
}

TEST_F(MainRulesTest, OpenPointsStopNeitherSaveNorExport) {
  typeText(window->edit(FieldId::EntName), QStringLiteral("江苏恒远制药有限公司"));
  typeText(window->edit(FieldId::EntrustZip), QStringLiteral("1"));
  ASSERT_GT(check().points().size(), 0);
  const int rows = registerRows();
  window->btnSaveClick();
  EXPECT_EQ(registerRows(), rows + 1);

  const QString file = environment->folder() + QStringLiteral("/out.xml");
  FakeFileChooser chooser;
  chooser.answers.push_back(file);
  window->btnExportClick();
  EXPECT_TRUE(QFile::exists(file));
  for (const MessageRequest& shown : messages.shown) EXPECT_NE(shown.icon, MessageIcon::Error) << shown.text.toStdString();
}
