/*
 * Turns a std::exception that escapes event handling into an error box, so that it does not reach
 * Qt's event loop. guarded() catches around a single handler and notify() around each event
 * delivery; both hand messageOf()'s text to showStandardErrorBox().
 */
#include "platform/ErrorBox.h"

#include "platform/Dialogs.h"
#include "platform/Errors.h"

namespace ondrevel {
namespace {
QString g_applicationTitle;
}  // namespace

void setApplicationTitle(const QString& title) { g_applicationTitle = title; }
QString applicationTitle() { return g_applicationTitle.isEmpty() ? kApplicationTitle : g_applicationTitle; }

QString standardErrorText(const QString& message) {
  // Compares by code unit: "(a)" ends in 0x29, below 0x2E, and stays; "code 5" becomes "code 5.".
  if (message.isEmpty() || message.back().unicode() <= u'.') return message;
  // A Chinese sentence ends with its own full stop (or mark): no second one after it.
  static const QString sentenceEnds = QStringLiteral("。．！？");
  if (sentenceEnds.contains(message.back())) return message;
  return message + u'.';
}

void showStandardErrorBox(const QString& message) {
  showMessage(nullptr, standardErrorText(message), applicationTitle(), MessageIcon::Error);
}

void guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    showStandardErrorBox(messageOf(error));
  }
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    showStandardErrorBox(messageOf(error));
  }
  // Reached only after a caught exception: the event counts as not handled.
  return false;
}

}  // namespace ondrevel
