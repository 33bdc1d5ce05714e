#pragma once
// A window with a field before and after the control under test, and a keyboard
// that types into whatever has the focus, as a person's keyboard does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include "tests/support/TestSupport.h"

#include <ostream>

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace controls_test {

class TestWindow {
 public:
  TestWindow() : window(std::make_unique<QWidget>()) {
    layout = new QVBoxLayout(window.get());
    before = new QLineEdit(window.get());
    before->setObjectName(QStringLiteral("before"));
    layout->addWidget(before);
  }

  template <typename Control>
  Control* add(Control* control) {
    layout->addWidget(control);
    return control;
  }

  // Adds the field after the controls, shows the window and waits until it is active.
  void show() {
    after = new QLineEdit(window.get());
    after->setObjectName(QStringLiteral("after"));
    layout->addWidget(after);
    window->resize(320, 240);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }

  std::unique_ptr<QWidget> window;
  QVBoxLayout* layout = nullptr;
  QLineEdit* before = nullptr;
  QLineEdit* after = nullptr;
};

inline QWidget* focused() { return QApplication::focusWidget(); }

// Lets posted work (focus moves, deferred completions) run.
inline void settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// Types a script into the widget that has the focus. Ordinary characters are typed
// as keys (Chinese through key events carrying the text); "\b" is Backspace,
// "\x7f" Delete, "\r" Enter, and the other control characters are Ctrl+letter
// ("\x16" is Ctrl+V).
inline void press(const QString& script) {
  for (const QChar c : script) {
    QWidget* target = focused();
    ASSERT_NE(target, nullptr) << "nothing has the focus";
    const ushort u = c.unicode();
    if (u == '\b')
      QTest::keyClick(target, Qt::Key_Backspace);
    else if (u == 0x7F)
      QTest::keyClick(target, Qt::Key_Delete);
    else if (u == '\r')
      QTest::keyClick(target, Qt::Key_Return);
    else if (u >= 1 && u <= 26)
      QTest::keyClick(target, Qt::Key(Qt::Key_A + u - 1), Qt::ControlModifier);
    else
      ondrevel::testing::typeText(target, QString(c));
  }
}

inline void press(const char16_t* script) { press(QString::fromUtf16(script)); }

// Commits text through the input method, as a Chinese input method does when the
// user picks a candidate.
inline void commitThroughInputMethod(const QString& text) {
  QWidget* target = focused();
  ASSERT_NE(target, nullptr);
  QInputMethodEvent preedit(QStringLiteral("bei"), {});
  QApplication::sendEvent(target, &preedit);
  QInputMethodEvent commit;
  commit.setCommitString(text);
  QApplication::sendEvent(target, &commit);
}

// Columns of a widget's picture that hold text: dark pixels on the light field.
struct Ink {
  int left = -1;
  int right = -1;
  bool found() const { return left >= 0; }
  double centre() const { return (left + right) / 2.0; }
};

inline Ink inkOf(QWidget* widget) {
  const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  Ink ink;
  // Skip the frame: a few pixels on every side.
  for (int x = 4; x < image.width() - 4; ++x) {
    for (int y = 4; y < image.height() - 4; ++y) {
      if (qGray(image.pixel(x, y)) < 96) {
        if (ink.left < 0) ink.left = x;
        ink.right = x;
        break;
      }
    }
  }
  return ink;
}

}  // namespace controls_test
