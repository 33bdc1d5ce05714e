// The baseline of the start-up benchmark: the least a Qt Widgets program does to
// show a window with Chinese text. One window, one label, nothing of the program;
// on its standard output the moment the window has been shown and painted, with
// the process's peak memory so far, as the program's probe reports it.
#include <sys/resource.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>

namespace {

class ShownWatcher : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed())
      QTimer::singleShot(0, [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("shown %ld\n", usage.ru_maxrss);
        std::fflush(stdout);
        std::_Exit(0);
      });
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("电子填报"));
  auto* label = new QLabel(QStringLiteral("电子填报系统"), &window);
  window.setCentralWidget(label);
  window.resize(792, 567);
  window.winId();
  window.windowHandle()->installEventFilter(new ShownWatcher(&window));
  window.show();
  return app.exec();
}
