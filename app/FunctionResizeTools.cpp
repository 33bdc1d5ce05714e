#include "app/FunctionResizeTools.h"

#include <QPalette>
#include <algorithm>
#include <climits>

TScrollBox::TScrollBox(const QSize& extent, QWidget* parent) : QScrollArea(parent), m_extent(extent) {
  setFrameShape(QFrame::NoFrame);
  // The page itself is no stop of the Tab key: it would be an invisible one
  // before the first field. Its fields take the focus and it scrolls to them.
  setFocusPolicy(Qt::NoFocus);
  // The scroll area resizes the sheet to the visible area but never below its
  // minimum: so the ranges are exactly extent minus visible size.
  setWidgetResizable(true);
  auto* sheet = new QWidget;
  sheet->setMinimumSize(extent);
  sheet->setAutoFillBackground(true);
  QPalette palette = sheet->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::HighlightedText));
  sheet->setPalette(palette);
  setWidget(sheet);
  viewport()->setAutoFillBackground(true);
  viewport()->setPalette(palette);
}

void FunctionResizeTools::TakeFirstWidth(const QScrollArea* box) {
  if (ReferenceWidth == 0) ReferenceWidth = box->width();
}

int FunctionResizeTools::shiftFor(int width, int reference) {
  if (width > reference) return (width - reference) / 2;
  if (width < reference) return -((reference - width) / 2);
  return 0;
}

void FunctionResizeTools::Recentre(QScrollArea* box) {
  if (!box->widget()) return;
  QList<QWidget*> controls;
  int left = INT_MAX;
  for (QObject* child : box->widget()->children()) {
    auto* control = qobject_cast<QWidget*>(child);
    if (!control || control->isWindow()) continue;
    controls << control;
    left = std::min(left, control->x());
  }
  if (controls.isEmpty()) return;
  int& withheld = m_withheld[box];
  const int wanted = left + shiftFor(box->width(), ReferenceWidth) - withheld;  // re-centring alone
  // (A page already nearer the edge than the margin is not pushed right by narrowing.)
  const int placed = std::max(wanted, std::min(kLeftMargin, left));
  withheld = placed - wanted;
  const int move = placed - left;
  if (move == 0) return;
  for (QWidget* control : controls) control->move(control->x() + move, control->y());
}

void FunctionResizeTools::RememberWidth(const QScrollArea* box) { ReferenceWidth = box->width(); }
