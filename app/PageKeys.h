#pragma once
#include <QObject>

class QTabWidget;
class QWidget;

// The keys that turn the pages of a window's page control, wherever the keyboard
// is in the window: Ctrl+Tab and Ctrl+PageDown to the next page, Ctrl+Shift+Tab
// and Ctrl+PageUp to the one before (round from the last to the first and back).
// The page control itself hears them only when the focused control lets them
// through, and a date picker, a memo or a combo box keeps them for itself; so
// they are taken from the window's key presses before any control sees them.
// On the new page the keyboard goes to its first field.
class FunctionPageKeys : public QObject {
  Q_OBJECT
 public:
  FunctionPageKeys(QTabWidget* pages, QWidget* window);

  void turn(int step);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTabWidget* m_pages;
  QWidget* m_window;
};
