// The main window with real widgets on the offscreen platform, a real local
// database behind the data module, and stand-ins only for the person answering
// message boxes and for the process end.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QAbstractSpinBox>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QLineEdit>
#include <QDateEdit>
#include <QDir>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRawFont>
#include <QScrollBar>
#include <QSet>
#include <QSqlQuery>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <climits>
#include <map>

#include "app/FormParts.h"
#include "app/FunctionResizeTools.h"
#include "app/Instructions.h"
#include "app/LookupLists.h"
#include "app/Main.h"
#include "app/Searchreg.h"
#include "controls/Comboboxex.h"
#include "controls/Digiedit.h"
#include "db/Database.h"
#include "platform/ErrorBox.h"
#include "platform/Fonts.h"
#include "platform/Gb.h"
#include "platform/QtTexts.h"
#include "tests/app/MainTestSupport.h"

using namespace ondrevel;
using namespace ondrevel::testing;

namespace {

// Handling one event can post others, such as a layout request after a resize, so several rounds
// are run. It does not wait: what arrives later from a timer or thread needs a QTest wait.
void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Every control directly on a page's sheet, with its place.
std::map<QWidget*, QPoint> sheetPositions(const TfrmMain& window) {
  // The controls' addresses are the keys, so a map taken before a resize can be compared
  // afterwards as long as the window lives. Controls nested deeper than the sheet's direct
  // children are not listed, since they move with their parent.
  std::map<QWidget*, QPoint> positions;
  for (TScrollBox* box : window.ScrollBox)
    for (QObject* child : box->sheet()->children())
      if (auto* control = qobject_cast<QWidget*>(child)) positions[control] = control->pos();
  return positions;
}

// The new size may arrive only after events have been handled, so this polls for up to 50 times 10
// ms, half a second. It does not fail when the size is not reached; a test that depends on an
// exact size must check it.
void resizeAndSettle(QWidget& window, QSize size) {
  window.resize(size);
  for (int i = 0; i < 50 && window.size() != size; ++i) QTest::qWait(10);
  settle();
}

// A record whose every field holds a value of its own; the review-page copies
// differ from their sources.
ApplicationRecord filledRecord() {
  ApplicationRecord record;
  int n = 0;
  for (const FieldDef& def : fieldCatalogue()) {
    // Counted for fields of every kind, so the dates differ too: a date field in third place gets
    // 1 January 2001 plus 3 days, which is 4 January.
    ++n;
    switch (def.kind) {
      case FieldKind::LineText: record.setText(def.id, QStringLiteral("值%1").arg(def.nameText())); break;
      case FieldKind::LongText:
        // Windows line ends, leading spaces and a closing line end are there on purpose: they are
        // what a text widget could lose between writing and reading.
        record.setText(def.id, QStringLiteral("第一行%1\r\n  第二行\r\n").arg(def.nameText()));
        break;
      // A choice can hold nothing outside its list, so it cannot have a value made from its name.
      // The extension is taken because the contract is what an empty form shows, and a field left
      // unwritten would then go unnoticed.
      case FieldKind::Choice: record.setText(def.id, kEntrustTypeExtension); break;
      case FieldKind::Date: record.setDate(def.id, QDate(2001, 1, 1).addDays(n)); break;
    }
  }
  return record;
}

// The font names the Windows face `name` or one of its substitutes and is drawn
// with the face that the name itself would give at the same size and weight.
::testing::AssertionResult drawnAs(const QFont& font, const QString& name) {
  // The Windows faces may not be installed, so a listed substitute is accepted as the family. The
  // second check compares the faces really used, as a family name alone does not tell what the
  // system draws with.
  if (font.family() != name && !QFont::substitutes(name).contains(font.family(), Qt::CaseInsensitive))
    return ::testing::AssertionFailure() << "families " << font.families().join(u',').toStdString();
  QFont plain(name);
  // Size and weight are copied because font matching can give another face for another size or
  // weight.
  plain.setPixelSize(font.pixelSize());
  plain.setBold(font.bold());
  const QString drawn = QFontInfo(font).family();
  if (drawn != QFontInfo(plain).family())
    return ::testing::AssertionFailure() << "drawn with " << drawn.toStdString() << ", "
                                         << name.toStdString() << " gives " << QFontInfo(plain).family().toStdString();
  return ::testing::AssertionSuccess();
}

}  // namespace

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the window is built, since creation puts the version into the caption.
    VersionText = QStringLiteral("(Version 1.0.0.0)");
    setApplicationTitle(kApplicationTitle);
    environment = std::make_unique<ProgramEnvironment>();
    window = std::make_unique<TfrmMain>();
    frmMain = window.get();
  }
  // The window goes before the environment that holds its database and files. VersionText is a
  // global and would otherwise leak into the tests that follow.
  void TearDown() override {
    window.reset();
    environment.reset();
    VersionText.clear();
  }
  void showWindow() {
    window->show();
    // A failed assertion leaves this helper but not the test that called it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    settle();
  }

  // In place before SetUp builds the window, so boxes raised during creation are recorded as well;
  // a creation test relies on finding none.
  FakeMessages messages;
  std::unique_ptr<ProgramEnvironment> environment;
  std::unique_ptr<TfrmMain> window;
};

// ---- The form -------------------------------------------------------------------

TEST_F(MainWindowTest, EveryFieldControlCarriesItsCatalogueNameAndAUniqueAccessibleName) {
  QSet<QString> accessibleNames;
  for (const FieldDef& def : fieldCatalogue()) {
    SCOPED_TRACE(def.name);
    auto* control = window->findChild<QWidget*>(def.controlName());
    ASSERT_NE(control, nullptr);
    // The same control must come from the lookup by object name, as outside automation does it,
    // and from the lookup by field id, as the program does it.
    EXPECT_EQ(control, window->fieldControl(def.id));
    EXPECT_EQ(control->accessibleName(), def.accessibleName());
    switch (def.control_kind) {
      case ControlKind::LineEdit: EXPECT_NE(qobject_cast<TDigiEdit*>(control), nullptr); break;
      case ControlKind::ComboBox: EXPECT_TRUE(qobject_cast<TComboBoxEx*>(control)->isEditable()); break;
      case ControlKind::ChoiceList: EXPECT_FALSE(qobject_cast<TComboBoxEx*>(control)->isEditable()); break;
      case ControlKind::Memo: EXPECT_NE(qobject_cast<QPlainTextEdit*>(control), nullptr); break;
      case ControlKind::DatePicker: EXPECT_NE(qobject_cast<QDateEdit*>(control), nullptr); break;
    }
  }
  // Whatever a screen reader or outside automation can reach is told apart.
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    const bool input = qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget) ||
                       qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
                       qobject_cast<QTextEdit*>(widget) || qobject_cast<QPushButton*>(widget);
    // Names beginning with qt_ belong to parts that Qt makes inside its own widgets.
    if (!input || widget->objectName().startsWith(QStringLiteral("qt_"))) continue;
    // The edit parts of combo boxes and date pickers speak through their owner.
    if (qobject_cast<QComboBox*>(widget->parentWidget()) || qobject_cast<QAbstractSpinBox*>(widget->parentWidget()))
      continue;
    if (widget->window() != window.get()) continue;  // file dialogs, pop-ups
    const QString name = widget->accessibleName();
    EXPECT_FALSE(name.isEmpty()) << widget->metaObject()->className() << " " << widget->objectName().toStdString();
    EXPECT_FALSE(accessibleNames.contains(name)) << name.toStdString();
    accessibleNames.insert(name);
  }
  // At least the catalogue's fields and the seven push buttons must have been met. This lower
  // limit keeps the loop from passing because its filters left nearly everything out.
  EXPECT_GE(accessibleNames.size(), kFieldCount + 7);
}

TEST_F(MainWindowTest, AssistiveTechnologyHearsEveryFieldByItsCaptionWhateverItHolds) {
  // The form is filled first, so a control that announces its contents in place of its name is
  // caught.
  window->writeRecord(filledRecord());
  for (const FieldDef& def : fieldCatalogue()) {
    SCOPED_TRACE(def.name);
    QWidget* control = window->fieldControl(def.id);
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->text(QAccessible::Name), def.accessibleName());
    // Where typing goes inside a control, it is heard by the same name.
    if (QAccessibleInterface* typing = spoken->focusChild()) {
      // A combo box takes its typing in an inner line edit; without the name there, a screen
      // reader would announce a nameless field once the focus is inside.
      EXPECT_EQ(typing->text(QAccessible::Name), def.accessibleName());
    }
    // Labelled by the caption written beside it on the page.
    auto* caption = window->findChild<QLabel*>(QStringLiteral("lbl") + def.nameText());
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->buddy(), control);
    bool labelled = false;
    // A control may have other relations as well, so one label that is the caption is enough.
    for (const auto& [other, relation] : spoken->relations(QAccessible::Label)) labelled |= other->object() == caption;
    EXPECT_TRUE(labelled);
  }
  // A value, not a name: what the combo boxes hold.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(window->combo(FieldId::EntrustType))->text(QAccessible::Value),
            kEntrustTypeExtension);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(window->combo(FieldId::DrugJX))->text(QAccessible::Value),
            QStringLiteral("值DrugJX"));
}

TEST_F(MainWindowTest, TabGoesFromThePageTabsStraightToThePagesFirstField) {
  showWindow();
  window->activateWindow();
  // Keyboard focus exists only in an active window; without this wait the focus widget could be
  // null and the checks below would fail for the wrong reason.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  // The page with index 1 is left out, as it shows the instructions and not a field to fill in.
  const std::pair<int, FieldId> firsts[] = {{0, FieldId::EntName},  // the acceptance number is passed by
                                            {2, FieldId::EntrustEntName},
                                            {3, FieldId::EntName1}};
  for (const auto& [page, first] : firsts) {
    SCOPED_TRACE(page);
    window->sptabRegister->setCurrentIndex(page);
    window->sptabRegister->tabBar()->setFocus(Qt::TabFocusReason);
    settle();
    QTest::keyClick(window->sptabRegister->tabBar(), Qt::Key_Tab);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), window->fieldControl(first))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
  }
  // A scroll box that took focus would be a stop of its own between the page tabs and the first
  // field.
  for (TScrollBox* box : window->ScrollBox) EXPECT_EQ(box->focusPolicy(), Qt::NoFocus);
}

TEST_F(MainWindowTest, PagesButtonsAndHiddenKeyAreThoseOfTheForm) {
  EXPECT_EQ(window->size(), QSize(792, 567));
  const QStringList captions = {QStringLiteral("申请书封面"), QStringLiteral("填报说明"), QStringLiteral("申请书"),
                                QStringLiteral("初审意见表")};
  const QSize extents[] = {{643, 600}, {700, 850}, {724, 1200}, {713, 950}};
  ASSERT_EQ(window->sptabRegister->count(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(window->sptabRegister->tabText(i), captions[i]);
    // Object names count from 1 while the arrays count from 0, so tabRegister[0] is named
    // tabRegister1.
    EXPECT_EQ(window->tabRegister[i]->objectName(), QStringLiteral("tabRegister%1").arg(i + 1));
    EXPECT_EQ(window->ScrollBox[i]->objectName(), QStringLiteral("ScrollBox%1").arg(i + 1));
    EXPECT_EQ(window->ScrollBox[i]->sheet()->minimumSize(), extents[i]);
  }
  EXPECT_EQ(window->sptabRegister->tabBar()->font().pixelSize(), 16);

  struct ButtonCase {
    QPushButton* button;
    const char* name;
    const char* caption;
    const char* accessible;
  };
  const ButtonCase buttons[] = {
      {window->btnLoad, "btnLoad", "导入(&I)", "导入"},       {window->btnSave, "btnSave", "保存(&S)", "保存"},
      {window->btnExport, "btnExport", "导出(&E)", "导出"},   {window->btnSearch, "btnSearch", "查询(&F)", "查询"},
      {window->btnPrint, "btnPrint", "打印(&P)", "打印"},     {window->btnClear, "btnClear", "清除界面(&C)", "清除界面"},
      {window->btnClose, "btnClose", "退出(&X)", "退出"},
  };
  for (const ButtonCase& b : buttons) {
    SCOPED_TRACE(b.name);
    ASSERT_NE(b.button, nullptr);
    EXPECT_EQ(b.button->objectName(), QLatin1String(b.name));
    EXPECT_EQ(b.button->text(), QString::fromUtf8(b.caption));
    // The spoken name leaves out the shortcut part: 保存(&S) on the button is heard as 保存.
    EXPECT_EQ(b.button->accessibleName(), QString::fromUtf8(b.accessible));
    EXPECT_EQ(b.button->size(), QSize(75, 25));
  }
  EXPECT_EQ(window->pnlButtons->height(), 46);

  EXPECT_TRUE(window->edtSerialNo->isReadOnly());
  // The window has not been shown here, so isVisible() would be false for every control.
  // isHidden() tells apart the two that are hidden explicitly.
  EXPECT_TRUE(window->edtSerialNo->isHidden());
  EXPECT_TRUE(window->edtId->isHidden());
  // Click focus lets the user reach the acceptance number with the mouse while Tab passes it by,
  // which is why the cover page's first Tab stop is EntName.
  EXPECT_EQ(window->edit(FieldId::SerialNumber)->focusPolicy(), Qt::ClickFocus);
  auto* entrustType = window->combo(FieldId::EntrustType);
  EXPECT_EQ(entrustType->count(), 2);
  EXPECT_EQ(entrustType->itemText(0), kEntrustTypeContract);
  EXPECT_EQ(entrustType->itemText(1), kEntrustTypeExtension);

  EXPECT_EQ(window->SaveDialog()->nameFilters(), QStringList({kSaveDialogFilter, kAllFilesFilter}));
  EXPECT_EQ(window->SaveDialog()->defaultSuffix(), QStringLiteral("xml"));
  EXPECT_EQ(window->SaveDialog()->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(window->OpenDialog()->nameFilters(), QStringList({kOpenDialogFilter, kAllFilesFilter}));
  EXPECT_EQ(window->OpenDialog()->defaultSuffix(), QStringLiteral("xml"));
  EXPECT_EQ(window->OpenDialog()->acceptMode(), QFileDialog::AcceptOpen);
}

// Qt's own file dialogs are as Chinese as the window, down to the type of a folder
// (which Qt's catalogue lacks), whatever the user's locale.
TEST_F(MainWindowTest, TheFileDialogsNameWhatTheyShowInChinese) {
  installQtChineseTexts(*QCoreApplication::instance());
  installQtChineseTexts(*QCoreApplication::instance());  // a second call adds nothing
  QTemporaryDir folder;
  // The only entry in the folder, so a row count of 1 means the listing is complete and row 0 is
  // this one.
  ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("申报资料")));
  for (QFileDialog* dialog : {window->SaveDialog(), window->OpenDialog()}) {
    SCOPED_TRACE(dialog->objectName().toStdString());
    dialog->setDirectory(folder.path());
    dialog->show();
    auto* model = dialog->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    const QModelIndex root = model->index(folder.path());
    // QFileSystemModel reads the folder on a thread of its own, so the row is polled for, up to 5
    // seconds, and the count is asserted afterwards.
    for (int waited = 0; model->rowCount(root) < 1 && waited < 5000; waited += 10) QTest::qWait(10);
    ASSERT_EQ(model->rowCount(root), 1);
    EXPECT_EQ(model->index(0, 0, root).data().toString(), QStringLiteral("申报资料"));
    // Column 2 of the model is the type; for a folder Qt makes this text itself.
    EXPECT_EQ(model->index(0, 2, root).data().toString(), QStringLiteral("文件夹"));
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("类型"));
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    const QString accept = dialog->acceptMode() == QFileDialog::AcceptSave ? QStringLiteral("保存") : QStringLiteral("打开");
    EXPECT_TRUE(buttons->button(QDialogButtonBox::Cancel)->text().startsWith(QStringLiteral("取消")));
    // The platform decides on which side the accepting button stands, so either end of the row may
    // hold it. Comparing the beginning allows for a shortcut mark after the word.
    EXPECT_TRUE(buttons->buttons().first()->text().startsWith(accept) || buttons->buttons().last()->text().startsWith(accept));
    dialog->hide();
  }
}

TEST_F(MainWindowTest, InputTextIsBlueSongtiInTheSizesOfThePaperForm) {
  struct FontCase {
    FieldId id;
    int pixels;  // 0: the window's own font
  };
  const FontCase cases[] = {{FieldId::EntName, 21},      {FieldId::RegisterDate, 21}, {FieldId::DrugName, 19},
                            {FieldId::DrugJX, 19},       {FieldId::Memo, 19},         {FieldId::EntName1, 19},
                            {FieldId::IdeaDate1, 0},     {FieldId::IdeaDate2, 0}};
  for (const FontCase& c : cases) {
    SCOPED_TRACE(fieldDef(c.id).name);
    QWidget* control = window->fieldControl(c.id);
    // Fields with 0 have to match the window in font and text colour, so the blue of the paper
    // form must not spread to them.
    if (c.pixels == 0) {
      EXPECT_EQ(control->font(), window->font());
      EXPECT_EQ(control->palette().color(QPalette::Text), window->palette().color(QPalette::Text));
      continue;
    }
    EXPECT_TRUE(drawnAs(control->font(), QStringLiteral("宋体")));
    EXPECT_EQ(control->font().pixelSize(), c.pixels);
    EXPECT_EQ(control->palette().color(QPalette::Text), QColor(Qt::blue));
  }
  auto* longCaption = window->findChild<QLabel*>(QStringLiteral("lblDrugName"));
  ASSERT_NE(longCaption, nullptr);
  EXPECT_EQ(longCaption->font().pixelSize(), 16);
  auto* caption = window->findChild<QLabel*>(QStringLiteral("lblEntrustFR"));
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->text(), QStringLiteral("法人代表"));
  EXPECT_EQ(caption->font().pixelSize(), 19);
  // The page title is the one text checked here against 黑体; the sizes differ by label, so
  // drawnAs() takes the size from the label itself.
  EXPECT_TRUE(drawnAs(window->findChild<QLabel*>(QStringLiteral("lblTitle"))->font(), QStringLiteral("黑体")));
  // Text of dialog size keeps the desktop's hinting, which keeps its thin strokes sharp.
  EXPECT_EQ(window->font().hintingPreference(), QFont::PreferDefaultHinting);
  EXPECT_EQ(window->btnSave->font().hintingPreference(), QFont::PreferDefaultHinting);
}

TEST_F(MainWindowTest, InstructionsAreWrappedAt64BytesWithAnEmptyLineAfterEveryLine) {
  const QStringList lines = window->memo->plainText().split(u'\n');
  ASSERT_GT(lines.size(), 20);
  for (int i = 0; i < lines.size(); ++i) {
    // Even indexes hold text and odd ones the empty lines, so two texts in a row or two empty
    // lines in a row both fail.
    if (i % 2 == 1) {
      EXPECT_TRUE(lines[i].isEmpty()) << i;
    } else {
      EXPECT_FALSE(lines[i].isEmpty()) << i;
      // The limit counts GB bytes, not characters: a common Chinese character takes two, so a full
      // line holds 32 of them.
      EXPECT_LE(gbLength(lines[i]), 64) << lines[i].toStdString();
    }
  }
  EXPECT_TRUE(window->memo->isReadOnly());
  EXPECT_TRUE(window->memo->plainText().contains(kDefaultDownloadWebsite));
  EXPECT_TRUE(window->memo->plainText().contains(kDefaultAcceptanceEmail));

  // Laid out when its page is first looked at, whole, without a scroll bar.
  showWindow();
  window->sptabRegister->setCurrentIndex(1);
  settle();
  // Showing the page must not alter the text. The height check then compares the whole document
  // with the visible area, which would fail if the last lines were cut off.
  EXPECT_EQ(window->memo->toPlainText(), lines.join(u'\n'));
  EXPECT_LE(window->memo->document()->size().height(), window->memo->viewport()->height());
}

TEST(Instructions, WrapKeepsEveryCharacterAndFillsEachLine) {
  // The sample mixes one-byte and two-byte characters, long Latin words and a character made of
  // two UTF-16 units, the last to show that a cut does not fall inside a surrogate pair.
  const QString paragraph = QStringLiteral(
      "    5、报送申请资料的同时需报送《Ondrevel》电子文档(文件后缀名为. xml，而不是打印后的Microsoft "
      "Word表格）U盘或发电子邮件𠀀，邮件主题应写明企业名称+委托生产。");
  const QStringList lines = wrapGbLines(paragraph, 64);
  // Joining without a separator must give the input back, so the wrapper may neither drop the
  // blanks at a break nor add anything.
  EXPECT_EQ(lines.join(QString()), paragraph);
  for (int i = 0; i < lines.size(); ++i) {
    EXPECT_LE(gbLength(lines[i]), 64);
    EXPECT_FALSE(lines[i].front().isLowSurrogate());
    // A line ends early only to keep a Latin word whole.
    if (i + 1 < lines.size() && gbLength(lines[i]) + gbLength(lines[i + 1].left(1)) <= 64) {
      EXPECT_TRUE(lines[i + 1].front().isLetterOrNumber() && lines[i + 1].front().unicode() < 0x80)
          << lines[i].toStdString();
    }
  }
  // Five characters of two bytes at a width of 4 give two, two and one.
  EXPECT_EQ(wrapGbLines(QStringLiteral("一二三四五"), 4), QStringList({QStringLiteral("一二"), QStringLiteral("三四"),
                                                                    QStringLiteral("五")}));
  // A word longer than a line is cut where the line is full.
  EXPECT_EQ(wrapGbLines(QStringLiteral("abcdefgh"), 3),
            QStringList({QStringLiteral("abc"), QStringLiteral("def"), QStringLiteral("gh")}));
}

TEST(Instructions, DownloadParagraphsTakeTheInstallationsTexts) {
  QTemporaryDir folder;
  ScopedProgramFolder programFolder(folder.path() + u'/');
  // With no install.ini in the folder the built-in texts are used. The same call is made again
  // after the file is written, so the result must not be kept from this first time.
  EXPECT_TRUE(installedInstructionsText().contains(kDefaultDownloadWebsite));
  ASSERT_TRUE(writeTextFile(folder.path() + QStringLiteral("/install.ini"),
                            QStringLiteral("[Download]\nwebsite = www.example.gov.cn \nemail=\"slzx@example.gov.cn\"\n")
                                .toUtf8()));
  const QString text = installedInstructionsText();
  // Wrapping can break the address over two lines, so line ends are taken out before looking for
  // it.
  EXPECT_TRUE(QString(text).remove(u'\n').contains(QStringLiteral("www.example.gov.cn")));
  EXPECT_TRUE(text.contains(QStringLiteral("slzx@example.gov.cn")));
  EXPECT_FALSE(text.contains(kDefaultDownloadWebsite));
}

// ---- Creation -----------------------------------------------------------------

TEST_F(MainWindowTest, CreationFillsTheListsSetsTheCaptionAndBindsTheQuery) {
  EXPECT_TRUE(messages.shown.empty()) << messages.texts().join(u'\n').toStdString();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Ondrevel电子填报(Version 1.0.0.0)"));
  ASSERT_NE(window->Query(), nullptr);
  // A query not bound to the open database could not run this statement, so success proves the
  // binding and not just that the object exists.
  EXPECT_TRUE(window->Query()->exec(QStringLiteral("select count(*) from Register")));

  const std::pair<FieldId, const char*> lists[] = {
      {FieldId::EntrustFRZY, "Duty"},       {FieldId::EntrustZLFZRZY, "Duty"}, {FieldId::AcceptFRZY, "Duty"},
      {FieldId::AcceptZLFZRZY, "Duty"},     {FieldId::AcceptSCFZRZY, "Duty"},  {FieldId::DrugJX, "JiXing"},
      {FieldId::DrugGG, "GuiGe"},           {FieldId::EntrustProvince, "Province"},
      {FieldId::AcceptProvince, "Province"},
  };
  for (const auto& [id, kind] : lists) {
    SCOPED_TRACE(fieldDef(id).name);
    QSqlQuery query(dm->Connection().connection());
    // The expected items come from the same statement the program uses, run here separately. The
    // comparison therefore follows the installed data and covers the order too.
    ASSERT_TRUE(query.exec(lookupListStatement(QString::fromLatin1(kind))));
    QStringList expected;
    while (query.next()) expected << query.value(0).toString();
    const TComboBoxEx* box = window->combo(id);
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    EXPECT_EQ(items, expected);
    EXPECT_FALSE(items.isEmpty());
    // Filling a list must not choose its first entry, or an untouched form would already hold a
    // value.
    EXPECT_TRUE(box->currentText().isEmpty());
  }

  showWindow();
  // Showing the window replaces the caption set at creation; the version was checked above, before
  // this happens.
  EXPECT_EQ(window->windowTitle(), kSkinCaption);
  EXPECT_FALSE(window->sptabRegister->tabBar()->styleSheet().isEmpty());
  EXPECT_FALSE(window->pnlButtons->styleSheet().isEmpty());
}

TEST_F(MainWindowTest, ShowingClearsTheFormAndOpensTheCoverPage) {
  // Filled and moved to another page beforehand, since an empty form on the first page would pass
  // without any clearing.
  window->writeRecord(filledRecord());
  window->sptabRegister->setCurrentIndex(2);
  showWindow();
  EXPECT_EQ(window->sptabRegister->currentIndex(), 0);
  EXPECT_EQ(window->readRecord(), ApplicationRecord::empty(ProgramEnvironment::today()));

  // Every showing of the window, not only the first.
  window->hide();
  window->writeRecord(filledRecord());
  window->sptabRegister->setCurrentIndex(3);
  showWindow();
  EXPECT_EQ(window->sptabRegister->currentIndex(), 0);
  EXPECT_EQ(window->readRecord(), ApplicationRecord::empty(ProgramEnvironment::today()));
}

// Builds no window in SetUp, because here the creation itself is under test and each case needs an
// environment that is damaged first.
class MainWindowCreationFailure : public ::testing::Test {
 protected:
  void SetUp() override { setApplicationTitle(kApplicationTitle); }
  FakeMessages messages;
};

TEST_F(MainWindowCreationFailure, MissingSkinTellsTheUserAndEndsTheProcessWithStatusZero) {
  ProgramEnvironment environment(/*withSkin=*/false);
  FakeProcessEnder ender;
  int status = -1;
  try {
    TfrmMain window;
    ADD_FAILURE() << "the window was created without its skin";
  } catch (const ProcessExitRequested& exit) {
    status = exit.status;
  }
  EXPECT_EQ(status, 0);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, QStringLiteral("所需界面图片信息未找到,程序载入不成功!"));
  EXPECT_EQ(messages.shown[0].title, QStringLiteral("信息"));
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::Information);
  // The window is still under construction when the box appears, so it cannot be the owner.
  EXPECT_EQ(messages.shown[0].owner, nullptr);
}

TEST_F(MainWindowCreationFailure, AFailingStepEndsCreationInTheStandardErrorBoxAndTheWindowStands) {
  struct Case {
    const char* what;
    std::function<void(ProgramEnvironment&)> breakIt;
    // Shows how far creation came: the duty lists are filled before the missing table is met,
    // while a skin that cannot be loaded stops creation before any list.
    bool dutyFilled;
  };
  const Case cases[] = {
      {"unloadable skin",
       [](ProgramEnvironment& e) {
         writeTextFile(e.folder() + QStringLiteral("/skin/skin.ini"), "[skin]\nstylesheet=gone.qss\n");
       },
       false},
      {"skin naming a file elsewhere",
       [](ProgramEnvironment& e) {
         writeTextFile(e.folder() + QStringLiteral("/skin/skin.ini"), "[skin]\nstylesheet=../config.ini\n");
       },
       false},
      {"lookup table missing",
       [](ProgramEnvironment& e) { e.data().Connection().exec(QStringLiteral("drop table InspScopeBm")); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    // Made anew for each case, so one case's damage does not reach the next. The window is
    // declared later and therefore destroyed before it.
    ProgramEnvironment environment;
    c.breakIt(environment);
    // Set around the constructor alone. Had the caption step run, the title would contain this
    // version, so finding the design caption proves that it did not.
    VersionText = QStringLiteral("(Version 1.0.0.0)");
    TfrmMain window;
    VersionText.clear();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
    EXPECT_EQ(messages.shown[0].title, kApplicationTitle);
    // The steps after the failing one are not done.
    EXPECT_EQ(window.windowTitle(), kMainDesignCaption);
    EXPECT_EQ(window.Query(), nullptr);
    EXPECT_EQ(window.combo(FieldId::DrugJX)->count(), 0);
    EXPECT_EQ(window.combo(FieldId::EntrustProvince)->count(), 0);
    EXPECT_EQ(window.combo(FieldId::AcceptSCFZRZY)->count() > 0, c.dutyFilled);
    // The resize tools exist even after a failed creation, so the window that stands can still be
    // resized.
    EXPECT_NE(window.ResizeTools(), nullptr);
  }
}

// ---- Record in and out ----------------------------------------------------------

TEST_F(MainWindowTest, WriteThenReadGivesTheSameApplicationWithFollowersOwnValues) {
  const ApplicationRecord record = filledRecord();
  window->writeRecord(record);
  EXPECT_EQ(window->readRecord(), record);
  // Writing DrugName also triggers its copy into DrugName1. The follower's own value has to win in
  // the end, or loading an application would lose a review-page text edited by hand.
  EXPECT_EQ(window->edit(FieldId::DrugName1)->text(), QStringLiteral("值DrugName1"));
  // The widget shows plain line feeds, while the record compared above has CR LF, so reading must
  // put the Windows line ends back.
  EXPECT_EQ(window->memoField(FieldId::Memo)->toPlainText(), QStringLiteral("第一行Memo\n  第二行\n"));
  EXPECT_EQ(window->combo(FieldId::EntrustType)->currentIndex(), 1);
}

TEST_F(MainWindowTest, EarlyAndLateDatesStayAsTheyCame) {
  // Dates a file or the store can bring, also before the calendar reform.
  const QDate dates[] = {QDate(1, 1, 1), QDate(50, 6, 15), QDate(1752, 9, 13), QDate(1899, 12, 30),
                         QDate(9999, 12, 31)};
  // QDateEdit by default starts at 14 September 1752. The third date is the day before that, so a
  // picker left with its default range would change the first three on the way through.
  for (const QDate& date : dates) {
    SCOPED_TRACE(date.toString(Qt::ISODate).toStdString());
    ApplicationRecord record = filledRecord();
    for (FieldId id : {FieldId::RegisterDate, FieldId::IdeaDate1, FieldId::IdeaDate2}) record.setDate(id, date);
    window->writeRecord(record);
    EXPECT_EQ(window->readRecord(), record);
  }
  // The search dialog's pickers take them too.
  TfrmSearchReg search(dm->Connection());
  // Year 50 also shows that the year is not taken for a short form of 1950 or 2050.
  search.dtpBegDate->setDate(QDate(50, 6, 15));
  EXPECT_EQ(search.dtpBegDate->date(), QDate(50, 6, 15));
}

TEST_F(MainWindowTest, ApplicationKindSelectsTheMatchingItemOrNone) {
  auto* box = window->combo(FieldId::EntrustType);
  // The added Latin item makes it possible to test that letter case is ignored, which Chinese text
  // cannot show.
  box->addItem(QStringLiteral("Extension"));
  struct Case {
    QString value;
    int index;
    QString reads;
  };
  // Blanks around the value and letter case do not matter, and the item's own spelling is read
  // back. A mere beginning of an item, such as 药品委托, selects nothing and reads as empty.
  const Case cases[] = {
      {kEntrustTypeContract, 0, kEntrustTypeContract},
      {QStringLiteral("  药品委托生产延期\t"), 1, kEntrustTypeExtension},
      {QStringLiteral("EXTENSION "), 2, QStringLiteral("Extension")},
      {QStringLiteral("药品委托"), -1, QString()},
      {QString(), -1, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.toStdString());
    ApplicationRecord record = ApplicationRecord::empty(ProgramEnvironment::today());
    record.setText(FieldId::EntrustType, c.value);
    window->writeRecord(record);
    EXPECT_EQ(box->currentIndex(), c.index);
    EXPECT_EQ(window->readRecord().text(FieldId::EntrustType), c.reads);
  }
}

TEST_F(MainWindowTest, ProgramTextIsNeverCutButTheUserCannotTypePastTheLimit) {
  struct Case {
    FieldId id;
    int limit;
  };
  const Case cases[] = {{FieldId::EntName, 100}, {FieldId::EntrustZip, 40}, {FieldId::DrugGG, 200},
                        {FieldId::EntrustProvince, 20}, {FieldId::Memo, 3000}, {FieldId::AcceptGMPFW, 5000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fieldDef(c.id).name);
    QWidget* control = window->fieldControl(c.id);
    ApplicationRecord record = ApplicationRecord::empty(ProgramEnvironment::today());
    // Seven characters over the limit, put in by the program. The limit holds for typing alone, so
    // an overlong value from a file or the store is kept whole.
    record.setText(c.id, QString(c.limit + 7, u'长'));
    window->writeRecord(record);
    EXPECT_EQ(window->readRecord().text(c.id).size(), c.limit + 7);

    // The user types at the end of the text (a field the user is not in shows
    // its start, with the caret there).
    const auto caretAtTheEnd = [control] {
      if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) memo->moveCursor(QTextCursor::End);
      if (auto* line = qobject_cast<QLineEdit*>(control)) line->end(false);
      if (auto* box = qobject_cast<QComboBox*>(control)) box->lineEdit()->end(false);
    };
    record.setText(c.id, QString(c.limit, u'满'));
    window->writeRecord(record);
    QWidget* typingTarget = control;
    caretAtTheEnd();
    typeText(typingTarget, QStringLiteral("a加"));
    // The field was already full, so neither the Latin nor the Chinese character may enter, and
    // none of the old text may be pushed out.
    EXPECT_EQ(window->readRecord().text(c.id), QString(c.limit, u'满'));

    // One place is left: for a limit of 40 the field holds 39 characters, 加 makes 40 and the a
    // after it is refused.
    record.setText(c.id, QString(c.limit - 1, u'满'));
    window->writeRecord(record);
    caretAtTheEnd();
    typeText(typingTarget, QStringLiteral("加a"));
    EXPECT_EQ(window->readRecord().text(c.id), QString(c.limit - 1, u'满') + QStringLiteral("加"));
  }
}

TEST_F(MainWindowTest, ClearFormLeavesTheEmptyApplicationAtTheTopOfEveryPage) {
  showWindow();
  window->writeRecord(filledRecord());
  window->edtSerialNo->setText(QStringLiteral("17"));
  window->combo(FieldId::DrugJX)->setCurrentIndex(3);
  // The lists' lengths are noted to show that clearing empties the text of a combo box but leaves
  // its choices.
  std::vector<int> itemCounts;
  for (const FieldDef& def : fieldCatalogue())
    if (def.control_kind == ControlKind::ComboBox) itemCounts.push_back(window->combo(def.id)->count());
  for (TScrollBox* box : window->ScrollBox) box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum());
  window->sptabRegister->setCurrentIndex(2);
  // Makes sure the page really was scrolled; otherwise the check for 0 after clearing would prove
  // nothing.
  EXPECT_GT(window->ScrollBox[2]->verticalScrollBar()->value(), 0);

  window->btnClear->click();

  EXPECT_EQ(window->readRecord(), ApplicationRecord::empty(ProgramEnvironment::today()));
  EXPECT_EQ(window->combo(FieldId::EntrustType)->currentText(), kEntrustTypeContract);
  EXPECT_TRUE(window->edtSerialNo->text().isEmpty());
  for (TScrollBox* box : window->ScrollBox) EXPECT_EQ(box->verticalScrollBar()->value(), 0);
  // Clearing by the button stays on the current page, unlike showing the window, which returns to
  // the cover.
  EXPECT_EQ(window->sptabRegister->currentIndex(), 2);
  std::vector<int> after;
  for (const FieldDef& def : fieldCatalogue())
    if (def.control_kind == ControlKind::ComboBox) after.push_back(window->combo(def.id)->count());
  EXPECT_EQ(after, itemCounts);
  EXPECT_TRUE(messages.shown.empty());
}

// ---- Linked fields ------------------------------------------------------------------

TEST_F(MainWindowTest, EditSourcesCopyTheirTrimmedTextOnEveryChange) {
  const std::pair<FieldId, FieldId> links[] = {{FieldId::EntrustEntName, FieldId::EntName1},
                                               {FieldId::AcceptEntName, FieldId::EntName2},
                                               {FieldId::DrugName, FieldId::DrugName1},
                                               {FieldId::DrugWH, FieldId::DrugWH1}};
  for (const auto& [source, target] : links) {
    SCOPED_TRACE(fieldDef(source).name);
    TDigiEdit* from = window->edit(source);
    TDigiEdit* to = window->edit(target);
    // Trimming applies to the copy; the source keeps its blanks, which the next typing in this
    // test makes visible.
    typeText(from, QStringLiteral(" 阿司匹林 "));
    EXPECT_EQ(to->text(), QStringLiteral("阿司匹林"));

    // The copy may be edited by hand; that stands until the source changes again.
    typeText(to, QStringLiteral("片"));
    EXPECT_EQ(to->text(), QStringLiteral("阿司匹林片"));
    typeText(from, QStringLiteral("肠"));
    // The source now reads blank, 阿司匹林, blank, 肠. Its outer blank is trimmed, the inner one stays,
    // and the 片 added by hand is gone because the whole copy is replaced.
    EXPECT_EQ(to->text(), QStringLiteral("阿司匹林 肠"));

    // Text the program sets is copied as well.
    from->setText(QStringLiteral("\t复方 "));
    EXPECT_EQ(to->text(), QStringLiteral("复方"));
  }
}

TEST_F(MainWindowTest, DosageFormIsCopiedAsTypedBeforeCompletionButNotWhenTheProgramSetsIt) {
  TComboBoxEx* dosage = window->combo(FieldId::DrugJX);
  TDigiEdit* copy = window->edit(FieldId::DrugJX1);
  // The completion below needs this item in the list, so a change in the installed data fails here
  // with a clear cause.
  ASSERT_GT(dosage->findText(QStringLiteral("注射剂")), -1);

  dosage->setEditText(QStringLiteral("片剂"));
  // Unlike the edit fields, a combo box does not pass on text set by the program; typing or
  // choosing is needed.
  EXPECT_TRUE(copy->text().isEmpty());

  dosage->setEditText(QString());
  typeText(dosage, QStringLiteral("注"));
  settle();
  EXPECT_EQ(dosage->currentText(), QStringLiteral("注射剂"));  // completed from the list
  // The copy is taken at the key press, before the completion extends 注 to 注射剂, and the completion
  // itself does not trigger a second copy.
  EXPECT_EQ(copy->text(), QStringLiteral("注"));                // as typed

  // Picking an item from the list copies it.
  const int capsule = dosage->findText(QStringLiteral("胶囊剂"));
  dosage->setCurrentIndex(capsule);
  // Qt sends activated only for a choice made by the user. Setting the index from code does not,
  // so the test sends the signal itself to act as that user.
  emit dosage->activated(capsule);
  EXPECT_EQ(copy->text(), QStringLiteral("胶囊剂"));
}

TEST_F(MainWindowTest, AProvinceChangeCopiesTheDosageFormAgain) {
  for (FieldId province : {FieldId::EntrustProvince, FieldId::AcceptProvince}) {
    SCOPED_TRACE(fieldDef(province).name);
    window->combo(FieldId::DrugJX)->setEditText(QStringLiteral(" 胶囊剂 "));
    TDigiEdit* copy = window->edit(FieldId::DrugJX1);
    // A value that differs from the dosage form makes it visible whether a copy has taken place.
    copy->setText(QStringLiteral("手改"));

    window->combo(province)->setEditText(QStringLiteral("北京市"));  // the program: nothing copied
    EXPECT_EQ(copy->text(), QStringLiteral("手改"));

    window->combo(province)->setEditText(QString());
    typeText(window->combo(province), QStringLiteral("河"));
    // The copied text is that of DrugJX, trimmed, and not the province; it overwrites what was
    // edited by hand.
    EXPECT_EQ(copy->text(), QStringLiteral("胶囊剂"));

    copy->setText(QStringLiteral("手改"));
    TComboBoxEx* box = window->combo(province);
    box->setCurrentIndex(3);
    emit box->activated(3);
    EXPECT_EQ(copy->text(), QStringLiteral("胶囊剂"));
  }
}

// ---- Re-centring ----------------------------------------------------------------------

// A form font names one face; a character that face lacks (typed into a field,
// or in an imported value) is still drawn, with another installed font.
TEST(FormFonts, ACharacterTheFaceLacksIsDrawnWithAnotherFont) {
  if (QFontDatabase::families(QFontDatabase::Korean).isEmpty()) GTEST_SKIP() << "no font with Hangul installed";
  const char32_t hangul = U'\uD55C';
  for (const QString& name : {QStringLiteral("宋体"), QStringLiteral("黑体")}) {
    for (int pixels : {12, 19}) {
      SCOPED_TRACE(name.toStdString() + " " + std::to_string(pixels));
      const QFont font = formFont(name, pixels);
      // QRawFont stands for a single physical face, so this asks whether the face itself has the
      // character. If so, there is no substitution to test at this size.
      if (QRawFont::fromFont(font).supportsCharacter(hangul)) continue;  // the face has it itself
      EXPECT_TRUE(QFontMetrics(font).inFontUcs4(hangul));
    }
  }
}

namespace {

// The grey levels a text leaves when drawn black on white: none but the two
// ends when it is drawn from one-bit bitmaps, many when antialiased.
int greyLevels(const QFont& font, const QString& text) {
  QImage image(200, 40, QImage::Format_RGB32);
  // White ground and black text leave only shades between the two, so a shade other than 0 and 255
  // can come from antialiasing alone.
  image.fill(Qt::white);
  {
    // The block ends the painter before the pixels are read.
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
  }
  QSet<int> levels;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) levels.insert(qGray(image.pixel(x, y)));
  // Without the two ends, text drawn from one-bit bitmaps gives a count of exactly 0.
  levels.remove(0);
  levels.remove(255);
  return int(levels.size());
}

bool drawnWithUming(const QFont& font) {
  return QFontInfo(font).family().startsWith(QStringLiteral("AR PL UMing"));
}

}  // namespace

// 宋体's small sizes are drawn from its face's own bitmaps for them where the
// face has them (AR PL UMing: 11 to 16 pixels), as Windows draws them; a face
// without them (黑体's WenQuanYi Zen Hei), and larger text, stay antialiased.
TEST(FormFonts, SmallTextIsDrawnFromTheFacesOwnBitmaps) {
  const QString text = QStringLiteral("受理编号Ondrevel电子填报系统");
  // The bitmap sizes belong to this one face, so with another face behind 宋体 the expectations
  // below do not apply.
  if (!drawnWithUming(formFont(QStringLiteral("宋体"), 12))) GTEST_SKIP() << "AR PL UMing is not installed";
  for (const auto& [pixels, bold] : {std::pair{12, false}, {12, true}, {16, false}}) {
    SCOPED_TRACE(std::to_string(pixels) + (bold ? " bold" : ""));
    const QFont font = formFont(QStringLiteral("宋体"), pixels, bold);
    EXPECT_TRUE(font.styleStrategy() & QFont::NoAntialias);
    EXPECT_EQ(greyLevels(font, text), 0);
  }
  for (int pixels : {19, 21}) {
    SCOPED_TRACE(pixels);
    const QFont font = formFont(QStringLiteral("宋体"), pixels);
    EXPECT_FALSE(font.styleStrategy() & QFont::NoAntialias);
    // More than ten shades is far from the 0 of bitmap text, and leaves room for differences
    // between font renderers.
    EXPECT_GT(greyLevels(font, text), 10);
  }
  const QFont hei = formFont(QStringLiteral("黑体"), 12);
  if (QFontInfo(hei).family().startsWith(QStringLiteral("WenQuanYi Zen Hei"))) {
    EXPECT_FALSE(hei.styleStrategy() & QFont::NoAntialias);
    EXPECT_GT(greyLevels(hei, text), 10);
  }
}

// The windows are drawn in Qt's Windows style, the classic Windows controls
// (no style was named in QT_STYLE_OVERRIDE for the tests).
TEST_F(MainWindowTest, TheWindowIsDrawnInTheWindowsStyle) {
  // This variable would override the program's choice of style, so its absence is a condition of
  // the two checks that follow.
  ASSERT_TRUE(qEnvironmentVariableIsEmpty("QT_STYLE_OVERRIDE"));
  EXPECT_EQ(window->style()->name(), QStringLiteral("windows"));
  EXPECT_EQ(QApplication::style()->name(), QStringLiteral("windows"));
}

// A caption of its own size inside a window of dialog-size text is drawn as its
// size is: it does not take the window's bitmaps.
TEST_F(MainWindowTest, CaptionsInsideTheWindowKeepTheirOwnDrawing) {
  if (!drawnWithUming(window->font())) GTEST_SKIP() << "AR PL UMing is not installed";
  EXPECT_TRUE(window->font().styleStrategy() & QFont::NoAntialias);
  EXPECT_TRUE(window->btnSave->font().styleStrategy() & QFont::NoAntialias);
  const struct {
    const char* label;
    bool bitmaps;
  } cases[] = {{"lblEntrustFR", false}, {"lblTitle", false}, {"lblDrugName", true}};
  for (const auto& c : cases) {
    auto* label = window->findChild<QLabel*>(QLatin1String(c.label));
    ASSERT_NE(label, nullptr) << c.label;
    EXPECT_EQ(bool(label->font().styleStrategy() & QFont::NoAntialias), c.bitmaps) << c.label;
  }
  EXPECT_FALSE(window->fieldControl(FieldId::EntName)->font().styleStrategy() & QFont::NoAntialias);
}

// Integer division drops the remainder towards zero on both sides: 893 - 792 = 101 gives 50, and
// -101 gives -50. Rounding down would give -51, and the controls would drift left by a pixel with
// each widening and narrowing.
TEST(FunctionResizeTools, ShiftIsHalfTheChangeWithTheRemainderDropped) {
  const struct {
    int width, reference, shift;
  } cases[] = {{893, 792, 50}, {792, 893, -50}, {800, 800, 0}, {801, 800, 0},
               {799, 800, 0},  {802, 800, 1},   {798, 800, -1}};
  for (const auto& c : cases) EXPECT_EQ(FunctionResizeTools::shiftFor(c.width, c.reference), c.shift);
}

TEST_F(MainWindowTest, WideningBy101MovesEveryControlOfEveryPage50RightAndNarrowingBack50Left) {
  showWindow();
  ASSERT_NE(window->ResizeTools(), nullptr);
  // ReferenceWidth is the width the present positions belong to. It follows each resize, so the
  // next shift is worked out from the last width and not from the first.
  EXPECT_EQ(window->ResizeTools()->ReferenceWidth, window->ScrollBox[0]->width());
  const auto before = sheetPositions(*window);
  // Keeps the loops below from passing over an empty or nearly empty map.
  ASSERT_GT(before.size(), 100u);
  const QSize size = window->size();

  resizeAndSettle(*window, size + QSize(101, 0));
  for (const auto& [control, at] : before) EXPECT_EQ(control->pos(), at + QPoint(50, 0)) << control->objectName().toStdString();
  EXPECT_EQ(window->ResizeTools()->ReferenceWidth, window->ScrollBox[0]->width());
  for (TScrollBox* box : window->ScrollBox) EXPECT_EQ(box->width(), window->ScrollBox[0]->width());

  resizeAndSettle(*window, size);
  for (const auto& [control, at] : before) EXPECT_EQ(control->pos(), at) << control->objectName().toStdString();

  // Heights and vertical places never change; the scroll extents stay.
  resizeAndSettle(*window, size + QSize(0, 120));
  for (const auto& [control, at] : before) EXPECT_EQ(control->pos(), at);
  EXPECT_EQ(window->ScrollBox[2]->sheet()->minimumSize(), QSize(724, 1200));
}

TEST_F(MainWindowTest, ANarrowWindowKeepsEveryPageReachableAndWideningBringsItBack) {
  showWindow();
  const auto before = sheetPositions(*window);
  const QSize size = window->size();
  // Narrower than the application and review pages: re-centring alone would push
  // their first column out of the sheet's left edge.
  resizeAndSettle(*window, QSize(640, 480));
  // resizeAndSettle() does not fail by itself, and a larger minimum size of the window would make
  // the rest of this test meaningless.
  ASSERT_EQ(window->width(), 640);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i + 1);
    window->sptabRegister->setCurrentIndex(i);
    settle();
    TScrollBox* box = window->ScrollBox[i];
    QWidget* sheet = box->sheet();
    int left = INT_MAX;
    for (QObject* child : sheet->children()) {
      auto* control = qobject_cast<QWidget*>(child);
      if (!control) continue;
      // The smallest x on the page is its first column, which has to stop at the margin even where
      // centring alone would put it further left.
      left = std::min(left, control->x());
      EXPECT_GE(control->x(), 0) << control->objectName().toStdString();
      EXPECT_LE(control->geometry().right(), sheet->width()) << control->objectName().toStdString();
    }
    EXPECT_GE(left, FunctionResizeTools::kLeftMargin);
    // What the box does not show is reached with its scroll bar.
    if (sheet->width() > box->viewport()->width()) {
      // The scroll range must equal the hidden width exactly: less would leave the right edge out
      // of reach, more would scroll into empty space.
      EXPECT_EQ(box->horizontalScrollBar()->maximum(), sheet->width() - box->viewport()->width());
      EXPECT_TRUE(box->horizontalScrollBar()->isVisible());
    }
  }
  // The application page's first column stays at the margin while the window
  // narrows further, and comes back as the window widens.
  const int atMargin = window->fieldControl(FieldId::EntrustEntName)->x();
  resizeAndSettle(*window, QSize(600, 480));
  // Going from 640 to 600 would move the column another 20 to the left if the margin did not hold
  // it.
  EXPECT_EQ(window->fieldControl(FieldId::EntrustEntName)->x(), atMargin);

  resizeAndSettle(*window, size);
  // The part of the shift held back at the margin must not be lost: adding the plain shift to the
  // held position on the way back would leave the controls too far right.
  for (const auto& [control, at] : before) EXPECT_EQ(control->pos(), at) << control->objectName().toStdString();
  // And from there re-centring is as before.
  resizeAndSettle(*window, size + QSize(101, 0));
  for (const auto& [control, at] : before) EXPECT_EQ(control->pos(), at + QPoint(50, 0));
}

TEST_F(MainWindowTest, ButtonsKeepTheirDistanceFromTheirOwnEdge) {
  showWindow();
  std::map<QPushButton*, int> fromLeft, fromRight;
  const QList<QPushButton*> left = {window->btnLoad, window->btnSave, window->btnExport};
  const QList<QPushButton*> right = {window->btnSearch, window->btnPrint, window->btnClear, window->btnClose};
  for (auto* b : left) fromLeft[b] = b->x();
  // Measured from the window's right edge to the button's left edge; the buttons keep their width,
  // so this distance stays the same when they follow that edge.
  for (auto* b : right) fromRight[b] = window->width() - b->x();
  resizeAndSettle(*window, window->size() + QSize(150, 0));
  for (auto* b : left) EXPECT_EQ(b->x(), fromLeft[b]);
  for (auto* b : right) EXPECT_EQ(window->width() - b->x(), fromRight[b]);
  // The two groups must not meet in the middle of the panel.
  EXPECT_LT(window->btnExport->geometry().right(), window->btnSearch->x());
}

// ---- Closing --------------------------------------------------------------------------

TEST_F(MainWindowTest, ExitQuestionNoKeepsEverythingYesCloses) {
  showWindow();
  typeText(window->edit(FieldId::DrugName), QStringLiteral("维生素C"));
  const ApplicationRecord typed = window->readRecord();

  struct Way {
    const char* what;
    std::function<void()> ask;
  };
  const Way ways[] = {
      {"close box", [&] { window->close(); }},
      {"Exit button", [&] { QTest::mouseClick(window->btnClose, Qt::LeftButton); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    messages.clear();
    // Refilled for each way of closing, with one answer for the one question expected.
    messages.answers = {MessageAnswer::No};
    way.ask();
    // The Exit button must lead to the same single question as the close box; asking in the click
    // and again on closing would make two.
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("是否退出该系统？"));
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("询问"));
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Question);
    EXPECT_EQ(messages.shown[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(messages.shown[0].owner, window.get());
    // Answering No has to stop the closing itself, so the window stays visible with its typing,
    // and the next way can be tried on the same window.
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->readRecord(), typed);
  }

  messages.clear();
  messages.answers = {MessageAnswer::Yes};
  QTest::mouseClick(window->btnClose, Qt::LeftButton);
  EXPECT_EQ(messages.shown.size(), 1u);
  EXPECT_FALSE(window->isVisible());
}

// ---- Search ---------------------------------------------------------------------------

namespace {

// The person in the search dialog: closes it at once, having chosen a row or not.
class ChoosingSearch : public TfrmSearchReg {
 public:
  ChoosingSearch(Database& database, std::optional<int> choice)
      : TfrmSearchReg(database), m_choice(choice) {}
  // Shows nothing and returns at once, with Selected, SelectedSerialNo and the dialog code
  // agreeing with one another. Without a choice the number is 0.
  int exec() override {
    ++shown;
    Selected = m_choice.has_value();
    SelectedSerialNo = m_choice.value_or(0);
    return Selected ? Accepted : Rejected;
  }
  int shown = 0;

 private:
  std::optional<int> m_choice;
};

}  // namespace

TEST_F(MainWindowTest, CancellingTheSearchLeavesTheFormAsItWas) {
  ChoosingSearch search(dm->Connection(), std::nullopt);
  // A global pointer to an object on this test's stack; it has to be cleared before the object
  // goes out of scope.
  frmSearchReg = &search;
  const ApplicationRecord record = filledRecord();
  window->writeRecord(record);
  // The key is not part of the record, so it is set and checked separately; losing it would make
  // the next Save that of a new application.
  window->edtSerialNo->setText(QStringLiteral("3"));
  window->btnSearch->click();
  frmSearchReg = nullptr;
  // Proves that the button opened the dialog once, so the unchanged form is the result of
  // cancelling and not of a click without effect.
  EXPECT_EQ(search.shown, 1);
  EXPECT_EQ(window->readRecord(), record);
  EXPECT_EQ(window->edtSerialNo->text(), QStringLiteral("3"));
}
