// The window's Import and the command-line companion on the tables of hand-written
// exchange files (tests/exchange/ExchangeTables.h): `ondrevel-cli check` and the
// window read or refuse the same files; the window keeps every character of a value
// through Import, Save, Load, Export and Print; the window and the companion take a
// stored application kind by one rule. Real widgets, a real SQLite file, the real
// companion; stand-ins only for the person choosing files and answering boxes, and
// for the word processor.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <set>

#include "app/Main.h"
#include "controls/Digiedit.h"
#include "db/Database.h"
#include "db/RegisterStore.h"
#include "exchange/ExchangeMessages.h"
#include "print/FunctionWordRun.h"
#include "print/PrintApplication.h"
#include "print/RecordingBackend.h"
#include "tests/app/MainTestSupport.h"
#include "tests/exchange/ExchangeTables.h"

using namespace ondrevel;
using namespace ondrevel::testing;

namespace {

struct CliResult {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

CliResult runCli(const QString& folder, const QStringList& args) {
  QProcess process;
  process.setWorkingDirectory(folder);
  process.start(builtProgramFolder() + QStringLiteral("ondrevel-cli"), args);
  process.waitForFinished(300000);
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
          process.readAllStandardError()};
}

// The fields in which two applications differ, each with the start of both values
// (values here run to a hundred thousand characters).
QString differences(const ApplicationRecord& a, const ApplicationRecord& b) {
  QStringList found;
  for (const FieldDef& def : fieldCatalogue()) {
    if (a.text(def.id) != b.text(def.id))
      found << QStringLiteral("%1: %2 | %3").arg(def.nameText(), a.text(def.id).left(40), b.text(def.id).left(40));
    if (a.date(def.id) != b.date(def.id))
      found << QStringLiteral("%1: %2 | %3")
                   .arg(def.nameText(), a.date(def.id).toString(Qt::ISODate), b.date(def.id).toString(Qt::ISODate));
  }
  return found.join(u'\n');
}

ApplicationRecord somethingShown() {
  ApplicationRecord r = ApplicationRecord::empty(QDate(2004, 3, 5));
  r.setText(FieldId::EntName, QStringLiteral("窗口原有内容"));
  r.setText(FieldId::Memo, QStringLiteral("原有\r\n备注"));
  return r;
}

}  // namespace

class ImportTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    environment = std::make_unique<ProgramEnvironment>();
    window = std::make_unique<TfrmMain>();
    frmMain = window.get();
    window->ClearForm();
  }
  void TearDown() override {
    frmMain = nullptr;
    window.reset();
    environment.reset();
  }

  QString write(const TableFile& file) {
    const QString path = dir.filePath(file.name);
    EXPECT_TRUE(writeTextFile(path, file.bytes));
    return path;
  }
  QString database() const { return environment->folder() + QStringLiteral("/dbs/EntDBS.db"); }

  // The window's Import of `path`: whether it read the file (a refused file leaves
  // the window as it was and says so).
  enum class Outcome { Read, Refused, WrongRoot };
  Outcome importInWindow(const QString& path) {
    window->writeRecord(somethingShown());
    messages.clear();
    files.answers = {path};
    window->btnLoad->click();
    // A file read may name the earlier applications it repeats: no refusal.
    std::erase_if(messages.shown, [](const MessageRequest& box) { return box.text.startsWith(QStringLiteral("此申报资料可能是重新报送")); });
    if (messages.shown.empty()) return Outcome::Read;
    const QString differ = differences(window->readRecord(), somethingShown());
    EXPECT_TRUE(differ.isEmpty()) << "a refused file leaves the window as it was: " << differ.toStdString();
    EXPECT_EQ(messages.shown.back().text, kImportFailedText);
    return messages.shown.front().text == kImportWrongRootText ? Outcome::WrongRoot : Outcome::Refused;
  }

  QTemporaryDir dir;
  FakeMessages messages;
  FakeFileChooser files;
  std::unique_ptr<ProgramEnvironment> environment;
  std::unique_ptr<TfrmMain> window;
};

TEST_F(ImportTablesTest, TheWindowAndCheckReadOrRefuseTheSameFiles) {
  QList<TableFile> table = boundedShapes() + longValues() + characterFiles() + encodingFiles() +
                           costliestShapes(kMaxExchangeFileSize) + costliestShapes(kMaxExchangeFileSize + 1);
  table << TableFile{"wrong-root.xml", tables::kDeclaration + "<Applications><Register/></Applications>",
                     ParseStatus::WrongRoot};
  QStringList args{"check", "--json"};
  for (const TableFile& file : table) args << write(file);
  const CliResult checked = runCli(dir.path(), args);
  EXPECT_EQ(checked.exitCode, 1) << checked.err.toStdString();
  const QJsonArray reports = QJsonDocument::fromJson(checked.out).object().value("files").toArray();
  ASSERT_EQ(reports.size(), table.size()) << checked.out.left(2000).toStdString();

  for (qsizetype i = 0; i < table.size(); ++i) {
    const TableFile& file = table[i];
    SCOPED_TRACE(file.name.toStdString());
    const QJsonObject report = reports[i].toObject();
    std::set<QString> errors;
    for (const auto& e : report.value("errors").toArray()) errors.insert(e.toObject().value("code").toString());

    const Outcome outcome = importInWindow(dir.filePath(file.name));
    EXPECT_EQ(outcome == Outcome::Read, report.value("ok").toBool()) << QJsonDocument(report).toJson().toStdString();
    EXPECT_EQ(outcome == Outcome::WrongRoot, errors.count(QStringLiteral("wrong-root")) == 1);
    EXPECT_EQ(outcome == Outcome::Read, file.status == ParseStatus::Ok);
    if (outcome == Outcome::Read) {
      EntrustRegister reg;
      ASSERT_TRUE(ParseExchangeBytes(file.bytes, reg).ok());
      // As the window holds it: a raw line break in a memo is a line break, CR LF.
      const QString differ = differences(window->readRecord(), asWindowHoldsIt(recordFromRegister(reg)));
      EXPECT_TRUE(differ.isEmpty()) << differ.toStdString();
      EXPECT_TRUE(window->edtSerialNo->text().isEmpty());
    }
  }
}

TEST_F(ImportTablesTest, EveryCharacterSurvivesImportSaveLoadExportAndPrint) {
  const ApplicationRecord expected = asReadBack(characterApplication());
  const QByteArray exported = exchangeFileBytes(characterApplication());
  auto backend = std::make_shared<RecordingBackend>();
  window->WordRun()->setBackend(backend);
  for (const TableFile& file : characterFiles()) {
    SCOPED_TRACE(file.name.toStdString());
    ASSERT_EQ(importInWindow(write(file)), Outcome::Read) << messages.texts().join(u'|').toStdString();
    const ApplicationRecord imported = window->readRecord();
    for (const FieldDef& def : fieldCatalogue()) EXPECT_EQ(imported.text(def.id), expected.text(def.id)) << def.name;

    // Save, then open it again.
    messages.clear();
    window->btnSave->click();
    const int key = window->edtSerialNo->text().toInt();
    ASSERT_GT(key, 0) << messages.texts().join(u'|').toStdString();
    window->ClearForm();
    window->LoadRegister(key);
    EXPECT_EQ(window->readRecord(), expected);

    // Export gives the export's own bytes; Print hands over the values unchanged.
    const QString out = dir.filePath(QStringLiteral("out-") + file.name);
    files.answers = {out};
    window->btnExport->click();
    QFile written(out);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), exported);
    window->btnPrint->click();
    QStringList printed;
    for (const PrintPair& pair : printPairs(expected)) printed << pair.text;
    EXPECT_EQ(window->WordRun()->BookmarkValues(), printed);
  }
}

// What the user edits in a memo goes; what the user leaves stays, also the
// characters the text document itself turns into line breaks or spaces.
TEST_F(ImportTablesTest, EditingAMemoKeepsTheCharactersItDoesNotTouch) {
  ApplicationRecord record = ApplicationRecord::empty(QDate(2004, 3, 5));
  const QString memo = QStringLiteral("甲\u00A0乙\u2028丙\u2029丁\uFDD0戊\r\n己\uFDD1庚");
  record.setText(FieldId::Memo, memo);
  window->writeRecord(record);
  auto* control = window->memoField(FieldId::Memo);
  EXPECT_EQ(window->readRecord().text(FieldId::Memo), memo);

  // A line break typed in the middle of 丁 and 戊's line, a character typed at the end.
  QTextCursor cursor(control->document());
  cursor.setPosition(int(QString(memo).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).indexOf(u'丁')) + 1);
  control->setTextCursor(cursor);
  QTest::keyClick(control, Qt::Key_Return);
  control->moveCursor(QTextCursor::End);
  typeText(control, QStringLiteral("辛"));
  EXPECT_EQ(window->readRecord().text(FieldId::Memo),
            QStringLiteral("甲\u00A0乙\u2028丙\u2029丁\r\n\uFDD0戊\r\n己\uFDD1庚辛"));

  // The separator before 庚 deleted: the lines join, the rest stays.
  cursor = control->textCursor();
  cursor.setPosition(int(control->toPlainText().indexOf(u'庚')));
  control->setTextCursor(cursor);
  QTest::keyClick(control, Qt::Key_Backspace);
  EXPECT_EQ(window->readRecord().text(FieldId::Memo),
            QStringLiteral("甲\u00A0乙\u2028丙\u2029丁\r\n\uFDD0戊\r\n己庚辛"));
}

// A stored application kind that selects neither item is empty in the window, and
// so in its Export and Print; the companion's show, export and print take it by the
// same rule. A kind that selects an item (blanks, letter case) is that item.
TEST_F(ImportTablesTest, TheWindowAndTheCompanionTakeAStoredKindByOneRule) {
  const struct {
    const char* stored;
    const char* taken;
  } cases[] = {{"委托加工", ""}, {" 药品委托生产延期\t", "药品委托生产延期"}, {"药品委托生产", "药品委托生产"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    ApplicationRecord record = asReadBack(characterApplication());
    record.setText(FieldId::SerialNumber, QStringLiteral("WT-kind"));
    const SaveOutcome saved = RegisterStore(environment->data().Connection()).saveNew(record);
    ASSERT_EQ(saved.status, SaveOutcome::Status::Saved) << saved.error.toStdString();
    QSqlQuery query(environment->data().Connection().connection());
    query.prepare(QStringLiteral("update Register set EntrustType = :kind where SerialNo = :key"));
    query.bindValue(QStringLiteral(":kind"), QString::fromUtf8(c.stored));
    query.bindValue(QStringLiteral(":key"), saved.serialNo);
    ASSERT_TRUE(query.exec());

    window->ClearForm();
    window->LoadRegister(saved.serialNo);
    const ApplicationRecord shown = window->readRecord();
    EXPECT_EQ(shown.text(FieldId::EntrustType), QString::fromUtf8(c.taken));
    const QString windowFile = dir.filePath(QStringLiteral("window.xml"));
    files.answers = {windowFile};
    window->btnExport->click();

    QDir(dir.filePath(QStringLiteral("cli"))).removeRecursively();
    const CliResult exported = runCli(dir.path(), {"export", "--db", database(), QString::number(saved.serialNo),
                                                   "-o", "cli"});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    QFile windowBytes(windowFile), cliBytes(dir.filePath(QStringLiteral("cli/WT-kind.xml")));
    ASSERT_TRUE(windowBytes.open(QIODevice::ReadOnly) && cliBytes.open(QIODevice::ReadOnly));
    EXPECT_EQ(cliBytes.readAll(), windowBytes.readAll());

    const CliResult show = runCli(dir.path(), {"show", "--db", database(), "--json", QString::number(saved.serialNo)});
    ASSERT_EQ(show.exitCode, 0) << show.err.toStdString();
    const QJsonArray fields = QJsonDocument::fromJson(show.out).object().value("fields").toArray();
    ASSERT_EQ(fields.size(), kFieldCount);
    for (const FieldDef& def : fieldCatalogue()) {
      if (def.kind == FieldKind::Date) continue;
      EXPECT_EQ(fields[indexOf(def.id)].toObject().value("value").toString(), shown.text(def.id)) << def.name;
    }
  }
}
