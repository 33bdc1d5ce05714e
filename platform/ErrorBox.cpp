#include "platform/ErrorBox.h"

#include <QGuiApplication>

#include "platform/Dialogs.h"
#include "platform/Errors.h"

namespace ondrevel {

QString standardErrorText(const QString& message) {
  if (!message.isEmpty() && message.back().unicode() > u'.') return message + u'.';
  return message;
}

void showStandardErrorBox(const QString& message) {
  QString caption = QGuiApplication::applicationDisplayName();
  if (caption.isEmpty()) caption = kApplicationTitle;
  showMessage(nullptr, standardErrorText(message), caption, MessageIcon::Error);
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
  return false;
}

}  // namespace ondrevel
