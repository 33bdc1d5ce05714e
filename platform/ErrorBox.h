#pragma once
#include <QApplication>
#include <QString>
#include <exception>
#include <functional>

namespace ondrevel {

// The application title: the caption of the standard error box.
inline const QString kApplicationTitle = QStringLiteral("Ondrevel电子填报系统");

// Shows a failure that no handler caught: error icon, the application title as
// caption, and the message with "." appended when its last character sorts after ".".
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
