#pragma once
#include <QComboBox>
#include <QPointer>

class QLineEdit;

// The combo box of every window: an editable QComboBox with its own type-ahead
// completion and Enter-to-next.
//
// Completion: while the user types at the end of the text, the text is completed
// from the first list item that begins with it (letters compared without regard to
// case, the item's own case shown) and the completed remainder is selected, so the
// next typed character replaces it. Deleting (Backspace, Delete, cutting) never
// completes, nor does typing inside the text, nor an empty text. Qt's own completer
// is switched off. Without an edit part (setEditable(false)) nothing is completed.
//
// The window hooks its change handler to userChanged(), which fires only for what
// the user does: typing into the box (with the text as typed, before the
// completion) and choosing an item from the list. Programmatic setCurrentText,
// setEditText, setCurrentIndex and the completion itself never fire it.
//
// A box the user is not in shows the start of its text, never a long value's
// scrolled end.
//
// As a person meets it: the wheel changes the value only while the box has the
// focus (otherwise the page under it scrolls); the drop-down list is at least as
// wide as its widest entry; assistive technology hears the box by its accessible
// name, whatever it holds, and its edit part by the same name.
class TComboBoxEx : public QComboBox {
  Q_OBJECT
 public:
  explicit TComboBoxEx(QWidget* parent = nullptr);
  // A drop-down list from the start (as setEditable(false) after creation, but
  // without making the edit part first).
  enum ListOnly { DropDownList };
  TComboBoxEx(ListOnly, QWidget* parent);

 // Opens the list, widened to its widest entry first.
  void showPopup() override;
  // The width the list needs to show every entry whole.
  int listWidthForEntries() const;

 signals:
  void userChanged(const QString& text);

 protected:
  bool event(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void hookEditPart();
  void editPartEdited(const QString& text);
  void itemActivated(int index);
  void markShownItem(int index);
  void complete();
  void showStart();

  QPointer<QLineEdit> m_hooked;
  bool m_lastKeyDeletes = false;   // the last key press deletes text; cleared once used
  int m_userInput = 0;             // depth of key and input-method handling under way
  bool m_completionPending = false;
  bool m_leaving = false;
};
