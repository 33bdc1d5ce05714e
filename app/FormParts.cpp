#include "app/FormParts.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <climits>

TRuling::TRuling(const QVector<QLine>& lines, QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  QRect bounds;
  for (const QLine& line : lines)
    bounds |= QRect(line.p1(), line.p2()).normalized().adjusted(0, 0, 1, 1);
  setGeometry(bounds);
  for (const QLine& line : lines) m_lines.append(line.translated(-bounds.topLeft()));
}

void TRuling::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(QPen(Qt::black, 1));
  painter.drawLines(m_lines);
}

namespace {

// The characters that a text document turns into a block break when text is put
// into it, besides the line breaks.
bool breaksBlock(char16_t c) { return c == 0x2029 || c == 0xFDD0 || c == 0xFDD1; }

// Kept with a block that such a character began, so that it comes out again in
// place of a line break. A block keeps its data when the user splits it (the new
// second half has none: the user's line break), and the first of two merged blocks
// keeps its own, so what the user edits away goes and the rest stays.
class BlockBreak : public QTextBlockUserData {
 public:
  explicit BlockBreak(QChar character) : character(character) {}
  const QChar character;
};

// Laying out one very long line that has no break opportunity costs the square of
// its length with word wrapping; a memo holding such a line breaks it anywhere.
constexpr qsizetype kLongestWordWrappedLine = 8000;

}  // namespace

void TMemo::setText(const QString& text) {
  qsizetype longestLine = 0;
  qsizetype lineStart = 0;
  bool special = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c == u'\n' || c == u'\r' || breaksBlock(c)) {
      longestLine = std::max(longestLine, i - lineStart);
      lineStart = i + 1;
      special = special || breaksBlock(c);
    }
  }
  longestLine = std::max(longestLine, text.size() - lineStart);
  const QTextOption::WrapMode wrap = longestLine > kLongestWordWrappedLine
                                        ? QTextOption::WrapAnywhere
                                        : QTextOption::WrapAtWordBoundaryOrAnywhere;
  // A change of mode lays the whole document out again: it is made while the
  // document holds a text that mode suits, never with a long line word-wrapped
  // (the old text may be the long one).
  if (wrap == QTextOption::WrapAnywhere) setWordWrapMode(wrap);
  setPlainText(text);
  setWordWrapMode(wrap);
  if (!special) return;
  // The document began a block at each break, CR LF counting once, as here.
  QTextBlock block = document()->firstBlock();
  for (qsizetype i = 0; i < text.size() && block.isValid(); ++i) {
    const char16_t c = text[i].unicode();
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    if (c != u'\n' && c != u'\r' && !breaksBlock(c)) continue;
    block = block.next();
    if (breaksBlock(c) && block.isValid()) block.setUserData(new BlockBreak(QChar(c)));
  }
}

QString TMemo::text() const {
  const QTextDocument* doc = document();
  QString text;
  text.reserve(doc->characterCount());
  for (QTextBlock block = doc->firstBlock(); block.isValid(); block = block.next()) {
    if (block != doc->firstBlock()) {
      const auto* mark = static_cast<const BlockBreak*>(block.userData());
      text += mark ? mark->character : QChar(u'\n');
    }
    text += block.text();
  }
  return text;
}

int TMemo::room() const {
  if (m_maxLength <= 0) return INT_MAX;
  const QTextCursor cursor = textCursor();
  const int length = document()->characterCount() - 1;  // without the closing separator
  const int selected = cursor.selectionEnd() - cursor.selectionStart();
  return qMax(0, m_maxLength - (length - selected));
}

void TMemo::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  const bool inserts = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) ||
                       (!text.isEmpty() && text.at(0).isPrint());
  if (inserts && !isReadOnly()) {
    const int adding = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) ? 1 : int(text.size());
    if (adding > room()) {
      event->accept();
      return;
    }
  }
  QPlainTextEdit::keyPressEvent(event);
}

void TMemo::inputMethodEvent(QInputMethodEvent* event) {
  const int available = room();
  if (event->commitString().size() > available) {
    QInputMethodEvent cut(event->preeditString(), event->attributes());
    cut.setCommitString(event->commitString().left(available), event->replacementStart(),
                        event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&cut);
    event->accept();
    return;
  }
  QPlainTextEdit::inputMethodEvent(event);
}

void TMemo::insertFromMimeData(const QMimeData* source) {
  if (m_maxLength <= 0 || !source->hasText()) {
    QPlainTextEdit::insertFromMimeData(source);
    return;
  }
  QString text = source->text();
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  const int available = room();
  if (text.size() > available) text.truncate(available);
  if (!text.isEmpty()) insertPlainText(text);
}

QValidator::State InputLimitValidator::validate(QString& input, int&) const {
  return input.size() > m_limit ? Invalid : Acceptable;
}

void TDeferredTextEdit::setDeferredDocument(QTextDocument* document) {
  document->setParent(this);
  if (isVisible()) {
    setDocument(document);
    m_pending = nullptr;
  } else {
    m_pending = document;
  }
}

QString TDeferredTextEdit::plainText() const { return m_pending ? m_pending->toPlainText() : toPlainText(); }

void TDeferredTextEdit::showEvent(QShowEvent* event) {
  if (m_pending) {
    setDocument(m_pending);
    m_pending = nullptr;
  }
  QTextEdit::showEvent(event);
}
