#pragma once
#include <QLine>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextDocument>
#include <QTextEdit>
#include <QValidator>
#include <QVector>
#include <QWidget>

class QLineEdit;

// Thin ruling lines of the paper form (table grids, underlines). A control of
// its own on the sheet, so it moves with the fields when the page re-centres;
// the mouse goes through it.
class TRuling : public QWidget {
  Q_OBJECT
 public:
  // `lines` in the coordinates of `parent`; the control covers their bounds.
  TRuling(const QVector<QLine>& lines, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVector<QLine> m_lines;  // in own coordinates
};

// A memo whose input limit holds for what the user types, drops or pastes, while
// text set by the program is taken whole (as a stored or imported long text must be).
class TMemo : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit TMemo(QWidget* parent = nullptr) : QPlainTextEdit(parent) {}
  void setMaxLength(int maxLength) { m_maxLength = maxLength; }
  int maxLength() const { return m_maxLength; }

  // The memo's text, line breaks as LF. Unlike toPlainText(), which hands out a
  // no-break space as a space and U+2028, U+2029, U+FDD0 and U+FDD1 as line breaks,
  // every character set by setText() comes back as it went in, wherever the user
  // has not edited it away (CR and CR LF come back as LF: they are line breaks).
  QString text() const;
  void setText(const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  int room() const;  // characters the user may still add in place of the selection
  int m_maxLength = 0;  // 0: no limit
};

// The input limit of a single-line field: the user cannot make the text longer
// than `limit` characters, but text set by the program is never cut (a validator,
// unlike QLineEdit::setMaxLength, does not touch setText()).
class InputLimitValidator : public QValidator {
  Q_OBJECT
 public:
  InputLimitValidator(int limit, QObject* parent) : QValidator(parent), m_limit(limit) {}
  State validate(QString& input, int& pos) const override;
  int limit() const { return m_limit; }

 private:
  int m_limit;
};

// A read-only text whose document is laid out only when it is first shown:
// laying out a page of Chinese text costs start-up time the user would spend
// for a page that is not on screen yet.
class TDeferredTextEdit : public QTextEdit {
  Q_OBJECT
 public:
  explicit TDeferredTextEdit(QWidget* parent = nullptr) : QTextEdit(parent) {}
  // Takes `document` (made a child of this control) and shows it from the first showing on.
  void setDeferredDocument(QTextDocument* document);
  // The text the control holds or will show.
  QString plainText() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QPointer<QTextDocument> m_pending;
};
