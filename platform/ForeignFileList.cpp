/*
 * Adds a second list to a QFileDialog for the names that foreignFileNames() finds in its folder.
 * The widget is a child of the dialog and refills itself when the dialog is shown, enters a folder
 * or changes filter. A click passes the shown name to the dialog, and activation also accepts it.
 */
#include "platform/ForeignFileList.h"

#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "platform/NativeFileName.h"

namespace ondrevel {
namespace {

// The patterns of a filter entry such as "交换文件(*.xml *.XML)"; all files when none.
QStringList patternsOf(const QString& filter) {
  // Anchored at the end, so only the last parentheses count: "A (old) (*.xml *.XML)" gives "*.xml"
  // and "*.XML".
  static const QRegularExpression inParentheses(QStringLiteral("\\(([^()]*)\\)\\s*$"));
  const QRegularExpressionMatch match = inParentheses.match(filter);
  // An entry without parentheses is itself read as patterns; "()" leaves none and becomes "*".
  const QStringList patterns =
      (match.hasMatch() ? match.captured(1) : filter).split(u' ', Qt::SkipEmptyParts);
  return patterns.isEmpty() ? QStringList{QStringLiteral("*")} : patterns;
}

class ForeignFileList : public QWidget {
 public:
  explicit ForeignFileList(QFileDialog& dialog) : QWidget(&dialog), m_dialog(dialog) {
    setObjectName(QStringLiteral("foreignFiles"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(QStringLiteral("以下文件的名称不是 UTF-8 编码（按 GBK 显示）："), this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("foreignFileList"));
    m_list->setMaximumHeight(m_list->fontMetrics().height() * 6);
    caption->setBuddy(m_list);
    layout->addWidget(caption);
    layout->addWidget(m_list);
    hide();
    QObject::connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { choose(item); });
    QObject::connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
      choose(item);
      // accept() is protected in QFileDialog but public in QDialog; being virtual, the call still
      // runs the file dialog's version.
      static_cast<QDialog&>(m_dialog).accept();  // the dialog's own: it checks the name as typed
    });
    QObject::connect(&dialog, &QFileDialog::directoryEntered, this, [this] { refresh(); });
    QObject::connect(&dialog, &QFileDialog::filterSelected, this, [this] { refresh(); });
    // The show event gives the first fill, for a starting folder that was never entered by the
    // user.
    dialog.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &m_dialog && event->type() == QEvent::Show) refresh();
    // False lets the dialog handle the event as usual.
    return false;
  }

 private:
  void choose(QListWidgetItem* item) {
    if (item) m_dialog.selectFile(item->text());
  }

  void refresh() {
    m_list->clear();
    const QStringList patterns = patternsOf(m_dialog.selectedNameFilter());
    for (const QString& name : foreignFileNames(m_dialog.directory().path())) {
      // Patterns are matched against the decoded name, the one the user sees and choose() passes
      // on.
      const QString shown = shownFileName(name);
      if (QDir::match(patterns, shown)) m_list->addItem(shown);
    }
    setVisible(m_list->count() > 0);
  }

  QFileDialog& m_dialog;
  QListWidget* m_list = nullptr;
};

}  // namespace

void addForeignFileList(QFileDialog& dialog) {
  // Qt's own dialog is a grid; the list goes under everything else in it.
  auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
  // A dialog without a grid layout, such as a native one, is left unchanged.
  if (!grid) return;
  grid->addWidget(new ForeignFileList(dialog), grid->rowCount(), 0, 1, grid->columnCount());
}

}  // namespace ondrevel
