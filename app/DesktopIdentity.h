#pragma once
#include <QIcon>

namespace ondrevel {

// The program's icon (the one the menu entry shows), built into the program so
// that a window shows it wherever the program runs from.
QIcon programIcon();

// Tells the desktop who the program is: its desktop entry (which the window
// manager and the task bar match the windows with) and its icon.
void applyDesktopIdentity();

}  // namespace ondrevel
