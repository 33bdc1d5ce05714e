/*
 * Keeps a line edit and a non-editable combo box in step by position: row i of the box shows the
 * text half of string i in m_items, and the code half goes into the line edit. User input arrives
 * through codeTyped and textChosen, program writes go through showPair, and each updates the parts
 * with calls that do not set off those two slots again. Code that changes m_items must change the
 * rows too, because lookups in one are used as indexes into the other. An event filter on both
 * parts handles Enter and the focus leaving the pair.
 */
#include "controls/Editcombobox.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QSignalBlocker>

#include "controls/TypedKeys.h"

namespace {
constexpr int kGap = 8;               // between the code field and the choice list
constexpr int kDefaultCodeWidth = 55;
constexpr int kDefaultCodeHeight = 21;
}  // namespace

TEditComboBox::TEditComboBox(QWidget* parent)
    : QWidget(parent), m_code(new QLineEdit(this)), m_list(new QComboBox(this)) {
  m_list->setEditable(false);  // choice only
  m_color = palette().color(QPalette::Base);
  m_code->setGeometry(0, 0, kDefaultCodeWidth, kDefaultCodeHeight);
  m_code->installEventFilter(this);
  m_list->installEventFilter(this);
  setFocusProxy(m_code);  // the parts themselves stand in the tab order

  // Both signals fire for user actions only, so setText and setCurrentIndex elsewhere cannot loop
  // back into these slots.
  connect(m_code, &QLineEdit::textEdited, this, &TEditComboBox::codeTyped);
  connect(m_list, qOverload<int>(&QComboBox::activated), this, &TEditComboBox::textChosen);

  resize(200, 22);
  // A hidden widget gets its resize event only when shown, so the layout is done here once by
  // hand.
  followCodeFieldHeight();
  placeParts();
}

QSize TEditComboBox::sizeHint() const { return {200, m_code->height()}; }

// The first "=" splits the pair: "A=B=C" gives code "A" and text "B=C". Without one, the whole
// string is the code and the text is empty.
QString TEditComboBox::codeOf(const QString& pair) {
  const qsizetype eq = pair.indexOf(QLatin1Char('='));
  return eq < 0 ? pair : pair.left(eq);
}

QString TEditComboBox::textOf(const QString& pair) {
  const qsizetype eq = pair.indexOf(QLatin1Char('='));
  return eq < 0 ? QString() : pair.mid(eq + 1);
}

int TEditComboBox::indexOfCode(const QString& code) const {
  for (int i = 0; i < m_items.size(); ++i)
    if (codeOf(m_items[i]) == code) return i;
  return -1;
}

void TEditComboBox::AddItem(const QString& code, const QString& text) {
  m_items.append(code + QLatin1Char('=') + text);
  // The list would select its first entry by itself; the code field decides.
  const QSignalBlocker block(m_list);
  // Restoring the old index keeps an empty selection at -1 when the first row arrives.
  const int shown = m_list->currentIndex();
  m_list->addItem(text);
  m_list->setCurrentIndex(shown);
}

void TEditComboBox::ClearItem() {
  m_items.clear();
  m_list->clear();
}

void TEditComboBox::SetItems(const QStringList& items) {
  m_items = items;
  const QSignalBlocker block(m_list);
  m_list->clear();
  for (const QString& pair : m_items) m_list->addItem(textOf(pair));
  m_list->setCurrentIndex(m_code->text().isEmpty() ? -1 : indexOfCode(m_code->text()));
}

QString TEditComboBox::Code() const { return m_code->text(); }
QString TEditComboBox::Text() const { return m_list->currentText(); }
int TEditComboBox::Index() const { return m_list->currentIndex(); }

bool TEditComboBox::showPair(const QString& code, int index) {
  // Compared before writing, since afterwards both parts would always match.
  const bool changed = m_code->text() != code || m_list->currentIndex() != index;
  m_code->setText(code);
  m_list->setCurrentIndex(index);
  return changed;
}

// A code that no pair has stays in the field with nothing selected, until the focus leaves and the
// field is emptied.
void TEditComboBox::SetCode(const QString& code) {
  if (showPair(code, code.isEmpty() ? -1 : indexOfCode(code))) emit OnChange();
}

void TEditComboBox::SetText(const QString& text) {
  const int index = text.isEmpty() ? -1 : m_list->findText(text, Qt::MatchExactly);
  const bool changed =
      index < 0 ? showPair(QString(), -1) : showPair(codeOf(m_items.value(index)), index);
  if (changed) emit OnChange();
}

void TEditComboBox::SetIndex(int index) {
  bool changed;
  if (index < 0 || index >= m_list->count())
    changed = showPair(QString(), -1);
  else
    changed = showPair(codeOf(m_items.value(index)), index);
  if (changed) emit OnChange();
}

int TEditComboBox::EditWidth() const { return m_code->width(); }

void TEditComboBox::SetEditWidth(int width) {
  m_code->resize(width, m_code->height());
  placeParts();
}

void TEditComboBox::SetColor(const QColor& color) {
  m_color = color;
  for (QWidget* part : {static_cast<QWidget*>(m_code), static_cast<QWidget*>(m_list)}) {
    QPalette p = part->palette();
    p.setColor(QPalette::Base, color);
    part->setPalette(p);
  }
}

// Typing a code: the first pair whose code begins with it, in list order.
void TEditComboBox::codeTyped(const QString& code) {
  int found = -1;
  if (!code.isEmpty()) {
    for (int i = 0; i < m_items.size(); ++i) {
      if (codeOf(m_items[i]).startsWith(code, Qt::CaseSensitive)) {
        found = i;
        break;
      }
    }
  }
  // With "10=A" and "12=B", typing "1" selects row 0 while the field still reads "1"; leaving the
  // control then turns it into "10".
  m_list->setCurrentIndex(found);
  emit OnChange();
}

void TEditComboBox::textChosen(int index) {
  m_code->setText(index >= 0 ? codeOf(m_items.value(index)) : QString());
  emit OnChange();
}

void TEditComboBox::placeParts() {
  // At the starting width of 200 the list begins at 55 + 8 = 63 and is 137 wide; a control
  // narrower than that offset gives it width 0, not a negative one.
  const int left = m_code->width() + kGap;
  m_list->setGeometry(left, 0, qMax(0, width() - left), height());
}

// The control is as high as its code field, whatever size it is given.
void TEditComboBox::followCodeFieldHeight() {
  // setFixedHeight can cause another resize, which calls this again; the test ends that round.
  if (minimumHeight() != m_code->height() || maximumHeight() != m_code->height())
    setFixedHeight(m_code->height());
}

void TEditComboBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  followCodeFieldHeight();
  placeParts();
}

void TEditComboBox::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // The code field is as high as its font needs.
    m_code->resize(m_code->width(), m_code->sizeHint().height());
    followCodeFieldHeight();
    placeParts();
  }
}

bool TEditComboBox::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress &&
      ondrevel::controls::isEnterKey(static_cast<QKeyEvent*>(event))) {
    // Queued so that the focus moves only after this key press has been handled.
    QMetaObject::invokeMethod(this, [this] { focusNextChild(); }, Qt::QueuedConnection);
    return true;
  }
  if (event->type() == QEvent::FocusOut) {
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    QWidget* now = QApplication::focusWidget();
    // Moving between the code field and the list is not leaving, nor is opening a popup or
    // switching windows.
    const bool stillInside = now && (now == this || isAncestorOf(now));
    if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason && !stillInside) {
      const int index = m_list->currentIndex();
      m_code->setText(index >= 0 ? codeOf(m_items.value(index)) : QString());
      emit ONExit();
    }
  }
  return QWidget::eventFilter(watched, event);
}
