#pragma once
#include <QPointer>
#include <QStyledItemDelegate>
#include <vector>

#include "controls/DistinctElide.h"

class QTableView;

// The cells of a grid whose texts are longer than their columns: each is cut so
// that what tells it apart from the other rows on screen stays readable (see
// DistinctElide.h), and a cell that is cut shows its whole text as its tooltip.
// The rows compared are the ones the grid shows at the moment, which are the
// ones a person reads together; the columns keep their widths.
class TDistinctElideDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit TDistinctElideDelegate(QTableView* view);

  // The text the cell shows, as it is drawn at the column's width.
  QString shownText(const QModelIndex& index) const;

  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  // The width the style leaves for the text of a cell drawn with `option`.
  int textWidth(const QStyleOptionViewItem& option) const;
  QString fitted(const QString& text, const QStyleOptionViewItem& option, const QModelIndex& index) const;
  ondrevel::controls::SharedEnds endsOf(const QModelIndex& index) const;
  void forget() { m_columns.clear(); }
  void watchModel();

  QTableView* m_view;
  QPointer<QAbstractItemModel> m_model;
  // Per column, for the rows on screen when it was worked out.
  struct Column {
    int first = -1;
    int last = -1;
    std::vector<ondrevel::controls::SharedEnds> ends;
  };
  mutable std::vector<Column> m_columns;
};
