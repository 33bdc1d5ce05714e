/*
 * Cuts the text of grid cells before the style draws them, so that the style receives a string
 * already fitted to the cell. The cut depends on what a row shares with the rows around it; endsOf
 * works that out for a whole range of rows and keeps it per column in m_columns. The cache holds
 * character counts, not cut strings, so a changed column width does not make it stale, while
 * scrolling and the model signals connected below clear it. Drawing, shownText and helpEvent all
 * go through initStyleOption, so they agree on the string.
 */
#include "controls/DistinctElideDelegate.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QToolTip>

using ondrevel::controls::SharedEnds;

TDistinctElideDelegate::TDistinctElideDelegate(QTableView* view) : QStyledItemDelegate(view), m_view(view) {
  // What is on screen, and what it holds, decide what each row shares.
  connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { forget(); });
  watchModel();
}

// The rows of a new model, or new rows of the same one, are compared afresh.
void TDistinctElideDelegate::watchModel() {
  QAbstractItemModel* model = m_view->model();
  if (model == m_model) return;
  // m_model is a QPointer, so a destroyed model reads as null here. A living one must be
  // disconnected, or its signals would go on clearing the cache.
  if (m_model) disconnect(m_model, nullptr, this, nullptr);
  m_model = model;
  forget();
  if (!model) return;
  const auto stale = [this] { forget(); };
  connect(model, &QAbstractItemModel::modelReset, this, stale);
  connect(model, &QAbstractItemModel::rowsInserted, this, stale);
  connect(model, &QAbstractItemModel::rowsRemoved, this, stale);
  connect(model, &QAbstractItemModel::dataChanged, this, stale);
  connect(model, &QAbstractItemModel::layoutChanged, this, stale);
}

int TDistinctElideDelegate::textWidth(const QStyleOptionViewItem& option) const {
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
  // The style draws the text inside this margin on either side.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  // With a text rectangle of 100 pixels and a frame margin of 2, this leaves 100 - 2 * 3 = 94.
  return textRect.width() - 2 * margin;
}

SharedEnds TDistinctElideDelegate::endsOf(const QModelIndex& index) const {
  // A model set on the view later is noticed here, at the next lookup, before the cache is used.
  const_cast<TDistinctElideDelegate*>(this)->watchModel();
  const QAbstractItemModel* model = index.model();
  const int rows = model->rowCount(index.parent());
  int first = m_view->rowAt(0);
  int last = m_view->rowAt(m_view->viewport()->height() - 1);
  // rowAt gives -1 where there is no row, as below the last row of a short table.
  if (first < 0) first = 0;
  if (last < 0) last = rows - 1;
  if (index.row() < first || index.row() > last) {
    // A cell off the screen (asked for its tooltip or text): among its neighbours.
    first = std::max(0, index.row() - 10);
    // Row 3 of 100 is compared with rows 0 to 13.
    last = std::min(rows - 1, index.row() + 10);
  }
  const int column = index.column();
  // New entries start with first = -1, which no lookup asks for, so they are filled on first use.
  if (int(m_columns.size()) <= column) m_columns.resize(size_t(column) + 1);
  Column& cached = m_columns[size_t(column)];
  // The range is checked as well, because a taller viewport shows more rows without any scrolling.
  if (cached.first != first || cached.last != last || int(cached.ends.size()) != last - first + 1) {
    QStringList texts;
    for (int row = first; row <= last; ++row)
      texts << model->index(row, column, index.parent()).data(Qt::DisplayRole).toString();
    cached.first = first;
    cached.last = last;
    cached.ends = ondrevel::controls::sharedEnds(texts);
  }
  return cached.ends[size_t(index.row() - first)];
}

QString TDistinctElideDelegate::fitted(const QString& text, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
  const int width = textWidth(option);
  const QFontMetrics metrics(option.font);
  // Texts that fit return before endsOf, which spares reading the other rows.
  if (metrics.horizontalAdvance(text) <= width) return text;
  return ondrevel::controls::elideDistinct(text, endsOf(index), width,
                                           [&metrics](const QString& t) { return metrics.horizontalAdvance(t); });
}

void TDistinctElideDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (!option->features.testFlag(QStyleOptionViewItem::HasDisplay) || option->text.isEmpty()) return;
  option->text = fitted(option->text, *option, index);
  // The text is already cut; the style must not add an ellipsis of its own.
  option->textElideMode = Qt::ElideNone;
}

QString TDistinctElideDelegate::shownText(const QModelIndex& index) const {
  QStyleOptionViewItem option;
  option.initFrom(m_view->viewport());
  option.widget = m_view;
  option.font = m_view->font();
  option.rect = m_view->visualRect(index);
  initStyleOption(&option, index);
  return option.text;
}

bool TDistinctElideDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
  if (event->type() != QEvent::ToolTip || !index.isValid()) return QStyledItemDelegate::helpEvent(event, view, option, index);
  const QString whole = index.data(Qt::DisplayRole).toString();
  QStyleOptionViewItem cell = option;
  initStyleOption(&cell, index);
  // An uncut cell hides any tooltip still open from another cell.
  if (whole.isEmpty() || cell.text == whole) {
    QToolTip::hideText();
    return true;
  }
  QToolTip::showText(event->globalPos(), whole, view->viewport(), option.rect);
  return true;
}
