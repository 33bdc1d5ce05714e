#include "app/PrintBusy.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>

PrintBusy::PrintBusy(QWidget* window, QPushButton* printButton) : m_window(window), m_button(printButton) {}

PrintBusy::~PrintBusy() = default;

void PrintBusy::showNotice() {
  if (!m_notice) {
    m_notice = new QLabel(kPrintStartingNotice, m_window);
    m_notice->setObjectName(QStringLiteral("lblPrintNotice"));
    m_notice->setAccessibleName(kPrintStartingNotice);
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setMargin(16);
    m_notice->setStyleSheet(QStringLiteral("QLabel { background: #ffffe1; color: black; border: 1px solid #808080; }"));
  }
  m_notice->adjustSize();
  QRect area = m_notice->rect();
  area.moveCenter(m_window->rect().center());
  m_notice->move(area.topLeft());
  m_notice->raise();
  m_notice->show();
}

void PrintBusy::run(const std::function<bool()>& print) {
  if (m_printing) return;
  m_printing = true;
  m_button->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (!m_reached) showNotice();
  const auto done = qScopeGuard([this] {
    if (m_notice) m_notice->hide();
    // Presses that came while the window was held reach the button now, while
    // it cannot take them.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    m_button->setEnabled(true);
    QApplication::restoreOverrideCursor();
    m_printing = false;
  });
  // The cursor and the notice are on screen before the handler holds the window.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  if (m_notice && m_notice->isVisible()) m_notice->repaint();
  if (print()) m_reached = true;
}
