#include "app/PageKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTabWidget>

namespace {

// +1 for the next page, -1 for the one before, 0 for a key that turns nothing.
// Shift+Tab comes as Backtab, with the Shift that made it or (some keyboards)
// without.
int stepOf(const QKeyEvent* key) {
  const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
  if (!(modifiers & Qt::ControlModifier) || (modifiers & (Qt::AltModifier | Qt::MetaModifier))) return 0;
  const bool shift = modifiers & Qt::ShiftModifier;
  switch (key->key()) {
    case Qt::Key_Tab: return shift ? -1 : 1;
    case Qt::Key_Backtab: return -1;
    case Qt::Key_PageDown: return shift ? 0 : 1;
    case Qt::Key_PageUp: return shift ? 0 : -1;
    default: return 0;
  }
}

}  // namespace

FunctionPageKeys::FunctionPageKeys(QTabWidget* pages, QWidget* window)
    : QObject(window), m_pages(pages), m_window(window) {
  setObjectName(QStringLiteral("pageKeys"));
  // Every key press of the application passes here first: only the window's are taken.
  qApp->installEventFilter(this);
}

bool FunctionPageKeys::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != m_window) return false;
  const int step = stepOf(static_cast<QKeyEvent*>(event));
  if (step == 0) return false;
  if (event->type() == QEvent::ShortcutOverride) {
    // Claimed, so that no shortcut of a control takes it; the press comes here next.
    event->accept();
    return true;
  }
  turn(step);
  return true;
}

void FunctionPageKeys::turn(int step) {
  const int count = m_pages->count();
  if (count < 2) return;
  QWidget* focus = QApplication::focusWidget();
  const bool keyboardInWindow = focus && focus->window() == m_window;
  m_pages->setCurrentIndex((m_pages->currentIndex() + step + count) % count);
  if (!keyboardInWindow) return;
  // The first control of the new page in Tab order that takes the keyboard.
  QWidget* page = m_pages->currentWidget();
  for (QWidget* next = page->nextInFocusChain(); next && next != page; next = next->nextInFocusChain()) {
    if (!page->isAncestorOf(next)) continue;
    if ((next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(page) && next->isEnabled()) {
      next->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}
