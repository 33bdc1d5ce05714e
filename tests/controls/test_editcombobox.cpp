// The code field and choice list pair, driven by typing and choosing.
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>

#include "ControlTestKit.h"
#include "controls/Editcombobox.h"

using namespace controls_test;

namespace {

// Holds a shown window with three pairs whose codes overlap on purpose: "0" begins both "01" and
// "02", while "1" begins just its own code. The focus is settled in the code field, so a test can
// type at once.
struct Pair {
  Pair() {
    pair = window.add(new TEditComboBox);
    pair->AddItem(QStringLiteral("01"), QStringLiteral("甲"));
    pair->AddItem(QStringLiteral("02"), QStringLiteral("乙"));
    pair->AddItem(QStringLiteral("1"), QStringLiteral("丙"));
    window.show();
    pair->codeField()->setFocus();
    settle();
  }
  TestWindow window;
  TEditComboBox* pair = nullptr;
};

}  // namespace

TEST(EditComboBox, TypingACodeSelectsTheFirstPairItBegins) {
  struct Case {
    const char16_t* keys;
    const char16_t* code;  // stays as typed
    int index;
    const char16_t* text;
  };
  // Keys are applied one by one. "02\b\b" passes through "0", "02", "0" and ends at "", which
  // selects nothing even though empty text begins every code. "01\b" falls back to "0" and so to
  // the first pair, index 0.
  const Case cases[] = {
      {u"0", u"0", 0, u"甲"},   {u"02", u"02", 1, u"乙"},    {u"1", u"1", 2, u"丙"},
      {u"3", u"3", -1, u""},    {u"02\b\b", u"", -1, u""}, {u"01\b", u"0", 0, u"甲"},
  };
  for (const Case& c : cases) {
    Pair p;
    // The spy is attached after the pairs were added, so it counts typing alone.
    QSignalSpy changes(p.pair, &TEditComboBox::OnChange);
    const QString keys = QString::fromUtf16(c.keys);
    press(keys);
    EXPECT_EQ(p.pair->Code(), QString::fromUtf16(c.code)) << keys.toStdString();
    EXPECT_EQ(p.pair->Index(), c.index) << keys.toStdString();
    EXPECT_EQ(p.pair->Text(), QString::fromUtf16(c.text)) << keys.toStdString();
    // Backspaces and keys without a match count too: "02\b\b" gives 4 changes and "3" gives 1.
    EXPECT_EQ(changes.count(), keys.size()) << "one change per key";
  }
}

TEST(EditComboBox, ChoosingATextPutsItsCode) {
  Pair p;
  QSignalSpy changes(p.pair, &TEditComboBox::OnChange);
  QTest::keyClick(focused(), Qt::Key_Tab);  // into the list
  settle();
  ASSERT_EQ(focused(), p.pair->textList());
  // Nothing is chosen yet, so the first Down lands on index 0 and the second on index 1, with one
  // change for each step.
  QTest::keyClick(focused(), Qt::Key_Down);
  QTest::keyClick(focused(), Qt::Key_Down);
  settle();
  EXPECT_EQ(p.pair->Text(), QStringLiteral("乙"));
  EXPECT_EQ(p.pair->Code(), QStringLiteral("02"));
  EXPECT_EQ(changes.count(), 2);
}

TEST(EditComboBox, LeavingBringsTheCodeInStepWithTheText) {
  struct Case {
    const char16_t* keys;
    const char16_t* code;
  };
  // "0" shows 甲 and is completed to that pair's "01"; "9" matches no pair, so the text is empty
  // and the code is cleared; "02" is already in step.
  for (const Case& c : {Case{u"0", u"01"}, Case{u"9", u""}, Case{u"02", u"02"}}) {
    Pair p;
    QSignalSpy exits(p.pair, &TEditComboBox::ONExit);
    // The check runs while the signal is being sent. A code completed just after ONExit would pass
    // the check at the end of the loop but fail here.
    QObject::connect(p.pair, &TEditComboBox::ONExit, [&] {
      EXPECT_EQ(p.pair->Code(), QString::fromUtf16(c.code)) << "set before ONExit";
    });
    press(QString::fromUtf16(c.keys));
    QTest::keyClick(focused(), Qt::Key_Tab);  // to the list: still inside
    settle();
    EXPECT_EQ(exits.count(), 0);
    QTest::keyClick(focused(), Qt::Key_Tab);  // out of the control
    settle();
    EXPECT_EQ(focused(), p.window.after);
    EXPECT_EQ(exits.count(), 1);
    EXPECT_EQ(p.pair->Code(), QString::fromUtf16(c.code));
  }
}

TEST(EditComboBox, EnterInEitherPartMovesOn) {
  Pair p;
  // Pair starts with the focus in the code field, so it is moved in front of the control first;
  // otherwise Tab would go on to the list.
  p.window.before->setFocus();
  QTest::keyClick(focused(), Qt::Key_Tab);
  settle();
  ASSERT_EQ(focused(), p.pair->codeField()) << "Tab enters at the code field";
  press(u"01");
  QTest::keyClick(focused(), Qt::Key_Return);
  settle();
  EXPECT_EQ(focused(), p.pair->textList());
  QTest::keyClick(focused(), Qt::Key_Return);
  settle();
  EXPECT_EQ(focused(), p.window.after);
  EXPECT_EQ(p.pair->Code(), QStringLiteral("01"));
}

TEST(EditComboBox, WritesSetBothPartsFromTheExactPair) {
  TEditComboBox pair;
  // "0" is a code of its own and the beginning of "01": writes must not take the
  // first pair that merely begins with the code.
  pair.AddItem(QStringLiteral("01"), QStringLiteral("甲"));
  pair.AddItem(QStringLiteral("0"), QStringLiteral("乙"));
  QSignalSpy changes(&pair, &TEditComboBox::OnChange);

  // Typing "0" would pick index 0, because "01" begins with it; a write has to find the equal code
  // at index 1.
  pair.SetCode(QStringLiteral("0"));
  EXPECT_EQ(pair.Text(), QStringLiteral("乙"));
  EXPECT_EQ(pair.Index(), 1);
  // An unknown code stays as written with no pair selected, whereas an unknown text, below,
  // empties the code.
  pair.SetCode(QStringLiteral("9"));
  EXPECT_EQ(pair.Code(), QStringLiteral("9"));
  EXPECT_EQ(pair.Index(), -1);

  pair.SetText(QStringLiteral("甲"));
  EXPECT_EQ(pair.Code(), QStringLiteral("01"));
  pair.SetText(QStringLiteral("丁"));
  EXPECT_EQ(pair.Code(), QString());
  EXPECT_EQ(pair.Index(), -1);

  pair.SetIndex(1);
  EXPECT_EQ(pair.Code(), QStringLiteral("0"));
  EXPECT_EQ(pair.Text(), QStringLiteral("乙"));
  pair.SetIndex(1);  // no change, no event
  pair.SetIndex(-1);
  EXPECT_EQ(pair.Code(), QString());
  EXPECT_EQ(pair.Text(), QString());
  // Two SetCode, two SetText, SetIndex(1) and SetIndex(-1) make six; the repeated SetIndex(1) adds
  // none.
  EXPECT_EQ(changes.count(), 6);
}

TEST(EditComboBox, PairsAndListStayInStep) {
  TEditComboBox pair;
  pair.AddItem(QStringLiteral("a"), QStringLiteral("甲"));
  // No pair has this code yet. It must survive until SetItems brings "b=波", which is then selected
  // without another write.
  pair.SetCode(QStringLiteral("b"));
  pair.SetItems({QStringLiteral("a=阿"), QStringLiteral("b=波"), QStringLiteral("c=次")});
  ASSERT_EQ(pair.textList()->count(), 3);
  EXPECT_EQ(pair.textList()->itemText(1), QStringLiteral("波"));
  EXPECT_EQ(pair.Text(), QStringLiteral("波")) << "the code field's pair is shown";
  // The parentheses keep the commas inside the braces from being read as separate macro arguments.
  EXPECT_EQ(pair.Items(), (QStringList{"a=阿", "b=波", "c=次"}));

  pair.AddItem(QStringLiteral("d"), QStringLiteral("德"));
  EXPECT_EQ(pair.Items().last(), QStringLiteral("d=德"));
  EXPECT_EQ(pair.textList()->itemText(3), QStringLiteral("德"));
  pair.ClearItem();
  EXPECT_TRUE(pair.Items().isEmpty());
  EXPECT_EQ(pair.textList()->count(), 0);
}

TEST(EditComboBox, PartsFollowTheSizeAndEditWidth) {
  TEditComboBox pair;
  pair.show();
  EXPECT_EQ(pair.width(), 200);
  EXPECT_EQ(pair.height(), pair.codeField()->height());
  EXPECT_EQ(pair.EditWidth(), 55);
  // The list begins 8 pixels after the code field, 55 + 8 = 63, and takes the rest of the width,
  // 200 - 63 = 137.
  EXPECT_EQ(pair.textList()->geometry(), QRect(63, 0, 137, pair.height()));

  pair.resize(300, 50);
  EXPECT_EQ(pair.height(), pair.codeField()->height()) << "the height follows the code field";
  EXPECT_EQ(pair.textList()->geometry().left(), 63);
  EXPECT_EQ(pair.textList()->width(), 300 - 63);

  // The control stays 300 wide, so a wider code field takes its room from the list: 80 + 8 = 88,
  // leaving 212.
  pair.SetEditWidth(80);
  EXPECT_EQ(pair.EditWidth(), 80);
  EXPECT_EQ(pair.textList()->geometry().left(), 88);
  EXPECT_EQ(pair.textList()->width(), 300 - 88);

  QFont big = pair.font();
  big.setPixelSize(30);
  pair.setFont(big);
  EXPECT_GT(pair.codeField()->height(), 21);
  EXPECT_EQ(pair.height(), pair.codeField()->height());

  pair.SetColor(Qt::yellow);
  EXPECT_EQ(pair.codeField()->palette().color(QPalette::Base), QColor(Qt::yellow));
  EXPECT_EQ(pair.textList()->palette().color(QPalette::Base), QColor(Qt::yellow));
}
