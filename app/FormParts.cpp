#include "app/FormParts.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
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
