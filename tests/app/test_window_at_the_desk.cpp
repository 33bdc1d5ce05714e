// The main window as a person meets it at the desk: what a field shows when the
// user is elsewhere, where the keyboard is after the file dialog, the keys that
// turn the pages, the count line in a narrow window and to a screen reader, the
// search grid's long values.
//
// It runs offscreen, and (test_window_at_the_desk_x11) on a private X display with
// a window manager (openbox), where the file dialog is a real window that the
// window manager focuses, and the keys that follow it are typed on the X server.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDateEdit>
#include <QFileDialog>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <iostream>

#include "app/FunctionPartyFill.h"
#include "app/Main.h"
#include "app/RuleWidgets.h"
#include "app/FunctionRuleCheck.h"
#include "app/Searchreg.h"
#include "controls/Comboboxex.h"
#include "controls/DistinctElideDelegate.h"
#include "controls/Digiedit.h"
#include "db/PartyLookup.h"
#include "db/RegisterStore.h"
#include "db/SearchResultModel.h"
#include "exchange/ExchangeFile.h"
#include "exchange/ExchangeMessages.h"
#include "platform/Gb.h"
#include "tests/app/MainWindowTest.h"

using namespace ondrevel;
using namespace ondrevel::testing;

namespace {

bool onRealDisplay() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// Keys typed on the X server, as a keyboard types them.
void xdotool(const QStringList& arguments) {
  ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments), 0) << arguments.join(u' ').toStdString();
}

// Lets posted work and input on its way arrive.
void settle(int rounds = 10) {
  for (int i = 0; i < rounds; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(15);
  }
}

bool waitFor(const std::function<bool()>& condition, int ms = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > ms) return false;
    settle(1);
  }
  return true;
}

// The line edit that shows a single-line field's text.
QLineEdit* editPart(QWidget* control) {
  if (auto* box = qobject_cast<QComboBox*>(control)) return box->lineEdit();
  return qobject_cast<QLineEdit*>(control);
}

// What the field looks like now, and what it looks like scrolled to the start of
// its text: the same picture when it shows its start. (A line edit scrolls its
// text to wherever its caret is; the picture is what the person reads.)
struct FieldPictures {
  QImage now, atStart, atEnd;
};
FieldPictures picturesOf(QWidget* control) {
  QLineEdit* edit = editPart(control);
  FieldPictures pictures;
  pictures.now = control->grab().toImage();
  const int caret = edit->cursorPosition();
  const QSignalBlocker quiet(edit);
  edit->setCursorPosition(int(edit->text().size()));
  pictures.atEnd = control->grab().toImage();
  edit->setCursorPosition(0);
  pictures.atStart = control->grab().toImage();
  edit->setCursorPosition(caret);
  return pictures;
}

// Longer than their boxes: what the office misread.
struct LongValue {
  FieldId field;
  const char* value;
};
const LongValue kLongValues[] = {
    {FieldId::EntrustLXRDH, "010-12345678转12345"},
    {FieldId::EntrustAddress, "南京市江宁区科学园格致路123号生物医药谷加速器二期"},
    {FieldId::AcceptLXRSJ, "138-1234-5678（工作日）"},
    {FieldId::DrugGG, "每片含对乙酰氨基酚0.3克与咖啡因0.03克及盐酸伪麻黄碱0.015克（薄膜衣片，每盒12片）"},
    {FieldId::AcceptProvince, "新疆维吾尔自治区伊犁哈萨克自治州"},
    {FieldId::EntName, "南京市江宁区恒远生物医药科技股份有限公司第二制剂厂"},
};

int pageOf(FieldId id) {
  switch (fieldDef(id).page) {
    case FormPage::Cover: return 0;
    case FormPage::Application: return 2;
    case FormPage::Review: return 3;
  }
  return 0;
}

}  // namespace

class DeskTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    messages.clear();
  }

  void expectShowsItsStart(FieldId id, const char* when) {
    SCOPED_TRACE(std::string(fieldDef(id).name) + " after " + when);
    window->sptabRegister->setCurrentIndex(pageOf(id));
    settle(2);
    QWidget* control = window->fieldControl(id);
    ASSERT_FALSE(control->hasFocus());
    const FieldPictures pictures = picturesOf(control);
    ASSERT_NE(pictures.atStart, pictures.atEnd) << "the value is longer than its box";
    EXPECT_EQ(pictures.now, pictures.atStart) << "the field shows another part than the start of its value";
  }

  ApplicationRecord withLongValues() const {
    ApplicationRecord record = sampleRecord();
    for (const LongValue& v : kLongValues) record.setText(v.field, QString::fromUtf8(v.value));
    return record;
  }

  FakeMessages messages;
};

// ---- What a field shows ---------------------------------------------------------

TEST_F(DeskTest, AFieldTheUserIsNotInShowsTheStartOfItsValue) {
  // Typed, then left with Tab.
  for (const LongValue& v : kLongValues) {
    window->sptabRegister->setCurrentIndex(pageOf(v.field));
    QWidget* control = window->fieldControl(v.field);
    control->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitFor([&] { return control->hasFocus(); }));
    editPart(control)->clear();
    typeText(control, QString::fromUtf8(v.value));
    ASSERT_EQ(editPart(control)->text(), QString::fromUtf8(v.value));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    settle(2);
    expectShowsItsStart(v.field, "typing");
  }

  // Loaded from the store.
  RegisterStore store(dm->Connection());
  const SaveOutcome saved = store.saveNew(withLongValues());
  ASSERT_EQ(saved.status, SaveOutcome::Status::Saved);
  window->btnClear->setFocus();
  window->ClearForm();
  window->LoadRegister(saved.serialNo);
  for (const LongValue& v : kLongValues) expectShowsItsStart(v.field, "Load");

  // Imported.
  const QString path = environment->folder() + QStringLiteral("/long.xml");
  ASSERT_TRUE(writeTextFile(path, exchangeFileBytes(withLongValues())));
  window->ClearForm();
  {
    FakeFileChooser files;
    files.answers = {path};
    window->btnLoad->click();
  }
  for (const LongValue& v : kLongValues) {
    if (v.field == FieldId::EntName) continue;  // the Import leaves the keyboard there
    expectShowsItsStart(v.field, "Import");
  }

  // The review page's copy, written while the user types its source.
  window->sptabRegister->setCurrentIndex(2);
  QWidget* drug = window->fieldControl(FieldId::DrugName);
  drug->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(waitFor([&] { return drug->hasFocus(); }));
  window->edit(FieldId::DrugName)->clear();
  typeText(drug, QStringLiteral("复方对乙酰氨基酚伪麻黄碱缓释胶囊与复方右美沙芬口服溶液（日用夜用组合装，每盒两种）"));
  expectShowsItsStart(FieldId::DrugName1, "a copy while its source is typed");
}

// ---- The keyboard after Import ----------------------------------------------------

TEST_F(DeskTest, AfterImportThroughTheFileDialogTheKeyboardIsOnTheFirstField) {
  const QString path = environment->folder() + QStringLiteral("/a.xml");
  ASSERT_TRUE(writeTextFile(path, exchangeFileBytes(sampleRecord())));
  window->sptabRegister->setCurrentIndex(2);
  window->btnLoad->setFocus(Qt::MouseFocusReason);
  bool answered = false;
  // The person in the real dialog: the file's name, then Enter.
  QTimer::singleShot(300, [&] {
    ASSERT_TRUE(waitFor([&] {
      return window->OpenDialog()->isVisible() &&
             (!onRealDisplay() || QApplication::activeWindow() == window->OpenDialog());
    })) << "the file dialog is not up, with the keyboard";
    answered = true;
    if (onRealDisplay()) {
      xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), path});
      xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    } else {
      auto* name = window->OpenDialog()->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(name, nullptr);
      name->setText(path);
      QTest::keyClick(name, Qt::Key_Return);
    }
  });
  // A dialog that never came or never closed must not hold the test.
  QTimer::singleShot(15000, [&] {
    if (window->OpenDialog()->isVisible()) window->OpenDialog()->reject();
  });
  window->btnLoad->click();
  ASSERT_TRUE(answered);
  ASSERT_EQ(window->edit(FieldId::EntName)->text(), sampleRecord().text(FieldId::EntName)) << "imported";

  QWidget* first = window->fieldControl(FieldId::EntName);
  EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == window.get(); }))
      << "the window did not get the keyboard back";
  EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == first; }))
      << "the keyboard is on " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                                                : std::string("nothing"));
  EXPECT_EQ(window->sptabRegister->currentIndex(), 0);

  // The next keys reach the window: Tab goes on, Alt+S asks to save.
  if (onRealDisplay())
    xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50"), QStringLiteral("Tab")});
  else
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == window->fieldControl(FieldId::RegisterDate); }));
  messages.answers = {MessageAnswer::No};
  if (onRealDisplay())
    xdotool({QStringLiteral("key"), QStringLiteral("alt+s")});
  else
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
  EXPECT_TRUE(waitFor([&] { return !messages.shown.empty(); }));
  ASSERT_FALSE(messages.shown.empty());
  EXPECT_TRUE(messages.shown.front().text.startsWith(QStringLiteral("是否保存"))) << messages.shown.front().text.toStdString();
}

// ---- Turning pages by the keyboard --------------------------------------------------

TEST_F(DeskTest, CtrlTabAndCtrlPageDownTurnThePagesFromEveryField) {
  struct Keys {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* x;
    int step;
  };
  const Keys keys[] = {
      {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, "ctrl+Tab", 1},
      {"Ctrl+PageDown", Qt::Key_PageDown, Qt::ControlModifier, "ctrl+Next", 1},
      {"Ctrl+Shift+Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, "ctrl+shift+Tab", -1},
      {"Ctrl+PageUp", Qt::Key_PageUp, Qt::ControlModifier, "ctrl+Prior", -1},
  };
  QTabWidget* pages = window->sptabRegister;
  for (const FieldDef& def : fieldCatalogue()) {
    QWidget* control = window->fieldControl(def.id);
    if (!(control->focusPolicy() & Qt::TabFocus)) continue;  // 受理编号: reached by the mouse only
    for (const Keys& k : keys) {
      SCOPED_TRACE(std::string(k.name) + " in " + def.name);
      pages->setCurrentIndex(pageOf(def.id));
      control->setFocus(Qt::TabFocusReason);
      ASSERT_TRUE(waitFor([&] { return control->isAncestorOf(QApplication::focusWidget()) || control->hasFocus(); }));
      // On the real display a part of the fields, each kind of control.
      const bool real = onRealDisplay() && (def.control_kind != ControlKind::LineEdit || def.id == FieldId::EntName);
      if (real)
        xdotool({QStringLiteral("key"), QString::fromLatin1(k.x)});
      else
        QTest::keyClick(QApplication::focusWidget(), k.key, k.modifiers);
      const int expected = (pageOf(def.id) + k.step + 4) % 4;
      EXPECT_TRUE(waitFor([&] { return pages->currentIndex() == expected; }, 2000))
          << "page " << pages->currentIndex() << " instead of " << expected;
      // The keyboard went with the page, so the next key turns it again.
      QWidget* focus = QApplication::focusWidget();
      EXPECT_TRUE(focus && pages->currentWidget()->isAncestorOf(focus))
          << (focus ? focus->objectName().toStdString() : std::string("nothing"));
    }
  }
  // Round the whole book and back, from the instructions page too.
  pages->setCurrentIndex(0);
  window->fieldControl(FieldId::EntName)->setFocus(Qt::TabFocusReason);
  for (int i = 1; i <= 8; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(pages->currentIndex(), i % 4);
  }
}

// ---- The count line ------------------------------------------------------------------

TEST_F(DeskTest, TheCountLineSaysItsTextWholeInANarrowWindowAndToAScreenReader) {
  window->edit(FieldId::DrugName)->setText(QStringLiteral("甘草片"));  // the user typed: points show
  TRuleStatus* status = window->RuleCheck()->statusLine();
  const int open = int(window->RuleCheck()->points().size());
  ASSERT_GT(open, 9) << "a two-digit count";
  const QString whole = kRuleStatusOpenText.arg(open);

  const QSize smallest = window->minimumSizeHint().expandedTo(window->minimumSize());
  for (const int width : {792, 700, 640, 600, smallest.width()}) {
    SCOPED_TRACE(width);
    window->resize(width, 567);
    EXPECT_TRUE(waitFor([&] { return window->width() == std::max(width, smallest.width()); }, 3000)) << window->width();
    settle(3);
    ASSERT_TRUE(status->isVisible());
    EXPECT_GT(status->width(), 0) << "the line is gone";
    const QString shown = status->text();
    // The same in fewer words where the room is short, never a cut character.
    const QStringList sayings = {whole, QStringLiteral("%1项需要补充或核对").arg(open),
                                 QStringLiteral("%1项待核对").arg(open), QStringLiteral("%1项").arg(open)};
    EXPECT_TRUE(sayings.contains(shown)) << shown.toStdString();
    EXPECT_LE(status->fontMetrics().horizontalAdvance(shown), status->contentsRect().width()) << shown.toStdString();
    if (width >= 792) {
      EXPECT_EQ(shown, whole);
    }
    // Nothing of the buttons is covered.
    EXPECT_LE(status->geometry().right(), window->btnSearch->geometry().left());
    EXPECT_GE(status->geometry().left(), window->btnExport->geometry().right());

    // A screen reader hears what it is and its whole text, whatever is shown.
    QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(status);
    ASSERT_NE(heard, nullptr);
    EXPECT_EQ(heard->text(QAccessible::Name), QStringLiteral("核对结果"));
    EXPECT_EQ(heard->text(QAccessible::Description), whole);
    ASSERT_NE(heard->textInterface(), nullptr);
    EXPECT_EQ(heard->textInterface()->text(0, heard->textInterface()->characterCount()), whole);
    EXPECT_TRUE(status->toolTip().startsWith(whole));
  }
}

// ---- The search grid -------------------------------------------------------------------

TEST_F(DeskTest, TheSearchGridShowsWhatTellsLongValuesApartAndTheWholeValueAsATooltip) {
  RegisterStore store(dm->Connection());
  for (int i = 1; i <= 8; ++i) {
    ApplicationRecord record = sampleRecord();
    record.setText(FieldId::SerialNumber, QStringLiteral("苏WT06%1").arg(i, 4, 10, QLatin1Char('0')));
    record.setText(FieldId::EntrustType, i % 2 ? kEntrustTypeContract : kEntrustTypeExtension);
    ASSERT_EQ(store.saveNew(record).status, SaveOutcome::Status::Saved);
  }
  TfrmSearchReg search(dm->Connection(), window.get());
  search.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&search));
  settle(3);
  QTableView* grid = search.DBGrid;
  ASSERT_EQ(search.Query->rowCount(), 8);
  auto* cells = qobject_cast<TDistinctElideDelegate*>(grid->itemDelegate());
  ASSERT_NE(cells, nullptr);
  // The columns keep their widths.
  EXPECT_EQ(grid->columnWidth(int(SearchColumn::SerialNumber)), 58);
  EXPECT_EQ(grid->columnWidth(int(SearchColumn::EntrustType)), 100);

  QStringList numbers, kinds;
  for (int row = 0; row < 8; ++row) {
    const QModelIndex number = search.Query->index(row, int(SearchColumn::SerialNumber));
    const QModelIndex kind = search.Query->index(row, int(SearchColumn::EntrustType));
    numbers << cells->shownText(number);
    kinds << cells->shownText(kind);
    const QFontMetrics metrics(grid->font());
    EXPECT_LE(metrics.horizontalAdvance(numbers.last()), grid->columnWidth(int(SearchColumn::SerialNumber)));
    EXPECT_LE(metrics.horizontalAdvance(kinds.last()), grid->columnWidth(int(SearchColumn::EntrustType)));
    // The kind that is an extension says so.
    EXPECT_EQ(kinds.last().contains(QStringLiteral("延期")), row % 2 == 1) << kinds.last().toStdString();
    EXPECT_TRUE(numbers.last().endsWith(QString::number(row + 1))) << numbers.last().toStdString();
  }
  EXPECT_EQ(QSet<QString>(numbers.begin(), numbers.end()).size(), 8) << numbers.join(u' ').toStdString();

  // A cut cell shows its whole value when the mouse rests on it.
  const QModelIndex cut = search.Query->index(1, int(SearchColumn::EntrustType));
  ASSERT_NE(cells->shownText(cut), kEntrustTypeExtension) << "the value does not need cutting here";
  const QRect cell = grid->visualRect(cut);
  QHelpEvent help(QEvent::ToolTip, cell.center(), grid->viewport()->mapToGlobal(cell.center()));
  QApplication::sendEvent(grid->viewport(), &help);
  EXPECT_TRUE(waitFor([] { return QToolTip::isVisible(); }, 2000));
  EXPECT_EQ(QToolTip::text(), kEntrustTypeExtension);
  QToolTip::hideText();
  search.hide();
}


// ---- The parties filled in from earlier applications ---------------------------------

namespace {

// An enterprise's earlier application, as it was typed then.
ApplicationRecord earlierApplication() {
  ApplicationRecord r = ApplicationRecord::empty(ProgramEnvironment::today());
  const struct {
    FieldId id;
    const char* value;
  } values[] = {
      {FieldId::EntName, "上海华康制药有限公司"},
      {FieldId::EntrustEntName, "上海华康制药有限公司"},
      {FieldId::EntrustProvince, "上海市"},
      {FieldId::EntrustAddress, "上海市浦东新区张江路1088号"},
      {FieldId::EntrustZip, "201203"},
      {FieldId::EntrustFR, "王建国"},
      {FieldId::EntrustFRZY, "制药工程"},
      {FieldId::EntrustZLFZR, "李秀英"},
      {FieldId::EntrustZLFZRZY, "药物分析"},
      {FieldId::EntrustLXR, "张明"},
      {FieldId::EntrustLXRDH, "021-58881234"},
      {FieldId::EntrustLXRFax, "021-58881235"},
      {FieldId::EntrustLXRSJ, "13800138000"},
      {FieldId::EntrustXKZH, "沪20160001"},
      {FieldId::EntrustXKZFW, "片剂，硬胶囊剂，颗粒剂\r\n原料药（阿莫西林）"},
      {FieldId::DrugName, "阿莫西林胶囊"},
      {FieldId::AcceptEntName, "江苏恒泰药业股份有限公司"},
      {FieldId::AcceptProvince, "江苏省"},
      {FieldId::AcceptAddress, "江苏省苏州市工业园区星湖街218号"},
      {FieldId::AcceptZip, "215123"},
      {FieldId::AcceptFR, "陈志强"},
      {FieldId::AcceptFRZY, "化学工程与工艺"},
      {FieldId::AcceptZLFZR, "刘芳"},
      {FieldId::AcceptZLFZRZY, "药剂学"},
      {FieldId::AcceptSCFZR, "赵磊"},
      {FieldId::AcceptSCFZRZY, "生物医学工程"},
      {FieldId::AcceptLXR, "周婷"},
      {FieldId::AcceptLXRDH, "0512-62881234"},
      {FieldId::AcceptLXRFax, "0512-62881235"},
      {FieldId::AcceptLXRSJ, "13912345678"},
      {FieldId::AcceptXKZH, "苏20160088"},
      {FieldId::AcceptGMPH, "JS20190123"},
      {FieldId::AcceptXKZFW, "片剂，硬胶囊剂，小容量注射剂"},
      {FieldId::AcceptGMPFW, "硬胶囊剂，片剂"},
  };
  for (const auto& v : values) r.setText(v.id, QString::fromUtf8(v.value));
  return r;
}

// The fields of both parties, the cover's applicant with them.
QList<FieldId> partyFields() {
  QList<FieldId> fields{FieldId::EntName};
  for (const Party party : {Party::Entrusting, Party::Entrusted}) {
    fields << partyNameField(party);
    for (const FieldId id : partyDetailFields(party)) fields << id;
  }
  return fields;
}

}  // namespace

class PartyFillTest : public DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    RegisterStore store(dm->Connection());
    // An older application of another enterprise that begins the same, and the earlier one.
    ApplicationRecord other = earlierApplication();
    other.setText(FieldId::EntrustEntName, QStringLiteral("上海华联药业有限公司"));
    other.setText(FieldId::AcceptEntName, QStringLiteral("江苏恒远制药有限公司"));
    ASSERT_EQ(store.saveNew(other).status, SaveOutcome::Status::Saved);
    const SaveOutcome saved = store.saveNew(earlierApplication());
    ASSERT_EQ(saved.status, SaveOutcome::Status::Saved);
    earlierKey = saved.serialNo;
    window->ClearForm();
    window->sptabRegister->setCurrentIndex(2);
  }

  // The person at the keyboard, counted: each typed character, each key, and
  // each move to a field (a Tab or a click) is one.
  struct Keyboard {
    int keys = 0;
    void moveTo(QWidget* control) {
      // A click elsewhere or the Tab closes a list of names that is open.
      if (QWidget* list = QApplication::activePopupWidget()) list->close();
      control->setFocus(Qt::TabFocusReason);
      waitFor([&] { return control->hasFocus(); });
      ++keys;
    }
    // A line break of a memo is the Enter key.
    void type(const QString& text) {
      const QStringList lines = text.split(u'\n');
      for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        typeText(QApplication::focusWidget(), lines[i]);
      }
      settle(1);
      keys += int(text.size());
    }
    // A key on the list of names or the window, typed on the X server on a real display.
    void press(const char* xName, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               QWidget* to = nullptr) {
      if (onRealDisplay()) {
        xdotool({QStringLiteral("key"), QString::fromLatin1(xName)});
      } else {
        QWidget* target = to ? to : QApplication::focusWidget();
        QTest::keyClick(target, key, modifiers);
      }
      settle(3);
      ++keys;
    }
  };

  QCompleter* names(FieldId field) const { return window->PartyFill()->completer(field); }

  // Types the start of a party's name, chooses the name from the list and says yes.
  void chooseParty(Keyboard& keyboard, FieldId field, const QString& start, const QString& name) {
    keyboard.moveTo(window->fieldControl(field));
    keyboard.type(start);
    QAbstractItemView* list = names(field)->popup();
    ASSERT_TRUE(waitFor([&] { return list->isVisible(); })) << "no names offered";
    QStringList offered;
    for (int row = 0; row < list->model()->rowCount(); ++row) offered << list->model()->index(row, 0).data().toString();
    ASSERT_TRUE(offered.contains(name)) << offered.join(u'|').toStdString();
    ASSERT_EQ(offered.indexOf(name), 0) << offered.join(u'|').toStdString();
    const size_t asked = messages.shown.size();
    keyboard.press("Down", Qt::Key_Down, Qt::NoModifier, list);
    keyboard.press("Return", Qt::Key_Return, Qt::NoModifier, list);
    ASSERT_TRUE(waitFor([&] { return messages.shown.size() > asked; })) << "the fill was not offered";
    ++keyboard.keys;  // the question's Enter, which the stand-in answers Yes
    settle(3);
  }

  ApplicationRecord partiesNow() const {
    const ApplicationRecord now = window->readRecord();
    ApplicationRecord parties;
    for (const FieldId id : partyFields()) parties.setText(id, now.text(id));
    return parties;
  }

  int earlierKey = 0;
};

TEST_F(PartyFillTest, TypeChooseConfirmAndUndoOnTheKeyboard) {
  const ApplicationRecord earlier = earlierApplication();
  Keyboard keyboard;
  // What the user typed first stays.
  keyboard.moveTo(window->fieldControl(FieldId::EntrustLXR));
  keyboard.type(QStringLiteral("孙丽"));
  chooseParty(keyboard, FieldId::EntrustEntName, QStringLiteral("上海华康"), earlier.text(FieldId::EntrustEntName));

  const MessageRequest& question = messages.shown.back();
  EXPECT_EQ(question.title, QStringLiteral("询问"));
  EXPECT_EQ(question.buttons, MessageButtons::YesNo);
  EXPECT_EQ(question.owner, window.get());
  EXPECT_TRUE(question.text.contains(earlier.text(FieldId::EntrustEntName)));
  EXPECT_TRUE(question.text.contains(QStringLiteral("唯一编号%1").arg(earlierKey))) << question.text.toStdString();
  // Twelve details and the cover's applicant; the contact the user typed is not counted.
  EXPECT_TRUE(question.text.contains(QStringLiteral("委托方的其余13项"))) << question.text.toStdString();

  const ApplicationRecord now = window->readRecord();
  for (const FieldId id : partyDetailFields(Party::Entrusting)) {
    if (id == FieldId::EntrustLXR) continue;
    EXPECT_EQ(now.text(id), earlier.text(id)) << fieldDef(id).name;
  }
  EXPECT_EQ(now.text(FieldId::EntrustLXR), QStringLiteral("孙丽")) << "what the user typed is not overwritten";
  EXPECT_EQ(now.text(FieldId::EntName), earlier.text(FieldId::EntName)) << "the cover's applicant";
  EXPECT_EQ(now.text(FieldId::EntName1), earlier.text(FieldId::EntrustEntName)) << "the review page's copy";
  EXPECT_TRUE(now.text(FieldId::AcceptEntName).isEmpty()) << "the other party is not touched";
  EXPECT_TRUE(now.text(FieldId::DrugName).isEmpty());
  EXPECT_TRUE(window->edtSerialNo->text().isEmpty()) << "still a new application";

  // Ctrl+Z takes the fill out again; the name chosen and what was typed stay.
  keyboard.press("ctrl+z", Qt::Key_Z, Qt::ControlModifier);
  const ApplicationRecord undone = window->readRecord();
  for (const FieldId id : partyDetailFields(Party::Entrusting)) {
    if (id == FieldId::EntrustLXR) continue;
    EXPECT_TRUE(undone.text(id).isEmpty()) << fieldDef(id).name << " = " << undone.text(id).toStdString();
  }
  EXPECT_TRUE(undone.text(FieldId::EntName).isEmpty());
  EXPECT_EQ(undone.text(FieldId::EntrustLXR), QStringLiteral("孙丽"));
  EXPECT_EQ(undone.text(FieldId::EntrustEntName), earlier.text(FieldId::EntrustEntName));

  // No to the question: nothing filled. Yes, then a change: Ctrl+Z is the field's own again.
  window->edit(FieldId::EntrustEntName)->clear();
  messages.answers = {MessageAnswer::No};
  chooseParty(keyboard, FieldId::EntrustEntName, QStringLiteral("上海华康"), earlier.text(FieldId::EntrustEntName));
  EXPECT_TRUE(window->readRecord().text(FieldId::EntrustAddress).isEmpty());
  window->edit(FieldId::EntrustEntName)->clear();
  chooseParty(keyboard, FieldId::EntrustEntName, QStringLiteral("上海华康"), earlier.text(FieldId::EntrustEntName));
  ASSERT_EQ(window->readRecord().text(FieldId::EntrustAddress), earlier.text(FieldId::EntrustAddress));
  keyboard.moveTo(window->fieldControl(FieldId::EntrustZip));
  keyboard.type(QStringLiteral("9"));
  keyboard.press("ctrl+z", Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(window->readRecord().text(FieldId::EntrustZip), earlier.text(FieldId::EntrustZip)) << "the zip's own undo";
  EXPECT_EQ(window->readRecord().text(FieldId::EntrustAddress), earlier.text(FieldId::EntrustAddress));

  // 清除界面 takes everything out, the fill with it.
  window->btnClear->click();
  EXPECT_EQ(window->readRecord(), ApplicationRecord::empty(ProgramEnvironment::today()));
}

// A second application for the same two enterprises: every field of both parties
// typed again, or the names' starts typed and chosen. The keys are counted.
TEST_F(PartyFillTest, ASecondApplicationForTheSameTwoEnterprisesTakesAFewKeys) {
  const ApplicationRecord earlier = earlierApplication();
  ApplicationRecord expected;
  for (const FieldId id : partyFields()) expected.setText(id, earlier.text(id));

  // Before: each field reached and typed.
  Keyboard typing;
  for (const FieldId id : partyFields()) {
    window->sptabRegister->setCurrentIndex(fieldDef(id).page == FormPage::Cover ? 0 : 2);
    typing.moveTo(window->fieldControl(id));
    // Nothing chosen from a list while typing: the list goes with the next move.
    typing.type(fromCrLf(earlier.text(id)));
  }
  settle(3);
  for (const FieldId id : partyFields())
    EXPECT_EQ(window->readRecord().text(id), earlier.text(id)) << fieldDef(id).name;
  EXPECT_TRUE(messages.shown.empty()) << "typing a name offered no fill";

  // After: the two names chosen, the rest filled.
  window->ClearForm();
  window->sptabRegister->setCurrentIndex(2);
  Keyboard choosing;
  chooseParty(choosing, FieldId::EntrustEntName, QStringLiteral("上海华康"), earlier.text(FieldId::EntrustEntName));
  chooseParty(choosing, FieldId::AcceptEntName, QStringLiteral("江苏恒泰"), earlier.text(FieldId::AcceptEntName));
  EXPECT_EQ(partiesNow(), expected);

  std::cout << "keys to fill both parties of a second application: " << typing.keys << " typed, " << choosing.keys
            << " with the parties filled in\n";
  RecordProperty("keys_typed", typing.keys);
  RecordProperty("keys_filled", choosing.keys);
  EXPECT_LE(choosing.keys * 10, typing.keys);
}

// ---- The reason of a refused import, in a real box ----------------------------------

// The standard error box of a date the window cannot read: above the window, with
// the keyboard, naming the field and the value; Enter closes it and the window
// has the keyboard again.
class RealBoxTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
};

TEST_F(RealBoxTest, TheWindowsImportNamesTheDateItCannotReadInTheStandardErrorBox) {
  const QString path = environment->folder() + QStringLiteral("/date.xml");
  QByteArray bytes = exchangeFileBytes(sampleRecord());
  bytes.replace(toGb(QStringLiteral("<IdeaDate1><![CDATA[2004年04月02日]]>")),
                toGb(QStringLiteral("<IdeaDate1><![CDATA[2023-02-30]]>")));
  ASSERT_TRUE(writeTextFile(path, bytes));
  window->btnLoad->setFocus(Qt::MouseFocusReason);
  FakeFileChooser files;
  files.answers = {path};
  QString text, title;
  bool onTop = false;
  QTimer::singleShot(200, [&] {
    QMessageBox* box = nullptr;
    waitFor([&] {
      box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      return box && box->isVisible() && (!onRealDisplay() || QApplication::activeWindow() == box);
    });
    if (!box) return;
    text = box->text();
    title = box->windowTitle();
    onTop = QApplication::activeWindow() == box;
    if (onRealDisplay())
      xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    else
      QTest::keyClick(box, Qt::Key_Return);
  });
  QTimer::singleShot(10000, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->reject();
  });
  window->btnLoad->click();
  EXPECT_EQ(title, applicationTitle());
  EXPECT_TRUE(text.contains(QStringLiteral("IdeaDate1"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("2023-02-30"))) << text.toStdString();
  EXPECT_FALSE(text.contains(kImportFailedText));
  if (onRealDisplay()) {
    EXPECT_TRUE(onTop) << "the box does not have the keyboard";
  }
  EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == window.get(); }));
  EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == window->btnLoad; }));
}

// The whole road at the keyboard with the real question: the start of the name
// typed, Down and Enter on the list, Enter on the question, Ctrl+Z.
TEST_F(RealBoxTest, ThePartyFillsWithOneKeyOnTheRealQuestionAndCtrlZTakesItOut) {
  RegisterStore store(dm->Connection());
  ASSERT_EQ(store.saveNew(earlierApplication()).status, SaveOutcome::Status::Saved);
  window->ClearForm();
  window->sptabRegister->setCurrentIndex(2);
  TDigiEdit* name = window->edit(FieldId::AcceptEntName);
  name->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(waitFor([&] { return name->hasFocus(); }));
  typeText(name, QStringLiteral("江苏"));
  QAbstractItemView* list = window->PartyFill()->completer(FieldId::AcceptEntName)->popup();
  ASSERT_TRUE(waitFor([&] { return list->isVisible(); }));
  const auto key = [&](const char* x, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    if (onRealDisplay())
      xdotool({QStringLiteral("key"), QString::fromLatin1(x)});
    else if (QWidget* target = QApplication::activePopupWidget()     ? QApplication::activePopupWidget()
                               : QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                                   : QApplication::focusWidget())
      QTest::keyClick(target, k, modifiers);
    else
      ADD_FAILURE() << "the keyboard is nowhere";
  };
  key("Down", Qt::Key_Down);
  settle(3);
  // The question: above the window, with the keyboard; Enter is yes. (It waits
  // for its answer in a loop of its own, where this timer answers it.)
  QString question, title;
  bool withKeyboard = false;
  QTimer answer;
  answer.setInterval(50);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || (onRealDisplay() && QApplication::activeWindow() != box)) return;
    answer.stop();
    question = box->text();
    title = box->windowTitle();
    withKeyboard = QApplication::activeWindow() == box;
    if (onRealDisplay())
      xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    else
      QTest::keyClick(box, Qt::Key_Return);
  });
  answer.start();
  key("Return", Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return !question.isEmpty() && !QApplication::activeModalWidget(); }, 10000))
      << "no question, or not with the keyboard";
  answer.stop();
  EXPECT_EQ(title, QStringLiteral("询问"));
  EXPECT_TRUE(question.contains(QStringLiteral("受托方的其余17项"))) << question.toStdString();
  if (onRealDisplay()) {
    EXPECT_TRUE(withKeyboard);
  }
  const ApplicationRecord earlier = earlierApplication();
  EXPECT_TRUE(waitFor([&] { return window->readRecord().text(FieldId::AcceptGMPFW) == earlier.text(FieldId::AcceptGMPFW); }));
  for (const FieldId id : partyDetailFields(Party::Entrusted))
    EXPECT_EQ(window->readRecord().text(id), earlier.text(id)) << fieldDef(id).name;
  EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == name; })) << "the keyboard is not back in the name";

  key("ctrl+z", Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(waitFor([&] { return window->readRecord().text(FieldId::AcceptGMPFW).isEmpty(); }));
  for (const FieldId id : partyDetailFields(Party::Entrusted))
    EXPECT_TRUE(window->readRecord().text(id).isEmpty()) << fieldDef(id).name;
  EXPECT_EQ(name->text(), earlier.text(FieldId::AcceptEntName));
}
