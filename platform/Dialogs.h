#pragma once
#include <QString>
#include <optional>

class QWidget;
class QFileDialog;

namespace ondrevel {

// Every message box, file dialog and immediate process end goes through here, so
// that tests can stand in for the person answering (a modal box would block them).

enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

struct MessageRequest {
  QWidget* owner = nullptr;  // nullptr: no owner window
  QString text;
  QString title;
  MessageIcon icon = MessageIcon::Information;
  MessageButtons buttons = MessageButtons::Ok;
};

class MessageService {
 public:
  virtual ~MessageService() = default;
  virtual MessageAnswer show(const MessageRequest& request) = 0;
};

MessageAnswer showMessage(QWidget* owner, const QString& text, const QString& title,
                          MessageIcon icon, MessageButtons buttons = MessageButtons::Ok);
// Installs a stand-in; nullptr restores the real message boxes.
void setMessageService(MessageService* service);

class FileChooser {
 public:
  virtual ~FileChooser() = default;
  // Runs the configured dialog; the chosen file name, or nothing when cancelled.
  virtual std::optional<QString> choose(QFileDialog& dialog) = 0;
};

std::optional<QString> runFileDialog(QFileDialog& dialog);
void setFileChooser(FileChooser* chooser);

class ProcessEnder {
 public:
  virtual ~ProcessEnder() = default;
  virtual void endProcess(int status) = 0;
};

// Ends the process at once with `status`, without further clean-up.
void endProcess(int status);
void setProcessEnder(ProcessEnder* ender);

}  // namespace ondrevel
