/*
 * Marks fields with a red strip and shows the number of open points in a clickable label. The
 * strip is a child of its field and filters that field's events to keep its place. The label
 * remembers its last count and colour state, and a left click on it emits a signal.
 */
#include "app/RuleWidgets.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kMarkerHeight = 2;
const QColor kMarkerColour(204, 0, 0);
const QColor kPressingColour(176, 0, 0);

}  // namespace

TRuleMarker::TRuleMarker(QWidget* field) : QWidget(field) {
  setObjectName(QStringLiteral("ruleMarker"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  field->installEventFilter(this);
  follow();
}

bool TRuleMarker::eventFilter(QObject* watched, QEvent* event) {
  // A child added later is stacked above the strip, so the strip must be raised again.
  if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) follow();
  return QWidget::eventFilter(watched, event);
}

// Along the field's bottom edge, above the field's own parts (a combo box's or a
// date picker's edit, a memo's viewport).
void TRuleMarker::follow() {
  const QWidget* field = parentWidget();
  // In a field 24 pixels high the strip starts at y = 22 and covers rows 22 and 23.
  setGeometry(0, field->height() - kMarkerHeight, field->width(), kMarkerHeight);
  raise();
}

void TRuleMarker::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kMarkerColour);
}

TRuleStatus::TRuleStatus(QWidget* parent) : QLabel(parent) {
  setObjectName(QStringLiteral("lblRuleStatus"));
  setAccessibleName(QStringLiteral("核对结果"));
  setAlignment(Qt::AlignCenter);
  setToolTip(kRuleStatusTip);
  setCursor(Qt::PointingHandCursor);
  // Never pushes the buttons aside: a narrow window cuts the line instead.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setMinimumWidth(0);
}

void TRuleStatus::showCount(int open, bool pressing) {
  // With nothing open the line is never red. The count starts at -1, so a first call with 0 still
  // sets the text.
  pressing = pressing && open > 0;
  if (open == m_count && pressing == m_pressing) return;
  m_count = open;
  m_pressing = pressing;
  setText(open > 0 ? kRuleStatusOpenText.arg(open) : kRuleStatusCompleteText);
  QPalette colours = palette();
  // The label's own palette may still hold the red, so the normal colour is taken from the parent.
  colours.setColor(QPalette::WindowText,
                   pressing ? kPressingColour : parentWidget() ? parentWidget()->palette().color(QPalette::WindowText)
                                                              : colours.color(QPalette::WindowText));
  setPalette(colours);
}

void TRuleStatus::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // A press dragged off the label and released there emits nothing.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}
