#include "app/DesktopIdentity.h"

#include <QGuiApplication>

#include "platform/ProgramInfo.h"

namespace ondrevel {

QIcon programIcon() {
  static const QIcon icon = [] {
    QIcon made;
    for (const int size : {32, 48, 64, 128, 256})
      made.addFile(QStringLiteral(":/icons/%1-%2.png").arg(kDesktopId).arg(size), QSize(size, size));
    return made;
  }();
  return icon;
}

void applyDesktopIdentity() {
  QGuiApplication::setDesktopFileName(kDesktopId);
  QGuiApplication::setWindowIcon(programIcon());
}

}  // namespace ondrevel
