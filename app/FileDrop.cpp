/*
 * Watches the drag events of the whole application and takes those that carry one local file over
 * the given window. Events that pass the checks are accepted and kept from the widget beneath; the
 * others go on their normal way.
 */
#include "app/FileDrop.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

FileDrop::FileDrop(QWidget* window, std::function<void(const QString&)> open, std::function<bool()> accepting)
    : QObject(window), m_window(window), m_open(std::move(open)), m_accepting(std::move(accepting)) {
  // Fields that take dropped text see the drag first; the application's filter
  // sees it before them.
  window->setAcceptDrops(true);
  qApp->installEventFilter(this);
}

FileDrop::~FileDrop() {
  // The application object may already be gone when the window is destroyed late.
  if (qApp) qApp->removeEventFilter(this);
}

std::optional<QString> FileDrop::droppedFile(const QMimeData* data) {
  if (!data || !data->hasUrls()) return std::nullopt;
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
  const QString path = urls.front().toLocalFile();
  if (path.isEmpty()) return std::nullopt;
  return path;
}

bool FileDrop::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  // Other windows, such as dialogs, keep their own handling.
  if (!widget || widget->window() != m_window) return false;
  // Drag enter and drag move events derive from QDropEvent, so the cast holds for all three types.
  auto* drop = static_cast<QDropEvent*>(event);
  const std::optional<QString> file = droppedFile(drop->mimeData());
  if (!file || !m_accepting()) return false;
  // Never a move: the file manager would then remove the file the user dropped.
  const Qt::DropActions possible = drop->possibleActions();
  if (!(possible & (Qt::CopyAction | Qt::LinkAction))) return false;
  drop->setDropAction(possible & Qt::CopyAction ? Qt::CopyAction : Qt::LinkAction);
  drop->accept();
  if (type == QEvent::Drop) {
    // The path is copied into the timer's call, which runs after this event and its data have
    // ended.
    const QString path = *file;
    QTimer::singleShot(0, m_window, [this, path] { m_open(path); });
  }
  return true;
}
