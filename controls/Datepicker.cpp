#include "controls/Datepicker.h"

#include "controls/WheelFocus.h"

TDatePicker::TDatePicker(QWidget* parent) : QDateEdit(parent) {
  setDateRange(earliest(), latest());
  setCalendarPopup(true);
  // The drop-down calendar names its months and weekdays in Chinese, as the rest of
  // the program speaks, also where the user's locale is another or none at all.
  setLocale(QLocale(QLocale::Chinese, QLocale::China));
  ondrevel::controls::takeWheelOnlyWithFocus(this);
}

void TDatePicker::wheelEvent(QWheelEvent* event) {
  if (ondrevel::controls::leaveWheelToPage(this, event)) return;
  QDateEdit::wheelEvent(event);
}
