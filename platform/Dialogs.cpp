#include "platform/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>

namespace ondrevel {
namespace {

// A shown window of the program that stays above all others (the start-up
// splash), or nullptr.
QWidget* stayOnTopWindow() {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible() && window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) return window;
  return nullptr;
}

class QtMessageService final : public MessageService {
 public:
  MessageAnswer show(const MessageRequest& r) override {
    // A box must never open under a window that stays on top: the user would
    // see that window frozen, and the box that waits for an answer not at all.
    // So it stays on top itself, and belongs to that window when it has no shown
    // owner: a window manager keeps a window's boxes above it.
    QWidget* onTop = stayOnTopWindow();
    QWidget* owner = r.owner;
    if (onTop && (!owner || !owner->isVisible())) owner = onTop;
    QMessageBox box(owner);
    if (onTop) box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // The box takes the keyboard once it is on the screen, also where no window
    // manager hands it over.
    QTimer::singleShot(0, &box, [&box] {
      box.raise();
      box.activateWindow();
    });
    box.setWindowTitle(r.title);
    box.setText(r.text);
    switch (r.icon) {
      case MessageIcon::None: box.setIcon(QMessageBox::NoIcon); break;
      case MessageIcon::Information: box.setIcon(QMessageBox::Information); break;
      case MessageIcon::Warning: box.setIcon(QMessageBox::Warning); break;
      case MessageIcon::Error: box.setIcon(QMessageBox::Critical); break;
      case MessageIcon::Question: box.setIcon(QMessageBox::Question); break;
    }
    if (r.buttons == MessageButtons::YesNo) {
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton(QMessageBox::Yes);
      box.setEscapeButton(QMessageBox::No);
      return box.exec() == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return MessageAnswer::Ok;
  }
};

class QtFileChooser final : public FileChooser {
 public:
  std::optional<QString> choose(QFileDialog& dialog) override {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
  }
};

class ExitEnder final : public ProcessEnder {
 public:
  void endProcess(int status) override { std::_Exit(status); }
};

MessageService* g_messages = nullptr;
FileChooser* g_chooser = nullptr;
ProcessEnder* g_ender = nullptr;

}  // namespace

MessageAnswer showMessage(QWidget* owner, const QString& text, const QString& title,
                          MessageIcon icon, MessageButtons buttons) {
  static QtMessageService real;
  MessageService* service = g_messages ? g_messages : &real;
  return service->show(MessageRequest{owner, text, title, icon, buttons});
}
void setMessageService(MessageService* service) { g_messages = service; }

std::optional<QString> runFileDialog(QFileDialog& dialog) {
  static QtFileChooser real;
  return (g_chooser ? g_chooser : &real)->choose(dialog);
}
void setFileChooser(FileChooser* chooser) { g_chooser = chooser; }

void endProcess(int status) {
  static ExitEnder real;
  (g_ender ? g_ender : &real)->endProcess(status);
}
void setProcessEnder(ProcessEnder* ender) { g_ender = ender; }

}  // namespace ondrevel
