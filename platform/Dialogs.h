#pragma once
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;
class QFileDialog;

namespace ondrevel {

// Every message box, file dialog and immediate process end goes through here, so
// that tests can stand in for the person answering (a modal box would block them).

enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageButtons { Ok, YesNo, Choices };
enum class MessageAnswer { Ok, Yes, No };

struct MessageRequest {
  QWidget* owner = nullptr;  // nullptr: no owner window
  QString text;
  QString title;
  MessageIcon icon = MessageIcon::Information;
  MessageButtons buttons = MessageButtons::Ok;
  // Choices only: the buttons' captions, in order; the last one is what closing
  // the box or Escape chooses. `detail` explains them under the text.
  QStringList choices;
  QString detail;
};

class MessageService {
 public:
  virtual ~MessageService() = default;
  virtual MessageAnswer show(const MessageRequest& request) = 0;
  // A question with the program's own choices: the index of the one chosen.
  // Unless a service knows better, the box goes through show() and the last
  // choice, the one that changes nothing, is taken.
  virtual int choose(const MessageRequest& request) {
    show(request);
    return int(request.choices.size()) - 1;
  }
};

MessageAnswer showMessage(QWidget* owner, const QString& text, const QString& title,
                          MessageIcon icon, MessageButtons buttons = MessageButtons::Ok);
// Asks `text` with buttons captioned `choices` (the last one, which closing the
// box also chooses, should change nothing); the index of the chosen one.
int askChoice(QWidget* owner, const QString& text, const QString& detail, const QString& title, MessageIcon icon,
              const QStringList& choices);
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
