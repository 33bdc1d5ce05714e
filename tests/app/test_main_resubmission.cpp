// The window's Import of a file the office has received before: the import
// names the saved applications it may repeat, and on the user's word shows beside
// the window, read only, what changed against the latest of them. Real widgets, a
// real local file and the test PostgreSQL, the program started as it starts;
// stand-ins only for the person answering boxes and choosing the file.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextDocument>

#include "app/ComparisonDialog.h"
#include "app/Main.h"
#include "controls/Digiedit.h"
#include "db/Database.h"
#include "db/RegisterStore.h"
#include "exchange/ExchangeFile.h"
#include "tests/app/Installation.h"
#include "tests/app/MainTestSupport.h"

using namespace ondrevel;
using namespace ondrevel::testing;

namespace {

const QString kResubmission = QStringLiteral("此申报资料可能是重新报送：");
enum Choice { kShowDifferences = 0, kClose = 1 };

ApplicationRecord saved() {
  ApplicationRecord record = sampleRecord();
  record.setText(FieldId::SerialNumber, QStringLiteral("苏WT040123"));
  record.setText(FieldId::DrugWH, QStringLiteral("国药准字H32020001"));
  record.setText(FieldId::EntrustEntName, QStringLiteral("江苏恒远药业有限公司"));
  record.setText(FieldId::AcceptEntName, QStringLiteral("上海华东制药厂"));
  record.setText(FieldId::Memo, QStringLiteral("第一行\r\n第二行"));
  return record;
}

// The rows of the comparison, each as its three cells.
QList<QStringList> rowsOf(const QTableWidget& table) {
  QList<QStringList> rows;
  for (int row = 0; row < table.rowCount(); ++row) {
    QStringList cells;
    for (int column = 0; column < table.columnCount(); ++column) cells << table.item(row, column)->text();
    rows << cells;
  }
  return rows;
}

class ResubmissionWindowTest : public ::testing::TestWithParam<DbEngine> {
 protected:
  void SetUp() override {
    server = testServer();
    if (GetParam() == DbEngine::PostgreSql && !server)
      GTEST_SKIP() << "no test PostgreSQL: ONDREVEL_TEST_PGHOST/PORT/USER/PASSWORD are not set";
    installation = std::make_unique<Installation>(GetParam(), server);
    {
      const std::unique_ptr<Database> database = installation->connect();
      RegisterStore store(*database);
      ASSERT_EQ(store.saveNew(saved()).status, SaveOutcome::Status::Saved);                 // key 1
      ApplicationRecord other = saved();
      other.setText(FieldId::SerialNumber, QStringLiteral("苏WT049999"));
      other.setText(FieldId::DrugWH, QStringLiteral("国药准字Z1"));
      ASSERT_EQ(store.saveNew(other).status, SaveOutcome::Status::Saved);                   // key 2: another medicine
    }
    window = &installation->start();
    messages.clear();
  }

  // The window's Import of `record` as the file `name`, with `choice` for the question.
  void importInWindow(const ApplicationRecord& record, const QString& name, int choice) {
    const QString file = folder.filePath(name);
    ASSERT_TRUE(writeTextFile(file, exchangeFileBytes(record)));
    messages.clear();
    messages.choices = {choice};
    files.answers = {file};
    window->btnLoad->click();
  }

  std::optional<ConnectionSettings> server;
  std::unique_ptr<Installation> installation;
  TfrmMain* window = nullptr;
  QTemporaryDir folder;
  FakeMessages messages;
  FakeFileChooser files;
};

TEST_P(ResubmissionWindowTest, ACorrectedFileIsNamedAndItsChangesShownBesideTheWindow) {
  ApplicationRecord corrected = saved();
  corrected.setText(FieldId::EntrustZip, QStringLiteral("210009"));
  corrected.setText(FieldId::Memo, QStringLiteral("第一行\r\n第二行（改）\r\n<b>第三行</b>"));
  importInWindow(corrected, QStringLiteral("corrected.xml"), kShowDifferences);

  // The import stands: the window shows the file, not saved.
  EXPECT_EQ(window->edit(FieldId::EntrustZip)->text(), QStringLiteral("210009"));
  EXPECT_TRUE(window->edtSerialNo->text().isEmpty());
  ASSERT_EQ(messages.shown.size(), 1) << messages.texts().join(u'|').toStdString();
  const MessageRequest& question = messages.shown.front();
  EXPECT_EQ(question.text,
            kResubmission + QStringLiteral("与唯一编号 1 受理编号相同；与唯一编号 1 药品批准文号、委托方和受托方相同。"));
  EXPECT_EQ(question.choices, (QStringList{QStringLiteral("查看不同之处"), QStringLiteral("关闭")}));
  EXPECT_TRUE(question.detail.contains(QStringLiteral("唯一编号 1"))) << question.detail.toStdString();

  // The comparison: beside the window, read only, exactly the fields that changed.
  ComparisonDialog* comparison = window->comparisonDialog();
  ASSERT_NE(comparison, nullptr);
  EXPECT_TRUE(comparison->isVisible());
  EXPECT_FALSE(comparison->isModal());
  EXPECT_EQ(comparison->parentWidget(), window);
  const QTableWidget& table = *comparison->table();
  EXPECT_EQ(table.horizontalHeaderItem(1)->text(), QStringLiteral("唯一编号 1（已保存）"));
  EXPECT_EQ(table.horizontalHeaderItem(2)->text(), QStringLiteral("导入的文件 corrected.xml"));
  EXPECT_EQ(rowsOf(table), (QList<QStringList>{
                               {"委托方邮编", saved().text(FieldId::EntrustZip).trimmed(), "210009"},
                               {"备注", "第2行：第二行", "第2行：第二行（改）"},
                               {"", "", "第3行：<b>第三行</b>"},
                           }));
  // A value that looks like markup is shown as its text, in the tool tip too.
  QTextDocument tip;
  tip.setHtml(table.item(2, 2)->toolTip());
  EXPECT_EQ(tip.toPlainText(), QStringLiteral("第3行：<b>第三行</b>"));
  EXPECT_EQ(comparison->summary()->text(), QStringLiteral("有2项不同（相同的项目不列出）："));
  EXPECT_NE(table.editTriggers(), QAbstractItemView::AllEditTriggers);
  EXPECT_FALSE(table.item(0, 2)->flags() & Qt::ItemIsEditable);

  // The window goes on as before: its next Save stores the import as a new application.
  messages.clear();
  window->btnSave->click();
  EXPECT_EQ(window->edtSerialNo->text(), QStringLiteral("3")) << messages.texts().join(u'|').toStdString();
  // A later import closes the earlier comparison.
  importInWindow(saved(), QStringLiteral("again.xml"), kClose);
  EXPECT_EQ(window->comparisonDialog(), nullptr);
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_TRUE(messages.shown.front().text.startsWith(kResubmission + QStringLiteral("与唯一编号 1、3 受理编号相同")))
      << messages.shown.front().text.toStdString();
}

TEST_P(ResubmissionWindowTest, AFileNothingSavedRepeatsAsksNothingAndTheSameContentComparesEqual) {
  ApplicationRecord fresh = saved();
  fresh.setText(FieldId::SerialNumber, QStringLiteral("苏WT050001"));
  fresh.setText(FieldId::DrugWH, QStringLiteral("国药准字H99999999"));
  importInWindow(fresh, QStringLiteral("fresh.xml"), kShowDifferences);
  EXPECT_TRUE(messages.shown.empty()) << messages.texts().join(u'|').toStdString();
  EXPECT_EQ(window->comparisonDialog(), nullptr);

  // The very application again: asked, and the comparison says they are the same.
  importInWindow(saved(), QStringLiteral("same.xml"), kShowDifferences);
  ASSERT_NE(window->comparisonDialog(), nullptr);
  EXPECT_EQ(window->comparisonDialog()->table()->rowCount(), 0);
  EXPECT_EQ(window->comparisonDialog()->summary()->text(), QStringLiteral("两份申报资料的内容相同。"));
}

INSTANTIATE_TEST_SUITE_P(Engines, ResubmissionWindowTest, ::testing::Values(DbEngine::Sqlite, DbEngine::PostgreSql),
                         [](const auto& info) {
                           return std::string(info.param == DbEngine::Sqlite ? "LocalFile" : "PostgreSQL");
                         });

}  // namespace
