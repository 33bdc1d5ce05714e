/*
 * Marks form fields with a thin line and shows the number of open points in a label whose wording
 * shrinks to fit. The marker filters its field's events to stay along the bottom edge. The label
 * takes a count through showCount and picks the longest wording that fits; a resize, font or style
 * change picks again. An accessibility class, registered with Qt at start-up, reads the full
 * sentence from the label whatever is on screen, and its press action emits the same signal as a
 * mouse click.
 */
#include "app/RuleWidgets.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kMarkerHeight = 2;
const QColor kMarkerColour(204, 0, 0);
const QColor kPressingColour(176, 0, 0);

}  // namespace

// The field must exist, since it is used at once; as the parent it also owns the marker. The
// filter reacts only to later events, hence the first follow() here.
TRuleMarker::TRuleMarker(QWidget* field) : QWidget(field) {
  setObjectName(QStringLiteral("ruleMarker"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  field->installEventFilter(this);
  follow();
}

bool TRuleMarker::eventFilter(QObject* watched, QEvent* event) {
  // A child added later is stacked above the marker, so follow() must raise it again. The event is
  // then passed on, so the field still handles it.
  if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) follow();
  return QWidget::eventFilter(watched, event);
}

// Along the field's bottom edge, above the field's own parts (a combo box's or a
// date picker's edit, a memo's viewport).
void TRuleMarker::follow() {
  const QWidget* field = parentWidget();
  setGeometry(0, field->height() - kMarkerHeight, field->width(), kMarkerHeight);
  raise();
}

void TRuleMarker::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kMarkerColour);
}

namespace {

// What the line says, from the whole sentence down to the fewest words; %1 the count.
const QStringList& openForms() {
  // Order matters: showFittingText takes the first form that fits, and keepRoomForTheShortestText
  // takes the last as the shortest.
  static const QStringList forms = {kRuleStatusOpenText, QStringLiteral("%1项需要补充或核对"),
                                    QStringLiteral("%1项待核对"), QStringLiteral("%1项")};
  return forms;
}
const QStringList& completeForms() {
  static const QStringList forms = {kRuleStatusCompleteText, QStringLiteral("已填写完整"), QStringLiteral("完整")};
  return forms;
}

// The count line to assistive technology: named by what it is, its whole text as
// its description and text, and its click as its action.
class TRuleStatusAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit TRuleStatusAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::StaticText) {
    addControllingSignal(QStringLiteral("clicked()"));
  }

  static QAccessibleInterface* factory(const QString& className, QObject* object) {
    // Qt asks with class names from the object's meta-object chain, so a match means a TRuleStatus
    // or a class derived from it; the cast in status() relies on this.
    if (className == QLatin1String("TRuleStatus") && object && object->isWidgetType())
      return new TRuleStatusAccessible(static_cast<QWidget*>(object));
    return nullptr;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The text interface is a second base class, so the cast shifts the pointer to that part; the
    // caller gets a bare void* and cannot adjust it.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text t) const override {
    switch (t) {
      case QAccessible::Name: return widget()->accessibleName();
      case QAccessible::Description:
      case QAccessible::Value: return full();
      case QAccessible::Help: return widget()->toolTip();
      default: return QAccessibleWidget::text(t);
    }
  }

  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& actionName) override {
    if (actionName == pressAction()) emit status()->clicked();
  }
  QStringList keyBindingsForAction(const QString&) const override { return {QStringLiteral("F8")}; }

  // The text interface, over the whole text.
  void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QString text(int startOffset, int endOffset) const override {
    const QString all = full();
    // A negative or too large end means the end of the text, and the start is held between 0 and
    // that end. In the 11 characters of "尚有3项需要补充或核对", offsets 2 and 4 give "3项", and 9 and 50
    // give "核对".
    if (endOffset < 0 || endOffset > all.size()) endOffset = int(all.size());
    startOffset = qBound(0, startOffset, endOffset);
    return all.mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return int(full().size()); }
  QRect characterRect(int) const override { return QRect(); }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = offset;
    return QString();
  }

 private:
  TRuleStatus* status() const { return static_cast<TRuleStatus*>(widget()); }
  QString full() const { return status()->fullText(); }
};

const bool kAccessibleInstalled = (QAccessible::installFactory(&TRuleStatusAccessible::factory), true);

}  // namespace

TRuleStatus::TRuleStatus(QWidget* parent) : QLabel(parent) {
  Q_UNUSED(kAccessibleInstalled);
  setObjectName(QStringLiteral("lblRuleStatus"));
  setAccessibleName(QStringLiteral("核对结果"));
  setAlignment(Qt::AlignCenter);
  setToolTip(kRuleStatusTip);
  setCursor(Qt::PointingHandCursor);
  // Never pushes the buttons aside: a narrow window takes the shorter words. It
  // keeps room for the shortest ones with a two-digit count, so the window is
  // never made so narrow that the line goes.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  keepRoomForTheShortestText();
}

void TRuleStatus::keepRoomForTheShortestText() {
  const QFontMetrics metrics(font());
  const int frame = width() - contentsRect().width();
  // Room for the wider of "88项" and "完整", plus the margins and frame that showFittingText takes
  // off again, and two spare pixels.
  setMinimumWidth(std::max(metrics.horizontalAdvance(openForms().last().arg(88)),
                           metrics.horizontalAdvance(completeForms().last())) +
                  2 * margin() + frame + 2);
}

void TRuleStatus::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    // The kept widths belong to the old font, so they go before anything is measured again.
    m_widths.clear();
    keepRoomForTheShortestText();
    showFittingText();
  }
}

QString TRuleStatus::fullText() const {
  if (m_count < 0) return QString();
  return m_count > 0 ? kRuleStatusOpenText.arg(m_count) : kRuleStatusCompleteText;
}

void TRuleStatus::showCount(int open, bool pressing) {
  // The flag is dropped at zero before the comparison, so that it cannot make an unchanged
  // complete line count as changed.
  pressing = pressing && open > 0;
  if (open == m_count && pressing == m_pressing) return;
  const bool countChanged = open != m_count;
  m_count = open;
  m_pressing = pressing;
  showFittingText();
  setToolTip(fullText() + QStringLiteral("。") + kRuleStatusTip);
  QPalette colours = palette();
  // The parent's colour is set back explicitly, because the label's own palette may still hold the
  // red of an earlier call.
  colours.setColor(QPalette::WindowText,
                   pressing ? kPressingColour : parentWidget() ? parentWidget()->palette().color(QPalette::WindowText)
                                                              : colours.color(QPalette::WindowText));
  setPalette(colours);
  if (countChanged && QAccessible::isActive()) {
    QAccessibleEvent description(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&description);
    QAccessibleValueChangeEvent value(this, fullText());
    QAccessible::updateAccessibility(&value);
  }
}

// The longest form of the text that the line's width holds. The widths are kept:
// the count changes with nearly every key the user types.
void TRuleStatus::showFittingText() {
  if (m_count < 0) return;
  const QStringList& forms = m_count > 0 ? openForms() : completeForms();
  const int room = contentsRect().width() - 2 * margin();
  QString shown;
  // If no form fits, the last one stays in shown, so the line is never empty. With 3 open points
  // it tries "尚有3项需要补充或核对" first and "3项" last.
  for (const QString& form : forms) {
    shown = m_count > 0 ? form.arg(m_count) : form;
    if (widthOf(shown) <= room) break;
  }
  if (text() != shown) setText(shown);
}

int TRuleStatus::widthOf(const QString& text) {
  auto known = m_widths.constFind(text);
  if (known != m_widths.constEnd()) return *known;
  // New counts keep bringing new texts, so the table is emptied once it holds more than 256;
  // widths are then measured again as needed.
  if (m_widths.size() > 256) m_widths.clear();
  const int width = fontMetrics().horizontalAdvance(text);
  m_widths.insert(text, width);
  return width;
}

void TRuleStatus::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  showFittingText();
}

void TRuleStatus::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // A press that is dragged off the label and released outside does nothing, as with a button.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}
