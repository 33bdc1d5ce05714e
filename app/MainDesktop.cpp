// The main window on the desktop: its icon, the About box, files dropped on it
// and the file it was started with.
#include <QApplication>
#include <QShortcut>

#include "app/AboutBox.h"
#include "app/DesktopIdentity.h"
#include "app/FileDrop.h"
#include "app/Main.h"
#include "app/PrintBusy.h"
#include "platform/ErrorBox.h"

void TfrmMain::setUpDesktop() {
  setWindowIcon(ondrevel::programIcon());
  auto* about = new QShortcut(QKeySequence(Qt::Key_F1), this);
  about->setObjectName(QStringLiteral("aboutShortcut"));
  connect(about, &QShortcut::activated, this, &TfrmMain::showAbout);
  // A drop while a print holds the window, or while a box or dialog waits for
  // an answer, is not taken.
  new FileDrop(
      this, [this](const QString& path) { importFile(path); },
      [this] { return !(m_printBusy && m_printBusy->printing()) && !QApplication::activeModalWidget(); });
}

void TfrmMain::importStartFile() {
  if (m_startFile.isEmpty()) return;
  const QString file = m_startFile;
  m_startFile.clear();
  importFile(file);
}

void TfrmMain::showAbout() {
  ondrevel::guarded([this] { ondrevel::showAboutBox(this, dataModule()); });
}
