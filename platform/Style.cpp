#include "platform/Style.h"

#include <QApplication>

namespace ondrevel {

void applyProgramStyle() {
  if (!qEnvironmentVariableIsEmpty("QT_STYLE_OVERRIDE")) return;
  // Besides its look, Qt's default style (Fusion) draws its tall frames and
  // scroll bars antialiased, and Qt hands every such fill to its paint threads
  // in slices: some 250 hand-overs between threads, a tenth of the start-up,
  // before the main window first shows. The Windows style draws them with
  // whole-pixel lines and fills on the window's own thread.
  QApplication::setStyle(QStringLiteral("Windows"));
}

}  // namespace ondrevel
