#include "app/Gauge.h"

#include <QPainter>

TCGauge::TCGauge(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

// The gauge moves while the thread is busy with the work it measures, so a
// paint merely scheduled would come only once all the work is done: each change
// of what it shows is painted and put on the screen at once. A change that
// leaves the percentage as it was is not painted again.
void TCGauge::setMaxValue(int max) {
  const int shown = percentDone();
  m_max = max;
  paintNow(shown);
}

void TCGauge::setProgress(int progress) {
  const int shown = percentDone();
  m_progress = progress;
  paintNow(shown);
}

void TCGauge::paintNow(int shownBefore) {
  if (percentDone() == shownBefore) return;
  if (!isVisible()) {
    update();
    return;
  }
  repaint();  // painted and sent to the display before this returns
}

int TCGauge::percentDone() const {
  if (m_max <= 0) return 0;
  return static_cast<int>((100LL * m_progress) / m_max);
}

void TCGauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect frame = rect().adjusted(0, 0, -1, -1);
  painter.fillRect(rect(), Qt::white);
  const QRect inner = frame.adjusted(1, 1, 0, 0);
  const int filled = inner.width() * percentDone() / 100;
  painter.fillRect(QRect(inner.left(), inner.top(), filled, inner.height()), Qt::black);
  painter.setPen(Qt::black);
  painter.drawRect(frame);
  // The text is drawn in white over the bar and in black over the rest.
  const QString text = QStringLiteral("%1%").arg(percentDone());
  painter.setClipRect(QRect(inner.left(), inner.top(), filled, inner.height()));
  painter.setPen(Qt::white);
  painter.drawText(inner, Qt::AlignCenter, text);
  painter.setClipRect(QRect(inner.left() + filled, inner.top(), inner.width() - filled, inner.height()));
  painter.setPen(Qt::black);
  painter.drawText(inner, Qt::AlignCenter, text);
}
