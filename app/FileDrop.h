#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QMimeData;
class QWidget;

// A file dropped anywhere on a window (its fields included, which would otherwise
// take the file's name as text) is handed to `open`, once the drop has ended, so
// that the file manager is not held while the window imports and answers. Only a
// drag of exactly one local file is taken, and only while `accepting` says so;
// anything else (text, several files) is dropped as it always was.
class FileDrop : public QObject {
 public:
  FileDrop(QWidget* window, std::function<void(const QString& path)> open, std::function<bool()> accepting);
  ~FileDrop() override;

  // The one local file a drag carries, if that is all it carries.
  static std::optional<QString> droppedFile(const QMimeData* data);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* m_window;
  std::function<void(const QString&)> m_open;
  std::function<bool()> m_accepting;
};
