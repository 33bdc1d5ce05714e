// What a person meets of the combo box and the date picker beyond typing: the
// mouse wheel, the width of the drop-down list, the dates a picker can hold and
// what assistive technology hears.
#include <QAbstractItemView>
#include <QAccessible>
#include <QCalendarWidget>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QToolButton>
#include <QWheelEvent>

#include "ControlTestKit.h"
#include "controls/Comboboxex.h"
#include "controls/Datepicker.h"

using namespace controls_test;

namespace {

// One notch of the wheel over the middle of the control, away from the user.
bool wheelAccepted(QWidget* control) {
  // The position is in the control's own coordinates; the event needs the same point on the screen
  // as well, hence the mapping below.
  const QPointF at(control->width() / 2.0, control->height() / 2.0);
  // The angle delta counts eighths of a degree, so 120 is a notch of 15 degrees. With a negative
  // delta a QComboBox steps to the following row, which exists even while no row is current (index
  // -1).
  QWheelEvent wheel(at, control->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  // Delivery is synchronous, so the accepted flag already holds the outcome when it is read on the
  // next line.
  QApplication::sendEvent(control, &wheel);
  return wheel.isAccepted();
}

// Names of three to eight characters, so that the list's width has to come from its widest entry
// and not from the first or the last.
const QStringList kProvinces = {QStringLiteral("北京市"), QStringLiteral("宁夏回族自治区"),
                                QStringLiteral("新疆维吾尔自治区"), QStringLiteral("香港特别行政区"),
                                QStringLiteral("澳门特别行政区"), QStringLiteral("上海市")};

}  // namespace

// Sends the same notch to each control twice, first with the focus in the field before them, then
// with the focus in the control itself, and compares the value around each.
TEST(ControlsAtTheDesk, TheWheelChangesOnlyTheControlTheUserWorksIn) {
  TestWindow window;
  auto* box = window.add(new TComboBoxEx);
  box->addItems(kProvinces);
  // Starts with no current item and an empty text, so any item the wheel picks differs from the
  // value noted before it.
  box->setCurrentIndex(-1);
  box->setEditText(QString());
  auto* picker = window.add(new TDatePicker);
  picker->setDate(QDate(2004, 3, 5));
  window.show();
  window.before->setFocus();
  settle();

  // Pairs a control with a way to read its value as text, so one loop can check both kinds.
  struct Case {
    QWidget* control;
    std::function<QString()> value;
  };
  const Case cases[] = {{box, [box] { return box->currentText(); }},
                        {picker, [picker] { return picker->date().toString(Qt::ISODate); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control->metaObject()->className());
    // Qt would give such a control the focus before it sees the wheel.
    EXPECT_FALSE((c.control->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus);
    const QString before = c.value();
    // Needed again on the second pass, where the box still has the focus from the end of the
    // first.
    window.before->setFocus();
    settle();
    EXPECT_FALSE(wheelAccepted(c.control)) << "left to the page under it";
    EXPECT_EQ(c.value(), before);
    // An ignored wheel must not move the focus either.
    EXPECT_EQ(focused(), window.before);

    c.control->setFocus();
    settle();
    EXPECT_TRUE(wheelAccepted(c.control));
    EXPECT_NE(c.value(), before) << "the focused control keeps the wheel";
  }
}

TEST(ControlsAtTheDesk, TheListIsAsWideAsItsWidestEntry) {
  TestWindow window;
  auto* box = window.add(new TComboBoxEx);
  QStringList items = kProvinces;
  for (int i = 0; i < 30; ++i) items << QStringLiteral("省%1").arg(i);  // more than the list shows at once
  box->addItems(items);
  // Far narrower than the longest province, so a list that merely took the box's width would fail
  // below.
  box->setFixedWidth(70);
  auto* choice = window.add(new TComboBoxEx);
  choice->setEditable(false);
  choice->addItems({QStringLiteral("药品委托生产"), QStringLiteral("药品委托生产延期")});
  choice->setFixedWidth(40);
  window.show();

  for (TComboBoxEx* b : {box, choice}) {
    // The counts, 36 and 2, tell the two boxes apart in a failure message.
    SCOPED_TRACE(b->count());
    b->showPopup();
    settle();
    QAbstractItemView* list = b->view();
    ASSERT_TRUE(list->isVisible());
    for (int row = 0; row < b->count(); ++row) {
      const QModelIndex index = b->model()->index(row, 0);
      // Measures the viewport and not the list, because a vertical scroll bar, as the 36 entries
      // need, takes its room out of the list's width.
      EXPECT_GE(list->viewport()->width(), list->sizeHintForIndex(index).width()) << b->itemText(row).toStdString();
    }
    EXPECT_GT(list->width(), b->width());
    b->hidePopup();
    settle();
  }
}

// The cases include 1752-09-13, the day before QDateTimeEdit's default minimum. Without a wider
// range setDate would not keep that date or the earlier ones.
TEST(ControlsAtTheDesk, APickerKeepsEveryDateOfTheYearsOneTo9999) {
  TDatePicker picker;
  // The quoted characters are literals; yyyy pads the year to four digits, so the year 50 shows as
  // 0050.
  picker.setDisplayFormat(QStringLiteral("yyyy'年'MM'月'dd'日'"));
  const struct {
    QDate date;
    const char* shown;
  } cases[] = {{QDate(1, 1, 1), "0001年01月01日"},     {QDate(50, 6, 15), "0050年06月15日"},
               {QDate(1752, 9, 13), "1752年09月13日"}, {QDate(1899, 12, 30), "1899年12月30日"},
               {QDate(9999, 12, 31), "9999年12月31日"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    picker.setDate(c.date);
    EXPECT_EQ(picker.date(), c.date);
    EXPECT_EQ(picker.text(), QString::fromUtf8(c.shown));
  }
}

// The drop-down calendar, whatever locale the test runs in (usually none at all).
TEST(ControlsAtTheDesk, ThePickersCalendarNamesMonthsAndWeekdaysInChinese) {
  TDatePicker picker;
  picker.setDate(QDate(2027, 1, 3));
  // QDateTimeEdit returns null here unless its calendar popup is enabled, so the check below also
  // covers that setting.
  QCalendarWidget* calendar = picker.calendarWidget();
  ASSERT_NE(calendar, nullptr);
  calendar->setSelectedDate(QDate(2027, 1, 3));
  // This object name and the one of the table below are internal to QCalendarWidget; a Qt release
  // that renames them makes the lookups return null.
  auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
  ASSERT_NE(month, nullptr);
  EXPECT_EQ(month->text(), QStringLiteral("一月"));
  auto* days = calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
  ASSERT_NE(days, nullptr);
  QStringList header;
  // The weekday names are row 0 of the calendar's model. A column of week numbers would add an
  // entry to the header, so the comparison with seven names also requires that column to be hidden
  // and the week to start on Monday.
  for (int column = 0; column < days->model()->columnCount(); ++column)
    header << days->model()->index(0, column).data().toString();
  EXPECT_EQ(header, QStringList({QStringLiteral("周一"), QStringLiteral("周二"), QStringLiteral("周三"),
                                 QStringLiteral("周四"), QStringLiteral("周五"), QStringLiteral("周六"),
                                 QStringLiteral("周日")}))
      << header.join(u' ').toStdString();
}

TEST(ControlsAtTheDesk, AssistiveTechnologyHearsABoxByItsNameAndWhatItHoldsAsItsValue) {
  TestWindow window;
  // The caption has spaces inside, unlike the accessible name set below, so the name check can
  // tell which of the two is spoken.
  auto* caption = window.add(new QLabel(QStringLiteral("剂  型")));
  auto* box = window.add(new TComboBoxEx);
  box->setAccessibleName(QStringLiteral("剂型"));
  box->addItems({QStringLiteral("片剂"), QStringLiteral("胶囊剂")});
  caption->setBuddy(box);
  auto* choice = window.add(new TComboBoxEx);
  choice->setEditable(false);
  choice->setAccessibleName(QStringLiteral("申请项目"));
  choice->addItems({QStringLiteral("药品委托生产"), QStringLiteral("药品委托生产延期")});
  window.show();

  box->setEditText(QStringLiteral("胶囊剂"));
  choice->setCurrentIndex(1);
  settle();
  // Qt owns the returned interface and keeps it in its cache, so the test must not delete it.
  QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(box);
  ASSERT_NE(spoken, nullptr);
  EXPECT_EQ(spoken->role(), QAccessible::ComboBox);
  EXPECT_EQ(spoken->text(QAccessible::Name), QStringLiteral("剂型"));
  EXPECT_EQ(spoken->text(QAccessible::Value), QStringLiteral("胶囊剂"));
  // The list and the edit part, which is named as the box is (typing goes there).
  ASSERT_EQ(spoken->childCount(), 2);
  EXPECT_EQ(spoken->child(0)->object(), box->view());
  EXPECT_EQ(spoken->child(1)->object(), box->lineEdit());
  EXPECT_EQ(spoken->child(1)->text(QAccessible::Name), QStringLiteral("剂型"));
  // Index and parent must agree with child(), since assistive technology walks the tree in both
  // directions.
  EXPECT_EQ(spoken->indexOfChild(spoken->child(1)), 1);
  EXPECT_EQ(spoken->focusChild()->object(), box->lineEdit());
  EXPECT_EQ(spoken->child(1)->parent()->object(), box);
  bool labelled = false;
  // Each relation pairs an interface with its kind; one whose object is the caption is enough.
  for (const auto& [other, relation] : spoken->relations(QAccessible::Label)) labelled |= other->object() == caption;
  EXPECT_TRUE(labelled) << "labelled by its caption";
  EXPECT_TRUE(spoken->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));

  QAccessibleInterface* choiceSpoken = QAccessible::queryAccessibleInterface(choice);
  EXPECT_EQ(choiceSpoken->text(QAccessible::Name), QStringLiteral("申请项目"));
  EXPECT_EQ(choiceSpoken->text(QAccessible::Value), QStringLiteral("药品委托生产延期"));
  // Without an edit part the list is the sole child.
  EXPECT_EQ(choiceSpoken->childCount(), 1);
  // The closed list marks the shown item, where a screen reader looks for it.
  QItemSelectionModel* marks = choice->view()->selectionModel();
  EXPECT_TRUE(marks->isSelected(choice->model()->index(1, 0)));
  EXPECT_FALSE(marks->isSelected(choice->model()->index(0, 0)));
  // Clearing the current item must clear the mark too, or the old item would still be reported as
  // selected. The next lines put item 1 back before the list is opened.
  choice->setCurrentIndex(-1);
  EXPECT_FALSE(marks->hasSelection());
  choice->setCurrentIndex(1);

  // The list opens and closes through the action, as a screen reader asks for it.
  choiceSpoken->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
  settle();
  EXPECT_TRUE(choice->view()->isVisible());
  // The same action closes the list when it is open.
  choiceSpoken->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
  settle();
  EXPECT_FALSE(choice->view()->isVisible());
}
