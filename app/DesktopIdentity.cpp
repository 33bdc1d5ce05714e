#include "app/DesktopIdentity.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <map>

#include "platform/ProgramInfo.h"

namespace ondrevel {
namespace {

// The sizes built into the program: what window managers and task bars ask a
// window for (menus and launchers take the installed icon by its name).
constexpr int kIconSizes[] = {32, 48, 64};

// Decodes a size only when it is asked for: a window shown on a platform that
// shows no icon (offscreen) decodes none, and a desktop only the sizes it uses,
// when the window is first mapped rather than while the program starts.
class ProgramIconEngine : public QIconEngine {
 public:
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    const int wanted = qMax(size.width(), size.height());
    int chosen = kIconSizes[std::size(kIconSizes) - 1];
    for (const int available : kIconSizes) {
      if (available >= wanted) {
        chosen = available;
        break;
      }
    }
    QPixmap& loaded = m_loaded[chosen];
    if (loaded.isNull()) loaded.load(QStringLiteral(":/icons/%1-%2.png").arg(kDesktopId).arg(chosen));
    if (loaded.size() == size || loaded.isNull()) return loaded;
    return loaded.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
  }
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    const int side = qMin(qMin(size.width(), size.height()), kIconSizes[std::size(kIconSizes) - 1]);
    return QSize(side, side);
  }
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    QList<QSize> sizes;
    for (const int size : kIconSizes) sizes << QSize(size, size);
    return sizes;
  }
  QIconEngine* clone() const override { return new ProgramIconEngine(*this); }
  QString key() const override { return QStringLiteral("ondrevel-program-icon"); }

 private:
  std::map<int, QPixmap> m_loaded;
};

}  // namespace

QIcon programIcon() {
  static const QIcon icon(new ProgramIconEngine);
  return icon;
}

void applyDesktopIdentity() {
  QGuiApplication::setDesktopFileName(kDesktopId);
  QGuiApplication::setWindowIcon(programIcon());
}

}  // namespace ondrevel
