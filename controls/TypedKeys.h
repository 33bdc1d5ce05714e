#pragma once
#include <QKeyEvent>
#include <QString>

#include <optional>

namespace ondrevel::controls {

// The characters a key press types, as the keyboard would deliver them as
// characters: printable text, Backspace as "\b", and Ctrl+letter as the control
// character of that letter (so Ctrl+V is "\x16", whatever text the platform put
// into the event). Keys that type nothing are navigation and editing keys, Delete,
// Tab, Escape, Enter, and Alt combinations (menu accelerators): for them there is
// no value, and the field's filter does not look at them.
std::optional<QString> typedCharacters(const QKeyEvent* event);

// Enter on the main keyboard or the keypad, with or without modifiers.
inline bool isEnterKey(const QKeyEvent* event) {
  return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

}  // namespace ondrevel::controls
