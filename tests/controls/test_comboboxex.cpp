// The completing combo box driven by typing into the focused box.
#include <QLineEdit>

#include "ControlTestKit.h"
#include "controls/Comboboxex.h"

using namespace controls_test;

namespace {

// The change handler captures this, so a Box must stay where it was built; copying or moving it
// would leave the handler writing into the old object.
struct Box {
  explicit Box(const QStringList& items) {
    box = window.add(new TComboBoxEx);
    box->addItems(items);
    // Filling an empty QComboBox selects its first item, so index and text are both cleared before
    // the handler is connected and typing starts from nothing.
    box->setCurrentIndex(-1);
    box->setEditText(QString());
    // The window's change handler: what it sees, and what the box shows meanwhile.
    QObject::connect(box, &TComboBoxEx::userChanged, [this](const QString& text) {
      seen << text;
      shownWhileHandled << box->currentText();
    });
    window.show();
    box->setFocus();
    settle();
  }
  QString text() const { return box->currentText(); }
  // A completion stays selected in the edit part, so the selection is exactly what was added: BC
  // after typing A with the item ABC.
  QString completed() const { return box->lineEdit()->selectedText(); }

  TestWindow window;
  TComboBoxEx* box = nullptr;
  QStringList seen;
  QStringList shownWhileHandled;
};

}  // namespace

struct CompletionCase {
  QStringList items;
  const char16_t* keys;  // see press()
  const char16_t* text;
  const char16_t* selected;
  QStringList seen;  // what the window's handler was told, in order
  const char* why;
};

class ComboCompletion : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(ComboCompletion, TypingCompletesFromTheFirstMatchingItem) {
  const CompletionCase& c = GetParam();
  Box b(c.items);
  press(QString::fromUtf16(c.keys));
  settle();
  EXPECT_EQ(b.text(), QString::fromUtf16(c.text)) << c.why;
  EXPECT_EQ(b.completed(), QString::fromUtf16(c.selected)) << c.why;
  EXPECT_EQ(b.seen, c.seen) << c.why;
  EXPECT_EQ(b.shownWhileHandled, c.seen) << c.why << ": the handler runs before the completion";
}

// Each key replaces the selected completion, which explains the texts reported. With the item ABC,
// the key a turns into ABC with BC selected; b overwrites BC, so the handler hears Ab, not ab.
// Backspace after A only removes BC, so A is reported a second time.
INSTANTIATE_TEST_SUITE_P(
    Rules, ComboCompletion,
    ::testing::Values(
        CompletionCase{{"ABC", "ABD"}, u"A", u"ABC", u"BC", {"A"}, "first item that begins with A"},
        CompletionCase{{"ABC"}, u"ab", u"ABC", u"C", {"a", "Ab"}, "the item's letter case wins"},
        CompletionCase{{"XYZ", "ABD", "ABC"}, u"abc", u"ABC", u"", {"a", "Ab", "ABc"},
                       "each key completes anew"},
        CompletionCase{{"北京市", "北京", "天津"}, u"北", u"北京市", u"京市", {"北"},
                       "Chinese items complete the same way"},
        CompletionCase{{"天津", "北京"}, u"北京", u"北京", u"", {"北", "北京"}, "a whole item"},
        CompletionCase{{"ABC"}, u"Z", u"Z", u"", {"Z"}, "no item begins with Z"},
        CompletionCase{{"ABC"}, u"A\b", u"A", u"", {"A", "A"},
                       "Backspace removes the completion and does not complete again"},
        CompletionCase{{"ABC"}, u"A\x7f", u"A", u"", {"A", "A"}, "so does Delete"},
        CompletionCase{{"ABC", "ABD"}, u"A\bB", u"ABC", u"C", {"A", "A", "AB"},
                       "typing after a deletion completes again"},
        CompletionCase{{"ABC"}, u"ABC\x01\x18", u"", u"", {"A", "AB", "ABC", ""},
                       "cutting the whole text leaves it empty"}));

// The preedit text is not reported; only the commit counts, as one change of two characters. Both
// items begin with it, and the first one wins.
TEST(ComboBoxEx, InputMethodTextCompletesToo) {
  Box b({"药品委托生产", "药品委托生产延期"});
  commitThroughInputMethod(QStringLiteral("药品"));
  settle();
  EXPECT_EQ(b.text(), QStringLiteral("药品委托生产"));
  EXPECT_EQ(b.completed(), QStringLiteral("委托生产"));
  EXPECT_EQ(b.seen, QStringList{"药品"});
}

// X typed between A and C gives AXC, which the item AXCD does begin with. Only the caret, which is
// not at the end of the text, holds the completion back.
TEST(ComboBoxEx, TypingInsideTheTextDoesNotComplete) {
  Box b({"AXCD"});
  b.box->setEditText(QStringLiteral("AC"));
  b.box->lineEdit()->setCursorPosition(1);
  press(u"X");
  settle();
  EXPECT_EQ(b.text(), QStringLiteral("AXC"));
  EXPECT_EQ(b.completed(), QString());
  EXPECT_EQ(b.seen, QStringList{"AXC"});
}

// B replaces the selected BC, giving AB and again ABC with C selected; D then replaces C, which
// makes the second item reachable.
TEST(ComboBoxEx, NextKeyReplacesTheCompletedPart) {
  Box b({"ABC", "ABD"});
  press(u"A");
  settle();
  press(u"BD");
  settle();
  EXPECT_EQ(b.text(), QStringLiteral("ABD"));
  EXPECT_EQ(b.seen, (QStringList{"A", "AB", "ABD"}));
}

TEST(ComboBoxEx, ProgramChangesAndTheCompletionTellTheWindowNothing) {
  Box b({"ABC", "ABD"});
  b.box->setCurrentText(QStringLiteral("ABD"));
  b.box->setEditText(QStringLiteral("xyz"));
  b.box->setCurrentIndex(0);
  b.box->clear();
  // Refilling the emptied box makes the first item current again, one more change made by the
  // program that must stay unreported.
  b.box->addItems({"ABC", "ABD"});
  settle();
  EXPECT_TRUE(b.seen.isEmpty());

  // What the rest of the box says after a completion is the completed text: no
  // stale typed text arrives after it.
  QStringList editTexts;
  QObject::connect(b.box, &QComboBox::editTextChanged,
                   [&](const QString& t) { editTexts << t; });
  b.box->setEditText(QString());
  // Emptying the edit text is itself announced by editTextChanged, so the list is cleared to hold
  // only what the key causes.
  editTexts.clear();
  press(u"a");
  settle();
  ASSERT_FALSE(editTexts.isEmpty());
  EXPECT_EQ(editTexts.last(), QStringLiteral("ABC"));
  EXPECT_EQ(b.seen, QStringList{"a"});
}

// AB is also the beginning of the earlier item ABC, so a choice treated like typed text would turn
// into ABC.
TEST(ComboBoxEx, ChoosingFromTheListTellsTheWindowAndKeepsTheChoice) {
  Box b({"ABC", "AB"});
  b.box->setCurrentIndex(0);
  QTest::keyClick(focused(), Qt::Key_Down);
  settle();
  EXPECT_EQ(b.text(), QStringLiteral("AB")) << "a choice is not completed to an earlier item";
  EXPECT_EQ(b.seen, QStringList{"AB"});
}

TEST(ComboBoxEx, LeavingTheBoxIsNoChoice) {
  // Qt's combo box selects the item that matches the edited text on leaving and
  // reports it as activated; the window must not take that for the user's change.
  Box b({"ABC", "AB"});
  // The keys give A, then AB with C selected, and Delete removes the C. The text now equals the
  // second item, the case in which Qt selects on leaving.
  press(u"AB\x7f");
  settle();
  ASSERT_EQ(b.text(), QStringLiteral("AB"));
  QTest::keyClick(focused(), Qt::Key_Tab);
  settle();
  EXPECT_EQ(focused(), b.window.after);
  EXPECT_EQ(b.seen, (QStringList{"A", "AB", "AB"}));
}

// A QComboBox by default inserts the entered text as a new item on Enter; the count of 1 shows
// that this does not happen.
TEST(ComboBoxEx, EnterMovesToTheNextControlAndAddsNoItem) {
  Box b({"ABC"});
  press(u"Q");
  QTest::keyClick(focused(), Qt::Key_Return);
  EXPECT_EQ(focused(), b.box) << "the move waits until the key is handled";
  settle();
  EXPECT_EQ(focused(), b.window.after);
  EXPECT_EQ(b.box->count(), 1);
  EXPECT_EQ(b.text(), QStringLiteral("Q"));
}

TEST(ComboBoxEx, OnlyTheOwnCompletionRunsAfterTheEditPartIsRemade) {
  Box b({"ABC", "ABD"});
  EXPECT_EQ(b.box->completer(), nullptr);
  b.box->setEditable(false);
  press(u"A");  // a drop-down list completes nothing: no text is typed
  settle();
  EXPECT_EQ(b.box->lineEdit(), nullptr);
  // Turning editing off destroys the line edit, and turning it on creates a new one to which Qt
  // attaches its own completer. The box must remove that completer again and connect its own
  // completion to the new line edit.
  b.box->setEditable(true);
  b.box->setEditText(QString());
  b.seen.clear();
  b.shownWhileHandled.clear();
  settle();
  EXPECT_EQ(b.box->completer(), nullptr);
  press(u"ab");
  settle();
  EXPECT_EQ(b.text(), QStringLiteral("ABC"));
  EXPECT_EQ(b.completed(), QStringLiteral("C"));
  // One report for each key also shows that remaking the edit part did not connect the handler's
  // source twice.
  EXPECT_EQ(b.seen, (QStringList{"a", "Ab"}));
}
