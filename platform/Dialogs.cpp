#include "platform/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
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

// A box must never open under a window that stays on top: the user would see
// that window frozen, and the box that waits for an answer not at all. So it
// belongs to that window when it has no shown owner (a window manager keeps a
// window's boxes above it), and prepareBox() makes it stay on top itself.
QWidget* boxOwner(const MessageRequest& r) {
  QWidget* onTop = stayOnTopWindow();
  return onTop && (!r.owner || !r.owner->isVisible()) ? onTop : r.owner;
}

void prepareBox(QMessageBox& box, const MessageRequest& r) {
  if (stayOnTopWindow()) box.setWindowFlag(Qt::WindowStaysOnTopHint);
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
}

class QtMessageService final : public MessageService {
 public:
  int choose(const MessageRequest& r) override {
    QMessageBox box(boxOwner(r));
    prepareBox(box, r);
    box.setInformativeText(r.detail);
    QList<QAbstractButton*> buttons;
    for (const QString& caption : r.choices) buttons << box.addButton(caption, QMessageBox::ActionRole);
    if (buttons.isEmpty()) return -1;
    // Enter and Escape both take the choice that changes nothing.
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons.last()));
    box.setEscapeButton(buttons.last());
    box.exec();
    const int chosen = int(buttons.indexOf(box.clickedButton()));
    return chosen >= 0 ? chosen : int(buttons.size()) - 1;
  }

  MessageAnswer show(const MessageRequest& r) override {
    QMessageBox box(boxOwner(r));
    prepareBox(box, r);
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

MessageService& messageService() {
  static QtMessageService real;
  return g_messages ? *g_messages : real;
}

}  // namespace

MessageAnswer showMessage(QWidget* owner, const QString& text, const QString& title,
                          MessageIcon icon, MessageButtons buttons) {
  return messageService().show(MessageRequest{owner, text, title, icon, buttons, {}, {}});
}
void setMessageService(MessageService* service) { g_messages = service; }

int askChoice(QWidget* owner, const QString& text, const QString& detail, const QString& title, MessageIcon icon,
              const QStringList& choices) {
  const MessageRequest request{owner, text, title, icon, MessageButtons::Choices, choices, detail};
  const int chosen = messageService().choose(request);
  return chosen >= 0 && chosen < choices.size() ? chosen : int(choices.size()) - 1;
}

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
