#pragma once
#include <QString>
#include <functional>

class QLabel;
class QPushButton;
class QWidget;

// What the main window shows while a print gets the word processor and fills the
// template, a wait of seconds when the word processor has to be started first
// (the handler holds the window until the document is shown): a busy cursor,
// a Print button that cannot be pressed, and, until a print has reached the word
// processor once, a short notice in the middle of the window.
class PrintBusy {
 public:
  PrintBusy(QWidget* window, QPushButton* printButton);
  ~PrintBusy();
  PrintBusy(const PrintBusy&) = delete;
  PrintBusy& operator=(const PrintBusy&) = delete;

  // Runs `print`, which tells whether the word processor was reached, with the
  // busy state on. A press of Print during a print is dropped, not kept for
  // later: the presses that arrived meanwhile are delivered to the button while
  // it still cannot be pressed. A call while a print runs does nothing.
  void run(const std::function<bool()>& print);
  bool printing() const { return m_printing; }

 private:
  void showNotice();

  QWidget* m_window;
  QPushButton* m_button;
  QLabel* m_notice = nullptr;
  bool m_printing = false;
  bool m_reached = false;
};

inline const QString kPrintStartingNotice = QStringLiteral("正在启动 LibreOffice Writer，请稍候……");
