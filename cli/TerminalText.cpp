#include "cli/TerminalText.h"

namespace ondrevel::cli {

bool isControlCharacter(QChar c) {
  const char16_t u = c.unicode();
  return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

QString escapedControl(QChar c) {
  const char16_t u = c.unicode();
  return (u < 0x80 ? QStringLiteral("\\x%1") : QStringLiteral("\\u%1"))
      .arg(int(u), u < 0x80 ? 2 : 4, 16, QLatin1Char('0'));
}

QString tsvField(const QString& text) {
  QString out;
  appendTsvField(out, text);
  return out;
}

void appendTsvField(QString& out, QStringView text) {
  // Runs of plain characters go in whole: a list writes a field per column and row.
  qsizetype plainFrom = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c != u'\\' && !isControlCharacter(c)) continue;
    out += text.sliced(plainFrom, i - plainFrom);
    plainFrom = i + 1;
    switch (c.unicode()) {
      case u'\\': out += QLatin1StringView("\\\\"); break;
      case u'\t': out += QLatin1StringView("\\t"); break;
      case u'\n': out += QLatin1StringView("\\n"); break;
      case u'\r': out += QLatin1StringView("\\r"); break;
      default: out += escapedControl(c);
    }
  }
  out += text.sliced(plainFrom);
}

QString jsonText(const QJsonDocument& document) {
  const QString text = QString::fromUtf8(document.toJson(QJsonDocument::Indented));
  QString out;
  out.reserve(text.size());
  // Outside strings JSON is plain ASCII without controls, so every one left is
  // inside a string, where a \u escape means the same character.
  for (const QChar c : text)
    out += c.unicode() >= 0x7F && c.unicode() <= 0x9F ? QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'))
                                                       : QString(c);
  return out;
}

}  // namespace ondrevel::cli
