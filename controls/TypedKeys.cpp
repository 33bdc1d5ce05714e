/*
 * Turns a key press into the characters it types, or no value when it types none. Named keys are
 * settled first, then modifiers, and only what remains uses the event's own text.
 */
#include "controls/TypedKeys.h"

namespace ondrevel::controls {

std::optional<QString> typedCharacters(const QKeyEvent* event) {
  const int key = event->key();
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  const bool control = mods.testFlag(Qt::ControlModifier);
  const bool alt = mods.testFlag(Qt::AltModifier);

  switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Delete:
      return std::nullopt;
    case Qt::Key_Backspace:
      if (alt) return std::nullopt;
      return control ? QString(QChar(0x7F)) : QStringLiteral("\b");
    default:
      break;
  }
  // Alt alone makes accelerators, not characters (Ctrl+Alt is AltGr on some keyboards).
  if (alt && !control) return std::nullopt;
  if (control && !alt) {
    // Letters map to 1 to 26: Ctrl+C is 67 - 65 + 1 = 3.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return QString(QChar(key - Qt::Key_A + 1));
    return std::nullopt;
  }
  // Ctrl and Alt are here either both held or both up.
  const QString text = event->text();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

}  // namespace ondrevel::controls
