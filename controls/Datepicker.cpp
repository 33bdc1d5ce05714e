/*
 * A date edit limited to the range from earliest() to latest(), set up so an unfocused wheel
 * leaves it alone.
 */
#include "controls/Datepicker.h"

#include "controls/WheelFocus.h"

TDatePicker::TDatePicker(QWidget* parent) : QDateEdit(parent) {
  setDateRange(earliest(), latest());
  setCalendarPopup(true);
  ondrevel::controls::takeWheelOnlyWithFocus(this);
}

void TDatePicker::wheelEvent(QWheelEvent* event) {
  if (ondrevel::controls::leaveWheelToPage(this, event)) return;
  QDateEdit::wheelEvent(event);
}
