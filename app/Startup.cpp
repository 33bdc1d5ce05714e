#include "app/Startup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QThread>
#include <QWindow>
#include <memory>

#include "app/DesktopIdentity.h"
#include "app/Fdm.h"
#include "app/Gauge.h"
#include "app/Main.h"
#include "app/Searchreg.h"
#include "app/Splash.h"
#include "platform/ErrorBox.h"
#include "platform/Errors.h"
#include "platform/Fonts.h"
#include "platform/QtTexts.h"
#include "platform/Style.h"

namespace ondrevel {
namespace {

void step(const StartupOptions& options, const char* name) {
  if (options.onStep) options.onStep(name);
}

// A window is on the screen once the display (and its window manager, which
// frames and maps it first) says so; until then nothing painted on it shows.
// Waits for that, but never longer than a moment: a display that does not answer
// must not hold the start up.
void waitUntilOnScreen(QWidget* window) {
  QElapsedTimer waited;
  waited.start();
  while (window->windowHandle() && !window->windowHandle()->isExposed() && waited.elapsed() < 2000) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QThread::msleep(5);
  }
}

void centreOnScreen(QWidget* window) {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
  }
}

// The globals name the objects while they live; the application owns them.
template <typename T>
struct Owned {
  T*& global;
  std::unique_ptr<T> object;
  explicit Owned(T*& g) : global(g) {}
  void reset(T* value) {
    object.reset(value);
    global = value;
  }
  ~Owned() {
    global = nullptr;
    object.reset();
  }
};

}  // namespace

void initialiseApplication(QApplication& app) {
  applyDesktopIdentity();
  installQtChineseTexts(app);
  applyProgramStyle();
  installFontSubstitutions();
  // The dialog font of a Chinese desktop (宋体, 12 pixels), which the windows
  // set for themselves as well: what takes the default font (the splash's gauge,
  // message boxes, a control measured before it inherits its window's font)
  // then uses the face those windows load anyway, not a second one with its own
  // list of fallback fonts.
  QApplication::setFont(formFont(QStringLiteral("宋体"), 12));
}

int runStartup(QApplication& app, const StartupOptions& options) {
  // Destroyed in reverse order at the end: the windows before the data module.
  Owned<Tdm> data(dm);
  Owned<TfrmMain> main(frmMain);
  Owned<TfrmSearchReg> search(frmSearchReg);
  Owned<TfrmSplash> splash(frmSplash);
  try {
    initialiseApplication(app);

    splash.reset(new TfrmSplash());
    centreOnScreen(frmSplash);
    frmSplash->show();
    // Its first exposure paints it whole; the gauge then paints each change itself.
    waitUntilOnScreen(frmSplash);
    QCoreApplication::processEvents();
    frmSplash->ProcessBar->setMaxValue(3);
    frmSplash->ProcessBar->setProgress(0);
    step(options, "splash");

    setApplicationTitle(kApplicationTitle);
    step(options, "title");

    data.reset(new Tdm());
    step(options, "dm");
    if (!ConnectionOk) return -1;
    frmSplash->ProcessBar->addProgress(1);

    // The cover only: the other pages are built once the window is on the screen.
    // It works on the data module made here, which outlives it.
    MainWindowLinks links;
    links.dataModule = [module = data.object.get()] { return module; };
    main.reset(new TfrmMain(nullptr, TfrmMain::Building::CoverFirst, std::move(links)));
    if (!options.importFile.isEmpty()) frmMain->setStartFile(options.importFile);
    step(options, "main");
    frmSplash->ProcessBar->addProgress(1);

    // Hidden until the user first searches: its controls are made then.
    search.reset(new TfrmSearchReg(nullptr, TfrmSearchReg::Building::OnFirstShow));
    frmMain->setSearchDialog(frmSearchReg);
    step(options, "search");
    frmSplash->ProcessBar->addProgress(1);
    QCoreApplication::processEvents();

    QThread::msleep(static_cast<unsigned long>(options.pause.count()));
    step(options, "pause");

    frmSplash->hide();
    splash.reset(nullptr);
    step(options, "splash-gone");

    frmMain->show();
    step(options, "loop");
    app.exec();
    return 0;
  } catch (const std::exception& error) {
    showStandardErrorBox(messageOf(error));
    return 0;
  }
}

}  // namespace ondrevel

// Whoever makes a main window without saying otherwise (the tests, the
// benchmarks) gives it the objects start-up's names stand for at the time.
MainWindowLinks MainWindowLinks::programWide() {
  MainWindowLinks links;
  links.dataModule = [] { return dm; };
  links.searchDialog = [] { return frmSearchReg; };
  return links;
}
