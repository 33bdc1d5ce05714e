#include "app/FunctionResizeTools.h"

#include <QPalette>

TScrollBox::TScrollBox(const QSize& extent, QWidget* parent) : QScrollArea(parent), m_extent(extent) {
  setFrameShape(QFrame::NoFrame);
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

void FunctionResizeTools::Recentre(QScrollArea* box) const {
  const int shift = shiftFor(box->width(), ReferenceWidth);
  if (shift == 0 || !box->widget()) return;
  for (QObject* child : box->widget()->children()) {
    auto* control = qobject_cast<QWidget*>(child);
    if (control && !control->isWindow()) control->move(control->x() + shift, control->y());
  }
}

void FunctionResizeTools::RememberWidth(const QScrollArea* box) { ReferenceWidth = box->width(); }
