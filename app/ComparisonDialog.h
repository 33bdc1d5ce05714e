#pragma once
// What changed between a saved application and the file just imported: a window
// of its own beside the main window, read only, so that the user can look at it
// while working on the imported application. One row for each field that
// differs, the saved value beside the file's; a long text a row for each line
// that differs. The same comparison as ondrevel-cli diff.
#include <QDialog>

#include "record/ApplicationRecord.h"

class QLabel;
class QTableWidget;

class ComparisonDialog : public QDialog {
  Q_OBJECT
 public:
  ComparisonDialog(QWidget* parent, const QString& olderTitle, const ondrevel::ApplicationRecord& older,
                   const QString& newerTitle, const ondrevel::ApplicationRecord& newer);

  QTableWidget* table() const { return m_table; }
  QLabel* summary() const { return m_summary; }

 private:
  QTableWidget* m_table;
  QLabel* m_summary;
};
