#pragma once
#include <QLineEdit>
#include <QPointer>

// The single-line field of every window: an ordinary QLineEdit that
//  - filters what the user types according to its input style,
//  - shows its text right-aligned or centred while it does not have the focus,
//  - moves the focus on to the next control when Enter is pressed, as Tab does,
//  - shows the start of its text whenever it does not have the focus (after the
//    user leaves it, and when the program sets its text), never a scrolled end.
//
// Only typed characters are filtered: key presses and text committed by an input
// method. Text set by the program (setText) or pasted through the context menu is
// taken as it is.
//
// The window hooks its change handler to QLineEdit::textChanged, which fires for
// every change of the text, whoever makes it; HasMinus() is already up to date
// when the window's handler runs.
//
// The two settings are reached as Style()/SetStyle() and Alignment()/SetAlignment()
// (capitalised, so they do not hide QWidget::style()). A window that gives both
// sets the style first, because SetStyle() resets the alignment.
class TDigiEdit : public QLineEdit {
  Q_OBJECT
 public:
  enum TEditStyle : quint8 {
    esString,   // text; ' " _ % cannot be typed
    esInteger,  // digits and one leading minus sign
    esFloat,    // digits, one decimal point and one leading minus sign
    esDate,     // fixed ten-character mask year-month-day, typed over
    esTime,     // no filtering
  };
  Q_ENUM(TEditStyle)

  enum TAlignment : quint8 { taLeftJustify, taRightJustify, taCenter };
  Q_ENUM(TAlignment)

  explicit TDigiEdit(QWidget* parent = nullptr);

  TEditStyle Style() const { return m_style; }
  // esInteger/esFloat: right alignment and an empty text; other styles: left
  // alignment; esDate also: maximum length 10 and the empty date mask.
  void SetStyle(TEditStyle style);

  // How the text is shown while the field does not have the focus; while the
  // user edits, the text is always left-aligned.
  TAlignment Alignment() const { return m_alignment; }
  void SetAlignment(TAlignment alignment);

  // Whether the text holds a "-"; follows every change of the text.
  bool HasMinus() const { return m_hasMinus; }

  // The date separator of the user's short date format when the field was made.
  QChar MaskSeparator() const { return m_maskSeparator; }

  // The esDate text with nothing typed yet: "    -  -  " with "-" as separator.
  QString emptyDateMask() const;

 signals:
  // The field was left for another control of the window (not when the window
  // itself loses activation or a context menu opens). Runs before the esDate
  // completion.
  void OnExit();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void showStart();
  bool acceptsCharacter(QChar c) const;
  void typeCharacters(const QString& chars);
  void typeDateDigit(QChar c);
  void completeDate();
  void showDisplayAlignment(bool editing);
  int selectionStartOrCaret() const;

  // While a key or an input method types into the field (its changes are the user's).
  struct Typing {
    explicit Typing(int& counter) : depth(++counter) {}
    ~Typing() { --depth; }
    int& depth;
  };
  int m_typing = 0;
  int m_leftAt = -1;  // where the caret stood when the user left the field
  TEditStyle m_style = esString;
  TAlignment m_alignment = taLeftJustify;
  bool m_hasMinus = false;
  QChar m_maskSeparator;

  // The esDate field that is taking the focus back because its date is not
  // complete. While it does, another field losing the focus to it must not run its
  // own completion, or two incomplete date fields would pull the focus to and fro
  // for ever.
  static QPointer<TDigiEdit> s_reclaiming;
};
