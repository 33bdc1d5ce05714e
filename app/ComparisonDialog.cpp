/*
 * Compares two applications while the dialog is being built and lists the differences in a
 * three-column table under a summary line. compareApplications() supplies the differences, addRow
 * turns each into cells, and long texts are split into one row per differing line. The records are
 * used only during construction, so a later change to either does not show here.
 */
#include "app/ComparisonDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTextDocument>
#include <QVBoxLayout>

#include "record/ApplicationDiff.h"

using namespace ondrevel;

namespace {

// The item has no owner until setItem() hands it to the table, which then deletes it.
QTableWidgetItem* cell(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  // Leaving out Qt::ItemIsEditable keeps the cell read only by itself, apart from the table's edit
  // triggers.
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  // A tool tip that looks like markup is shown as markup: a value from a file is
  // shown as the text it is.
  item->setToolTip(text.isEmpty() ? QString() : Qt::convertFromPlainText(text));
  return item;
}

QString numbered(int line, const QString& text) {
  return line ? QStringLiteral("第%1行：%2").arg(line).arg(text) : QString();
}

}  // namespace

ComparisonDialog::ComparisonDialog(QWidget* parent, const QString& olderTitle, const ApplicationRecord& older,
                                   const QString& newerTitle, const ApplicationRecord& newer)
    : QDialog(parent), m_table(new QTableWidget(this)), m_summary(new QLabel(this)) {
  setObjectName(QStringLiteral("dlgComparison"));
  setWindowTitle(QStringLiteral("申报资料比较"));
  setAccessibleName(windowTitle());

  const QList<FieldDifference> differences = compareApplications(older, newer);
  m_summary->setText(differences.isEmpty()
                         ? QStringLiteral("两份申报资料的内容相同。")
                         : QStringLiteral("有%1项不同（相同的项目不列出）：").arg(differences.size()));

  m_table->setObjectName(QStringLiteral("tblDifferences"));
  m_table->setColumnCount(3);
  m_table->setHorizontalHeaderLabels({QStringLiteral("项目"), olderTitle, newerTitle});
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setWordWrap(true);
  m_table->verticalHeader()->hide();
  const auto addRow = [this](const QString& caption, const QString& oldText, const QString& newText) {
    // The count before the insertion is the index of the new last row, so rows keep the order of
    // the differences.
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    m_table->setItem(row, 0, cell(caption));
    m_table->setItem(row, 1, cell(oldText));
    m_table->setItem(row, 2, cell(newText));
  };
  for (const FieldDifference& d : differences) {
    if (fieldDef(d.field).kind != FieldKind::LongText) {
      addRow(fieldLabel(d.field), d.oldValue, d.newValue);
      continue;
    }
    // Only the first row of a long text carries the field's label; the empty captions below it
    // mark rows of the same field.
    bool first = true;
    for (const LineDifference& line : d.lines) {
      addRow(first ? fieldLabel(d.field) : QString(), numbered(line.oldLine, line.oldText),
             numbered(line.newLine, line.newText));
      first = false;
    }
  }
  m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  m_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
  m_table->resizeRowsToContents();

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
  // The Close button has the reject role, so a click arrives as rejected(), not accepted().
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_summary);
  // The stretch factor gives the table the extra height when the window grows.
  layout->addWidget(m_table, 1);
  layout->addWidget(buttons);
  resize(900, 520);
}
