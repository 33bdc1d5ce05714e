#include "app/PageKeys.h"

#include <QApplication>
#include <QShortcut>
#include <QTabWidget>

FunctionPageKeys::FunctionPageKeys(QTabWidget* pages, QWidget* window) : QObject(window), m_pages(pages) {
  setObjectName(QStringLiteral("pageKeys"));
  const struct {
    QKeySequence keys;
    int step;
  } bindings[] = {
      {QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
      {QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
      {QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1},
      // Shift+Tab arrives as Backtab, with or without the Shift that made it.
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
      {QKeySequence(Qt::CTRL | Qt::Key_Backtab), -1},
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1},
  };
  for (const auto& binding : bindings) {
    auto* shortcut = new QShortcut(binding.keys, window);
    shortcut->setContext(Qt::WindowShortcut);
    shortcut->setAutoRepeat(true);
    const int step = binding.step;
    connect(shortcut, &QShortcut::activated, this, [this, step] { turn(step); });
  }
}

void FunctionPageKeys::turn(int step) {
  const int count = m_pages->count();
  if (count < 2) return;
  QWidget* focus = QApplication::focusWidget();
  const bool keyboardOnAPage = focus && m_pages->isAncestorOf(focus);
  m_pages->setCurrentIndex((m_pages->currentIndex() + step + count) % count);
  if (!keyboardOnAPage) return;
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
