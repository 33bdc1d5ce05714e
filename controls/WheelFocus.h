#pragma once
#include <QWheelEvent>
#include <QWidget>

namespace ondrevel::controls {

// The mouse wheel changes a value only in the control the user is working in.
// Over any other control it belongs to the page under the mouse, which scrolls:
// a person scrolling a form must not change the fields the pointer passes over.
//
// Both halves are needed: Qt hands the focus to a control whose focus policy is
// WheelFocus (the default of combo boxes and spin boxes) before the control sees
// the wheel, so without the first such a control would always have the focus.
inline void takeWheelOnlyWithFocus(QWidget* control) { control->setFocusPolicy(Qt::StrongFocus); }

// In a control's wheelEvent: true when the wheel was left to the page (the event
// is ignored, so Qt passes it on to the parent); false when the control keeps it.
inline bool leaveWheelToPage(const QWidget* control, QWheelEvent* event) {
  if (control->hasFocus()) return false;
  event->ignore();
  return true;
}

}  // namespace ondrevel::controls
