#include "controls/Comboboxex.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>

#include "controls/ComboboxexAccessible.h"
#include "controls/TypedKeys.h"
#include "controls/WheelFocus.h"

using ondrevel::controls::isEnterKey;

namespace {

// Keys that take text away. After them the text is left as the user made it:
// completing would put back what was just deleted.
bool deletesText(const QKeyEvent* event) {
  return event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete ||
         event->matches(QKeySequence::Cut) || event->matches(QKeySequence::DeleteEndOfLine) ||
         event->matches(QKeySequence::DeleteStartOfWord) ||
         event->matches(QKeySequence::DeleteEndOfWord) ||
         event->matches(QKeySequence::DeleteCompleteLine);
}

// Installed before any box exists, so that no box is ever described by Qt's own
// combo box interface (which Qt would keep for the box's whole life).
const bool kAccessibleInstalled = (QAccessible::installFactory(&TComboBoxExAccessible::factory), true);

}  // namespace

TComboBoxEx::TComboBoxEx(QWidget* parent) : TComboBoxEx(DropDownList, parent) {
  setEditable(true);
  hookEditPart();
}

TComboBoxEx::TComboBoxEx(ListOnly, QWidget* parent) : QComboBox(parent) {
  Q_UNUSED(kAccessibleInstalled);
  ondrevel::controls::takeWheelOnlyWithFocus(this);
  setInsertPolicy(QComboBox::NoInsert);
  connect(this, qOverload<int>(&QComboBox::activated), this, &TComboBoxEx::itemActivated);
  connect(this, qOverload<int>(&QComboBox::currentIndexChanged), this, &TComboBoxEx::markShownItem);
}

// The list marks the item the box shows also while it is closed (Qt marks it only
// when the list opens): assistive technology reads a drop-down list's value there.
void TComboBoxEx::markShownItem(int index) {
  QItemSelectionModel* selection = view()->selectionModel();
  if (!selection) return;
  // Selected only: the list's current item is where its keyboard would be.
  if (index < 0)
    selection->clearSelection();
  else
    selection->select(model()->index(index, modelColumn(), rootModelIndex()), QItemSelectionModel::ClearAndSelect);
}

// The edit part is made anew whenever the box becomes editable again, and Qt gives
// every new one its own completer: each is found here, connected and stripped of it.
void TComboBoxEx::hookEditPart() {
  QLineEdit* edit = lineEdit();
  if (edit != m_hooked) {
    m_hooked = edit;
    if (edit) {
      connect(edit, &QLineEdit::textEdited, this, &TComboBoxEx::editPartEdited,
              Qt::UniqueConnection);
      // What the program puts in (a Load, an Import, a pick) shows from its start
      // while the user is elsewhere: never a long value's scrolled end.
      connect(edit, &QLineEdit::textChanged, this, [this] {
        if (!hasFocus() && m_userInput == 0) showStart();
      });
    }
  }
  if (edit && edit->completer()) setCompleter(nullptr);
  // Typing goes to the edit part, so a screen reader announces it: by the box's name.
  if (edit && edit->accessibleName() != accessibleName()) edit->setAccessibleName(accessibleName());
}

bool TComboBoxEx::event(QEvent* event) {
  hookEditPart();
  return QComboBox::event(event);
}

void TComboBoxEx::wheelEvent(QWheelEvent* event) {
  if (ondrevel::controls::leaveWheelToPage(this, event)) return;
  QComboBox::wheelEvent(event);
}

int TComboBoxEx::listWidthForEntries() const {
  QAbstractItemView* list = view();
  int width = list->sizeHintForColumn(0) + 2 * list->frameWidth();
  if (count() > maxVisibleItems()) width += list->verticalScrollBar()->sizeHint().width();
  return width;
}

void TComboBoxEx::showPopup() {
  // Qt makes the list only as wide as the field, which cuts long entries
  // ("宁夏…治区"); a list may be wider than its field.
  view()->setMinimumWidth(listWidthForEntries());
  QComboBox::showPopup();
}

void TComboBoxEx::keyPressEvent(QKeyEvent* event) {
  if (isEnterKey(event)) {
    event->accept();
    m_lastKeyDeletes = false;
    QMetaObject::invokeMethod(this, [this] { focusNextChild(); }, Qt::QueuedConnection);
    return;
  }
  m_lastKeyDeletes = deletesText(event);
  ++m_userInput;
  QComboBox::keyPressEvent(event);
  --m_userInput;
  if (m_userInput == 0 && m_completionPending) complete();
}

void TComboBoxEx::inputMethodEvent(QInputMethodEvent* event) {
  m_lastKeyDeletes = false;
  ++m_userInput;
  QComboBox::inputMethodEvent(event);
  --m_userInput;
  if (m_userInput == 0 && m_completionPending) complete();
}

void TComboBoxEx::focusOutEvent(QFocusEvent* event) {
  // On leaving, Qt's combo box re-selects the item that matches the edited text and
  // reports it as activated; that is no choice of the user's.
  m_leaving = true;
  QComboBox::focusOutEvent(event);
  m_leaving = false;
  // Left for another control (not for its own list, a context menu or another
  // program): the box shows the start of its text, as every field does.
  if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason) showStart();
}

void TComboBoxEx::showStart() {
  QLineEdit* edit = lineEdit();
  if (edit && (edit->cursorPosition() != 0 || edit->hasSelectedText())) edit->setCursorPosition(0);
}

void TComboBoxEx::editPartEdited(const QString& text) {
  emit userChanged(text);
  // The completion waits until the edit part has finished its own change, so every
  // signal of that change still carries the typed text.
  m_completionPending = true;
  if (m_userInput == 0)
    QMetaObject::invokeMethod(this, [this] { if (m_completionPending) complete(); },
                              Qt::QueuedConnection);
}

void TComboBoxEx::itemActivated(int index) {
  if (m_leaving) return;
  emit userChanged(itemText(index));
}

void TComboBoxEx::complete() {
  m_completionPending = false;
  QLineEdit* edit = lineEdit();
  if (!edit) return;
  const QString typed = edit->text();
  if (m_lastKeyDeletes) {
    m_lastKeyDeletes = false;
    return;
  }
  const int caret = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
  if (typed.isEmpty() || caret != typed.size()) return;
  for (int i = 0; i < count(); ++i) {
    const QString item = itemText(i);
    if (!item.startsWith(typed, Qt::CaseInsensitive)) continue;
    setCurrentIndex(i);
    if (edit->text() != item) edit->setText(item);
    edit->setSelection(typed.size(), item.size() - typed.size());
    return;
  }
}
