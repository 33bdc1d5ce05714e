#pragma once
#include <QApplication>
#include <QString>
#include <exception>
#include <functional>

namespace ondrevel {

// The application title: the caption of the standard error box.
inline const QString kApplicationTitle = QStringLiteral("Ondrevel电子填报系统");

// Sets the application title that the program's own boxes show. Kept here and
// not as Qt's application display name: on X11 Qt appends that name to every
// window title (" — name"), and the titles of the boxes and dialogs must be
// exactly their own. The taskbar names the program by its main window's title.
void setApplicationTitle(const QString& title);
// The application title; kApplicationTitle while none is set.
QString applicationTitle();

// Shows a failure that no handler caught: error icon, the application title as
// caption, and the message with "." appended when its last character sorts after
// "." and is not a Chinese sentence's own end (。．！？).
void showStandardErrorBox(const QString& message);
QString standardErrorText(const QString& message);

// Runs one event handler; whatever it lets escape goes to the standard error box,
// and the program goes on. Every handler is run through this, because Qt does not
// carry exceptions through its event loop.
void guarded(const std::function<void()>& handler);

// The backstop for anything a handler forgot to guard.
class GuardedApplication : public QApplication {
 public:
  GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace ondrevel
