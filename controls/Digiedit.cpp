#include "controls/Digiedit.h"

#include <QDate>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include "controls/TypedKeys.h"
#include "platform/UserDateFormats.h"

using ondrevel::controls::isEnterKey;
using ondrevel::controls::typedCharacters;

QPointer<TDigiEdit> TDigiEdit::s_reclaiming;

namespace {

// Month lengths, January first. February has 29 days in a leap year: a real
// 29 February must survive the field, and only a day the month cannot have is
// cut back to the month's last day.
constexpr int EditDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

int monthLength(int year, int month) {
  if (month == 2 && year > 0 && QDate::isLeapYear(year)) return 29;
  return EditDays[month - 1];
}

// Positions of the date mask, 0-based: yyyy?MM?dd.
constexpr int kMaskLength = 10;
constexpr int kFirstSeparator = 4;
constexpr int kMonthTens = 5;
constexpr int kMonthUnits = 6;
constexpr int kSecondSeparator = 7;
constexpr int kDayTens = 8;
constexpr int kDayUnits = 9;

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Number of two mask positions when both hold digits, else -1.
int twoDigits(const QString& text, int tens) {
  if (!isAsciiDigit(text[tens]) || !isAsciiDigit(text[tens + 1])) return -1;
  return text[tens].digitValue() * 10 + text[tens + 1].digitValue();
}

// The year when all four of its digits are typed, else 0.
int completeYear(const QString& text) {
  for (int i = 0; i < 4; ++i)
    if (!isAsciiDigit(text[i])) return 0;
  return text.left(4).toInt();
}

// The longest day the mask allows while typing: the month's length when the
// month is known (February counted with 29 days until the year says otherwise),
// else 31.
int longestDay(const QString& text) {
  const int month = twoDigits(text, kMonthTens);
  if (month < 1 || month > 12) return 31;
  const int year = completeYear(text);
  if (month == 2 && year == 0) return 29;
  return monthLength(year, month);
}

QChar separatorOfShortDateFormat() {
  for (const QChar c : ondrevel::shortDateFormat()) {
    if (c == QLatin1Char('y') || c == QLatin1Char('M') || c == QLatin1Char('d')) continue;
    if (c == QLatin1Char('\'')) continue;
    return c;
  }
  return QLatin1Char('-');
}

}  // namespace

TDigiEdit::TDigiEdit(QWidget* parent)
    : QLineEdit(parent), m_maskSeparator(separatorOfShortDateFormat()) {
  // Connected before anyone else can connect, so HasMinus is current when the
  // window's change handler runs.
  connect(this, &QLineEdit::textChanged, this,
          [this](const QString& text) { m_hasMinus = text.contains(QLatin1Char('-')); });
  // Text the program puts into a field the user is not in (a Load, an Import, a
  // review-page copy) is shown from its start: a long address or number scrolled
  // to its end reads as another one ("10-12345678转123" for "010-...").
  connect(this, &QLineEdit::textChanged, this, [this] {
    if (hasFocus() || m_typing > 0) return;
    m_leftAt = -1;  // a new text: the user's caret position is gone with the old one
    showStart();
  });
}

void TDigiEdit::showStart() {
  if (cursorPosition() != 0 || hasSelectedText()) setCursorPosition(0);
}

QString TDigiEdit::emptyDateMask() const {
  return QStringLiteral("    ") + m_maskSeparator + QStringLiteral("  ") + m_maskSeparator +
         QStringLiteral("  ");
}

void TDigiEdit::SetStyle(TEditStyle style) {
  m_style = style;
  if (style == esInteger || style == esFloat) {
    SetAlignment(taRightJustify);
    clear();
  } else {
    SetAlignment(taLeftJustify);
  }
  if (style == esDate) {
    setMaxLength(kMaskLength);
    setText(emptyDateMask());
    setCursorPosition(0);  // typing starts with the year
  }
}

void TDigiEdit::SetAlignment(TAlignment alignment) {
  m_alignment = alignment;
  showDisplayAlignment(hasFocus());
}

void TDigiEdit::showDisplayAlignment(bool editing) {
  Qt::Alignment horizontal = Qt::AlignLeft;
  if (!editing && m_alignment == taRightJustify) horizontal = Qt::AlignRight;
  if (!editing && m_alignment == taCenter) horizontal = Qt::AlignHCenter;
  setAlignment(horizontal | Qt::AlignVCenter);
}

int TDigiEdit::selectionStartOrCaret() const {
  return hasSelectedText() ? selectionStart() : cursorPosition();
}

bool TDigiEdit::acceptsCharacter(QChar c) const {
  switch (m_style) {
    case esString:
      return c != QLatin1Char('\'') && c != QLatin1Char('"') && c != QLatin1Char('_') &&
             c != QLatin1Char('%');
    case esTime:
      return true;
    case esInteger:
    case esFloat:
      if (isAsciiDigit(c) || c == QLatin1Char('\b')) return true;
      if (c == QLatin1Char('-')) return !m_hasMinus && selectionStartOrCaret() == 0;
      if (m_style == esFloat && c == QLatin1Char('.')) {
        // One decimal point: a second one is refused unless it replaces the first.
        QString rest = text();
        if (hasSelectedText()) rest.remove(selectionStart(), selectedText().size());
        return !rest.contains(QLatin1Char('.'));
      }
      return false;
    case esDate:
      return isAsciiDigit(c);
  }
  return false;
}

void TDigiEdit::keyPressEvent(QKeyEvent* event) {
  const Typing typing(m_typing);
  if (isEnterKey(event)) {
    // Swallowed: Enter goes on to the next control once this key is done with.
    event->accept();
    QMetaObject::invokeMethod(this, [this] { focusNextChild(); }, Qt::QueuedConnection);
    return;
  }
  if (isReadOnly()) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  if (m_style == esDate && event->key() == Qt::Key_Delete) {
    event->accept();  // the mask is typed over, never shortened
    return;
  }
  const std::optional<QString> typed = typedCharacters(event);
  if (!typed || m_style == esTime) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  event->accept();
  if (m_style != esDate && typed->size() == 1) {
    // One ordinary character: let the edit type it (Backspace, clipboard keys) if allowed.
    if (acceptsCharacter(typed->at(0))) QLineEdit::keyPressEvent(event);
    return;
  }
  typeCharacters(*typed);
}

void TDigiEdit::inputMethodEvent(QInputMethodEvent* event) {
  const Typing typing(m_typing);
  const QString commit = event->commitString();
  if (m_style == esTime || commit.isEmpty() || isReadOnly()) {
    QLineEdit::inputMethodEvent(event);
    return;
  }
  // The composition itself (preedit) is shown as usual; what it commits is typed
  // character by character through the filter.
  QInputMethodEvent composing(event->preeditString(), event->attributes());
  if (m_style == esString) {
    QString kept;
    for (const QChar c : commit)
      if (acceptsCharacter(c)) kept += c;
    composing.setCommitString(kept, event->replacementStart(), event->replacementLength());
    QLineEdit::inputMethodEvent(&composing);
    event->accept();
    return;
  }
  QLineEdit::inputMethodEvent(&composing);
  event->accept();
  typeCharacters(commit);
}

void TDigiEdit::typeCharacters(const QString& chars) {
  for (const QChar c : chars) {
    if (m_style == esDate) {
      typeDateDigit(c);
    } else if (acceptsCharacter(c)) {
      if (c == QLatin1Char('\b'))
        backspace();
      else if (c.isPrint() || c.isSurrogate())
        insert(QString(c));
    }
  }
}

// Typing over the date mask: the digit replaces the mask character at the caret
// and the caret moves on, skipping the separators. Nothing is ever inserted or
// deleted, so the text keeps its ten characters.
void TDigiEdit::typeDateDigit(QChar c) {
  if (!isAsciiDigit(c)) return;
  QString mask = text();
  const QString empty = emptyDateMask();
  if (mask.size() < kMaskLength) mask += empty.mid(mask.size());

  int at = selectionStartOrCaret();
  if (at == kFirstSeparator || at == kSecondSeparator) ++at;  // a caret on a separator types past it
  if (at >= kMaskLength) return;                              // nothing beyond the tenth character
  const int digit = c.digitValue();

  switch (at) {
    case kMonthTens:
      if (digit > 1) return;
      mask[at] = c;
      // A units digit left from before that no longer makes a month is blanked:
      // the next key types it anew.
      if (const int month = twoDigits(mask, kMonthTens); month == 0 || month > 12)
        mask[kMonthUnits] = QLatin1Char(' ');
      break;
    case kMonthUnits:
      if (isAsciiDigit(mask[kMonthTens])) {
        const int month = mask[kMonthTens].digitValue() * 10 + digit;
        if (month < 1 || month > 12) return;
      }
      mask[at] = c;
      break;
    case kDayTens:
      if (digit * 10 > longestDay(mask)) return;
      mask[at] = c;
      if (const int day = twoDigits(mask, kDayTens); day == 0 || day > longestDay(mask))
        mask[kDayUnits] = QLatin1Char(' ');
      break;
    case kDayUnits:
      if (isAsciiDigit(mask[kDayTens])) {
        const int day = mask[kDayTens].digitValue() * 10 + digit;
        if (day < 1 || day > longestDay(mask)) return;
      }
      mask[at] = c;
      break;
    default:
      mask[at] = c;
      break;
  }

  int next = at + 1;
  if (next == kFirstSeparator || next == kSecondSeparator) ++next;
  setText(mask);
  setCursorPosition(next);
}

void TDigiEdit::focusInEvent(QFocusEvent* event) {
  // Back in the field by the program (F8, a date that is not complete), the caret
  // stands where the user left it; Tab selects the whole text and a click places
  // it, as ever.
  if (m_leftAt >= 0 && event->reason() == Qt::OtherFocusReason) setCursorPosition(m_leftAt);
  m_leftAt = -1;
  QLineEdit::focusInEvent(event);
  showDisplayAlignment(true);
}

void TDigiEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // A context menu of the field does not end the editing.
  if (event->reason() == Qt::PopupFocusReason) return;
  showDisplayAlignment(false);
  // Switching to another program is not leaving the field.
  if (event->reason() == Qt::ActiveWindowFocusReason) return;
  // Left: the field shows the start of what the user typed, as every field does
  // (a date mask always fits, and its caret waits where the date is incomplete).
  if (m_style != esDate) {
    m_leftAt = cursorPosition();
    showStart();
  }
  if (s_reclaiming && s_reclaiming != this) return;
  emit OnExit();
  if (m_style == esDate) completeDate();
}

// Leaving an esDate field: an incomplete date keeps the focus in the field; a
// complete one has its day cut back to the month's length.
void TDigiEdit::completeDate() {
  const QString current = text();
  // A read-only field cannot be completed, so it must not hold the user captive.
  if (current.contains(QLatin1Char(' ')) && !isReadOnly()) {
    s_reclaiming = this;
    // Posted: the focus change that is under way finishes first.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (isVisible() && isEnabled()) setFocus(Qt::OtherFocusReason);
          if (s_reclaiming == this) s_reclaiming = nullptr;
        },
        Qt::QueuedConnection);
    return;
  }
  if (current.size() != kMaskLength) return;
  const int month = twoDigits(current, kMonthTens);
  const int day = twoDigits(current, kDayTens);
  if (month < 1 || month > 12 || day < 0) return;
  const int last = monthLength(completeYear(current), month);
  if (day > last) {
    QString clamped = current;
    clamped.replace(kDayTens, 2, QString::number(last));
    setText(clamped);
  }
}
