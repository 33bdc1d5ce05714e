// The single-line field driven as a person drives it: real widgets on the
// offscreen platform, keys typed into whatever has the focus.
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

#include "ControlTestKit.h"
#include "controls/Digiedit.h"

using namespace controls_test;

namespace {

// The field has the focus when the constructor returns, so press() reaches it at once. Its style
// is still the default; a test sets the style itself.
struct Field {
  Field() {
    edit = window.add(new TDigiEdit);
    window.show();
    edit->setFocus();
    settle();
  }
  TestWindow window;
  TDigiEdit* edit = nullptr;
};

// The switch names each style without a default, so that a compiler can warn when a style is
// added; the last return only serves values outside the enumeration.
const char* styleName(TDigiEdit::TEditStyle style) {
  switch (style) {
    case TDigiEdit::esString: return "esString";
    case TDigiEdit::esInteger: return "esInteger";
    case TDigiEdit::esFloat: return "esFloat";
    case TDigiEdit::esDate: return "esDate";
    case TDigiEdit::esTime: return "esTime";
  }
  return "?";
}

}  // namespace

// ---------------------------------------------------------------------------
// The character filter of the text and number styles

struct FilterCase {
  TDigiEdit::TEditStyle style;
  const char16_t* start;  // text set by the program before typing
  int caret;              // caret position before typing; -1 selects the whole text
  const char16_t* keys;   // see press()
  const char16_t* expected;
};

class DigiEditFilter : public ::testing::TestWithParam<FilterCase> {};

// The clipboard holds digits and a quote, so a paste shows in either kind of field: the text style
// takes it whole, quote included, while the number styles refuse the shortcut before anything
// arrives.
TEST_P(DigiEditFilter, TypedKeysPassOrAreRefusedByStyle) {
  const FilterCase& c = GetParam();
  QGuiApplication::clipboard()->setText(QStringLiteral("9'9"));
  Field f;
  // The style comes before the text, because setting a number or date style replaces what the
  // field holds.
  f.edit->SetStyle(c.style);
  f.edit->setText(QString::fromUtf16(c.start));
  if (c.caret < 0)
    f.edit->selectAll();
  else
    f.edit->setCursorPosition(c.caret);
  press(QString::fromUtf16(c.keys));
  EXPECT_EQ(f.edit->text(), QString::fromUtf16(c.expected))
      << styleName(c.style) << " typing " << QString::fromUtf16(c.keys).toStdString();
}

// A minus passes only at position 0 and only when the text has none: typing it twice before 12
// gives -12, with the second one refused. A selection counts as already gone, so a point typed
// over the selected 1.5 is allowed although the old text had one.
INSTANTIATE_TEST_SUITE_P(
    Styles, DigiEditFilter,
    ::testing::Values(
        // esString: only ' " _ % are kept out; Chinese and control keys work.
        FilterCase{TDigiEdit::esString, u"", 0, u"a'b\"c_d%e", u"abcde"},
        FilterCase{TDigiEdit::esString, u"", 0, u"药品'委托%生产", u"药品委托生产"},
        FilterCase{TDigiEdit::esString, u"", 0, u"-1.5 x,;!?()&", u"-1.5 x,;!?()&"},
        FilterCase{TDigiEdit::esString, u"ab", 2, u"\b\x16", u"a9'9"},  // paste shortcut works
        // esInteger: digits, Backspace and one leading minus.
        FilterCase{TDigiEdit::esInteger, u"", 0, u"1a2.3 x中4", u"1234"},
        FilterCase{TDigiEdit::esInteger, u"12", 0, u"-", u"-12"},
        FilterCase{TDigiEdit::esInteger, u"12", 0, u"--", u"-12"},
        FilterCase{TDigiEdit::esInteger, u"-12", 0, u"-", u"-12"},
        FilterCase{TDigiEdit::esInteger, u"12", 1, u"-", u"12"},
        FilterCase{TDigiEdit::esInteger, u"12", 2, u"-", u"12"},
        FilterCase{TDigiEdit::esInteger, u"123", 3, u"\b\b", u"1"},
        FilterCase{TDigiEdit::esInteger, u"12", 2, u"\x16", u"12"},       // Ctrl+V refused
        FilterCase{TDigiEdit::esInteger, u"12", -1, u"\x18", u"12"},      // Ctrl+X refused
        FilterCase{TDigiEdit::esInteger, u"12", -1, u"7", u"7"},          // typing replaces a selection
        FilterCase{TDigiEdit::esInteger, u"12", 2, u"'\"_%", u"12"},
        // esFloat: as esInteger, plus one decimal point.
        FilterCase{TDigiEdit::esFloat, u"", 0, u"-1.5x", u"-1.5"},
        FilterCase{TDigiEdit::esFloat, u"", 0, u"1.2.3", u"1.23"},
        FilterCase{TDigiEdit::esFloat, u"1.5", 1, u"-", u"1.5"},
        FilterCase{TDigiEdit::esFloat, u"1.5", -1, u".", u"."},  // replaces the old point
        FilterCase{TDigiEdit::esFloat, u"1.5", 3, u"\x16", u"1.5"},
        // esTime: nothing is refused.
        FilterCase{TDigiEdit::esTime, u"", 0, u"12:30'_%\"中", u"12:30'_%\"中"}));

// Three changes are expected, not four, because the refused minus alters nothing and so sends no
// signal. After Backspace the caret stands at 0 again, which is why the last minus is accepted.
TEST(DigiEdit, HasMinusFollowsEveryChangeBeforeTheWindowSeesIt) {
  Field f;
  f.edit->SetStyle(TDigiEdit::esInteger);
  QList<bool> seenByWindow;
  // This handler is connected after the constructor ran, as a window's would be. If the field
  // brought its state up to date only later, the handler would read the answer for the previous
  // text.
  QObject::connect(f.edit, &QLineEdit::textChanged,
                   [&] { seenByWindow << f.edit->HasMinus(); });
  f.edit->setText(QStringLiteral("-5"));  // by the program
  f.edit->setCursorPosition(0);
  press(u"-");
  EXPECT_EQ(f.edit->text(), QStringLiteral("-5")) << "a second minus is refused";
  f.edit->setCursorPosition(1);
  press(u"\b");  // the user removes the minus
  EXPECT_FALSE(f.edit->HasMinus());
  press(u"-");
  EXPECT_EQ(f.edit->text(), QStringLiteral("-5"));
  EXPECT_EQ(seenByWindow, (QList<bool>{true, false, true}));
}

// A commit brings several characters at once, and each is judged alone: 12北3 leaves 123 instead of
// being refused as a whole.
TEST(DigiEdit, InputMethodCommitsAreFilteredLikeKeys) {
  struct Case {
    TDigiEdit::TEditStyle style;
    const char16_t* commit;
    const char16_t* expected;
  };
  const Case cases[] = {
      {TDigiEdit::esString, u"北京'市%_", u"北京市"},
      {TDigiEdit::esInteger, u"12北3", u"123"},
      {TDigiEdit::esFloat, u"-1.5", u"-1.5"},
      {TDigiEdit::esTime, u"上午9'", u"上午9'"},
      {TDigiEdit::esDate, u"2004", u"2004-  -  "},
  };
  for (const Case& c : cases) {
    Field f;
    f.edit->SetStyle(c.style);
    // In a date field the digits overwrite the mask from the caret on, so it has to stand at the
    // first place of the year.
    f.edit->setCursorPosition(0);
    commitThroughInputMethod(QString::fromUtf16(c.commit));
    EXPECT_EQ(f.edit->text(), QString::fromUtf16(c.expected)) << styleName(c.style);
  }
}

// The filter belongs to typing. Whoever reads the text of a number field must therefore still
// expect other characters in it.
TEST(DigiEdit, TextFromTheProgramOrPastedIsNotFiltered) {
  Field f;
  f.edit->SetStyle(TDigiEdit::esInteger);
  f.edit->setText(QStringLiteral("a'b"));
  EXPECT_EQ(f.edit->text(), QStringLiteral("a'b"));
  QGuiApplication::clipboard()->setText(QStringLiteral("x%"));
  // Moves the caret to the end without selecting, so the paste adds to the text instead of
  // replacing it.
  f.edit->end(false);
  f.edit->paste();  // what the context menu's Paste does
  EXPECT_EQ(f.edit->text(), QStringLiteral("a'bx%"));
}

TEST(DigiEdit, SettingTheStyleResetsTextAndAlignment) {
  struct Case {
    TDigiEdit::TEditStyle style;
    const char16_t* text;
    TDigiEdit::TAlignment alignment;
  };
  const Case cases[] = {
      {TDigiEdit::esString, u"old", TDigiEdit::taLeftJustify},
      {TDigiEdit::esInteger, u"", TDigiEdit::taRightJustify},
      {TDigiEdit::esFloat, u"", TDigiEdit::taRightJustify},
      {TDigiEdit::esDate, u"    -  -  ", TDigiEdit::taLeftJustify},
      {TDigiEdit::esTime, u"old", TDigiEdit::taLeftJustify},
  };
  for (const Case& c : cases) {
    TDigiEdit edit;
    // Centre is the result of no style, so each expected alignment proves that SetStyle set it.
    edit.SetAlignment(TDigiEdit::taCenter);
    edit.setText(QStringLiteral("old"));
    edit.SetStyle(c.style);
    EXPECT_EQ(edit.Style(), c.style);
    EXPECT_EQ(edit.text(), QString::fromUtf16(c.text)) << styleName(c.style);
    EXPECT_EQ(edit.Alignment(), c.alignment) << styleName(c.style);
  }
  TDigiEdit date;
  EXPECT_EQ(date.MaskSeparator(), QLatin1Char('-')) << "from the short date format yyyy-MM-dd";
  date.SetStyle(TDigiEdit::esDate);
  // Four digits for the year, two each for month and day, and two separators.
  EXPECT_EQ(date.maxLength(), 10);
  // A stated alignment given after the style wins.
  TDigiEdit bound;
  // The order matters: SetStyle sets an alignment of its own and would overwrite one given
  // earlier.
  bound.SetStyle(TDigiEdit::esInteger);
  bound.SetAlignment(TDigiEdit::taCenter);
  EXPECT_EQ(bound.Alignment(), TDigiEdit::taCenter);
}

// ---------------------------------------------------------------------------
// The date mask

struct DateCase {
  // An empty string is a different case from nullptr: it sets the text to nothing, so the field
  // has no mask when typing begins.
  const char16_t* start;  // nullptr: the empty mask
  int caret;
  const char16_t* keys;
  const char16_t* expected;
  int expectedCaret;
  const char* why;
};

class DigiEditDateTyping : public ::testing::TestWithParam<DateCase> {};

// A date text keeps its ten characters whatever is typed, since digits replace places and nothing
// is inserted or removed. That holds even when typing starts in an emptied field.
TEST_P(DigiEditDateTyping, DigitsOverwriteTheMask) {
  const DateCase& c = GetParam();
  Field f;
  f.edit->SetStyle(TDigiEdit::esDate);
  if (c.start) f.edit->setText(QString::fromUtf16(c.start));
  f.edit->setCursorPosition(c.caret);
  // Created after the start text is set, so it counts only the changes made by the keys.
  QSignalSpy changes(f.edit, &QLineEdit::textChanged);
  press(QString::fromUtf16(c.keys));
  EXPECT_EQ(f.edit->text(), QString::fromUtf16(c.expected)) << c.why;
  EXPECT_EQ(f.edit->cursorPosition(), c.expectedCaret) << c.why;
  EXPECT_EQ(f.edit->text().size(), 10) << c.why;
  // A change is demanded only where the text differs from the start; rows in which all keys are
  // refused may stay silent.
  if (f.edit->text() != (c.start ? QString::fromUtf16(c.start) : f.edit->emptyDateMask())) {
    EXPECT_GT(changes.count(), 0) << "the window's change handler hears of every overwrite";
  }
}

// A refused digit leaves the caret in place, so the next key tries the same position. In 20050230
// the 3 is refused as the tens of a February day, then 0 is taken there, which leaves 0 and a
// blank with the caret at 9. The literal after \x7f is split because the following a would
// otherwise be read as part of the hexadecimal escape.
INSTANTIATE_TEST_SUITE_P(
    Mask, DigiEditDateTyping,
    ::testing::Values(
        DateCase{nullptr, 0, u"2004", u"2004-  -  ", 5, "the year, then the caret skips to the month"},
        DateCase{nullptr, 0, u"20041231", u"2004-12-31", 10, "a whole date"},
        DateCase{nullptr, 0, u"2004\b\x7f" u"a-./ 中", u"2004-  -  ", 5,
                 "Backspace, Delete, letters, signs and Chinese do nothing"},
        DateCase{u"2004-12-31", 10, u"\b\b\x7f", u"2004-12-31", 10, "nothing can be deleted"},
        DateCase{u"2004-12-31", 0, u"\x7f\x7f", u"2004-12-31", 0, "Delete is swallowed"},
        DateCase{nullptr, 0, u"20042", u"2004-  -  ", 5, "a month cannot begin with 2"},
        DateCase{nullptr, 0, u"200413", u"2004-1 -  ", 6, "no month 13"},
        DateCase{nullptr, 0, u"200400", u"2004-0 -  ", 6, "no month 00"},
        DateCase{u"2004-05-20", 5, u"1", u"2004-1 -20", 6,
                 "a tens digit that spoils the month blanks the old units digit"},
        DateCase{u"2004-05-20", 5, u"12", u"2004-12-20", 8, "then the new month is typed"},
        DateCase{nullptr, 0, u"20050230", u"2005-02-0 ", 9, "no day 3x in February"},
        DateCase{nullptr, 0, u"20050229", u"2005-02-2 ", 9, "no 29 February in 2005"},
        DateCase{nullptr, 0, u"20040229", u"2004-02-29", 10, "29 February 2004 is a date"},
        DateCase{nullptr, 0, u"20040431", u"2004-04-3 ", 9, "no 31 April"},
        DateCase{nullptr, 0, u"20040430", u"2004-04-30", 10, "30 April"},
        DateCase{nullptr, 0, u"200401400", u"2004-01-0 ", 9, "no day 4x; no day 00"},
        DateCase{u"2004-01-09", 8, u"3", u"2004-01-3 ", 9,
                 "a tens digit that spoils the day blanks the old units digit"},
        DateCase{nullptr, 4, u"1", u"    -1 -  ", 6, "a caret on a separator types past it"},
        DateCase{u"2004-01-  ", 7, u"2", u"2004-01-2 ", 9, "likewise the second separator"},
        DateCase{u"2004-01-31", 10, u"5", u"2004-01-31", 10, "nothing beyond the tenth character"},
        DateCase{u"", 0, u"1999", u"1999-  -  ", 5, "an emptied field types into a fresh mask"}));

// Unlike in the number styles, a selection is not removed: only the first digit changes and the
// rest of the date stays.
TEST(DigiEdit, TypingOverASelectionOverwritesAtItsStart) {
  Field f;
  f.edit->SetStyle(TDigiEdit::esDate);
  f.edit->setText(QStringLiteral("2004-12-31"));
  f.edit->selectAll();
  press(u"1");
  EXPECT_EQ(f.edit->text(), QStringLiteral("1004-12-31"));
  EXPECT_EQ(f.edit->cursorPosition(), 1);
}

TEST(DigiEdit, LeavingAnIncompleteDateKeepsTheFocus) {
  Field f;
  f.edit->SetStyle(TDigiEdit::esDate);
  QSignalSpy exits(f.edit, &TDigiEdit::OnExit);
  press(u"200412");
  QTest::keyClick(focused(), Qt::Key_Tab);
  settle();
  EXPECT_EQ(focused(), f.edit) << "the date is not complete";
  // A focus change that does not come from the Tab key takes another way out of the field, so it
  // is tried as well.
  f.window.after->setFocus();  // a click elsewhere
  settle();
  EXPECT_EQ(focused(), f.edit);
  EXPECT_GE(exits.count(), 1);
  // The two digits complete the day only if the caret still stands at position 8, so getting the
  // focus back must neither move it nor select the text.
  press(u"01");
  QTest::keyClick(focused(), Qt::Key_Tab);
  settle();
  EXPECT_EQ(focused(), f.window.after);
  EXPECT_EQ(f.edit->text(), QStringLiteral("2004-12-01"));
}

// The second field is incomplete too, so when the first takes the focus back, the second is itself
// being left. If it also claimed the focus, the two would go on forever.
TEST(DigiEdit, TwoIncompleteDatesDoNotPullTheFocusToAndFro) {
  TestWindow window;
  auto* first = window.add(new TDigiEdit);
  auto* second = window.add(new TDigiEdit);
  first->SetStyle(TDigiEdit::esDate);
  second->SetStyle(TDigiEdit::esDate);
  window.show();
  first->setFocus();
  settle();
  press(u"2004");
  second->setFocus();
  // More rounds than settle() gives, and then a real wait, so that a slow exchange of the focus,
  // by posted events or by timers, would show.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(focused(), first);
  QTest::qWait(50);
  EXPECT_EQ(focused(), first) << "the focus settles in the first field";
}

// A day beyond the end of its month is lowered to the last day, with leap years by the Gregorian
// rule: 1900 has no 29 February, 2000 has. Filled places are enough for leaving, so even month 13
// lets the focus go, unchanged.
TEST(DigiEdit, LeavingACompleteDateCutsTheDayToTheMonth) {
  struct Case {
    const char16_t* start;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"2004-04-31", u"2004-04-30"}, {u"2005-02-29", u"2005-02-28"},
      {u"2004-02-30", u"2004-02-29"}, {u"1900-02-29", u"1900-02-28"},
      {u"2000-02-29", u"2000-02-29"}, {u"2004-12-31", u"2004-12-31"},
      {u"2004-13-40", u"2004-13-40"},  // no such month: nothing to measure the day by
  };
  for (const Case& c : cases) {
    Field f;
    f.edit->SetStyle(TDigiEdit::esDate);
    f.edit->setText(QString::fromUtf16(c.start));
    QTest::keyClick(focused(), Qt::Key_Tab);
    settle();
    EXPECT_EQ(f.edit->text(), QString::fromUtf16(c.expected));
    EXPECT_EQ(focused(), f.window.after);
  }
  // As a person gets there: 31 January, then the month typed over with April.
  Field f;
  f.edit->SetStyle(TDigiEdit::esDate);
  press(u"20050131");
  f.edit->setCursorPosition(5);
  // While typing, a new month is not checked against the day already there, so 2005-04-31 may
  // stand for the moment; the correction waits until the field is left.
  press(u"04");
  EXPECT_EQ(f.edit->text(), QStringLiteral("2005-04-31"));
  QTest::keyClick(focused(), Qt::Key_Tab);
  settle();
  EXPECT_EQ(f.edit->text(), QStringLiteral("2005-04-30"));
}

TEST(DigiEdit, DateFieldsThatCannotBeCompletedCanBeLeft) {
  {
    Field f;
    f.edit->SetStyle(TDigiEdit::esDate);
    // This leaves an empty text, not the empty mask. The field then counts as not filled in, while
    // a mask with some digits would hold the focus.
    f.edit->clear();  // as a window clears its fields
    QTest::keyClick(focused(), Qt::Key_Tab);
    settle();
    EXPECT_EQ(focused(), f.window.after) << "an emptied field";
  }
  {
    Field f;
    f.edit->SetStyle(TDigiEdit::esDate);
    // The user could never complete a read-only date, so holding the focus there would lock the
    // keyboard in the field.
    f.edit->setReadOnly(true);
    press(u"2004");
    EXPECT_EQ(f.edit->text(), f.edit->emptyDateMask()) << "nothing is typed into a read-only field";
    QTest::keyClick(focused(), Qt::Key_Tab);
    settle();
    EXPECT_EQ(focused(), f.window.after) << "a read-only field";
  }
}

// ---------------------------------------------------------------------------
// Enter and the aligned display

TEST(DigiEdit, EnterMovesOnInEveryStyleAndTypesNothing) {
  for (auto style : {TDigiEdit::esString, TDigiEdit::esInteger, TDigiEdit::esFloat,
                     TDigiEdit::esDate, TDigiEdit::esTime}) {
    Field f;
    f.edit->SetStyle(style);
    // An incomplete date would keep the focus and hide whether Enter moves on, so the date style
    // gets a complete one.
    f.edit->setText(style == TDigiEdit::esDate ? QStringLiteral("2004-01-02")
                                               : QStringLiteral("12"));
    const QString before = f.edit->text();
    QTest::keyClick(f.edit, Qt::Key_Return);
    EXPECT_EQ(focused(), f.edit) << "the move waits until the key is handled";
    settle();
    EXPECT_EQ(focused(), f.window.after) << styleName(style);
    EXPECT_EQ(f.edit->text(), before) << styleName(style);
  }
  Field keypad;
  // The keypad sends Key_Enter, a different code from the Key_Return of the main keys, so it needs
  // its own check.
  QTest::keyClick(keypad.edit, Qt::Key_Enter, Qt::KeypadModifier);
  settle();
  EXPECT_EQ(focused(), keypad.window.after);
}

TEST(DigiEdit, AlignedTextShowsOnlyWhileNotEditing) {
  struct Case {
    TDigiEdit::TAlignment alignment;
    const char* name;
  };
  for (const Case c : {Case{TDigiEdit::taRightJustify, "right"}, Case{TDigiEdit::taCenter, "centre"},
                       Case{TDigiEdit::taLeftJustify, "left"}}) {
    Field f;
    // A fixed width keeps the three positions apart: at 240 pixels, left text begins before 20,
    // centred text has its middle between 112 and 128, and right text ends beyond 220.
    f.edit->setFixedWidth(240);
    f.edit->SetStyle(TDigiEdit::esInteger);
    f.edit->SetAlignment(c.alignment);
    press(u"42");
    settle();
    // The alignment is judged from the painted pixels, because Alignment() gives the set value and
    // would not tell how the text is drawn during editing.
    const Ink editing = inkOf(f.edit);
    ASSERT_TRUE(editing.found()) << c.name;
    EXPECT_LT(editing.left, 20) << c.name << ": left-aligned while editing";

    QTest::keyClick(focused(), Qt::Key_Tab);
    settle();
    ASSERT_NE(focused(), f.edit);
    const Ink shown = inkOf(f.edit);
    ASSERT_TRUE(shown.found()) << c.name;
    const int width = f.edit->width();
    switch (c.alignment) {
      case TDigiEdit::taRightJustify:
        EXPECT_GT(shown.right, width - 20) << "flush right when left";
        EXPECT_GT(shown.left, width / 2);
        break;
      case TDigiEdit::taCenter:
        EXPECT_NEAR(shown.centre(), width / 2.0, 8);
        break;
      case TDigiEdit::taLeftJustify:
        // Left-aligned text must begin in the very same pixel column in both states, so that it
        // does not jump when the focus comes or goes.
        EXPECT_EQ(shown.left, editing.left);
        break;
    }
    // Going back into the field checks the other direction: the aligned drawing has to give way to
    // the editing view again.
    f.edit->setFocus();
    settle();
    EXPECT_EQ(inkOf(f.edit).left, editing.left) << c.name << ": left again when edited";
  }
}
