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
  out.reserve(text.size());
  for (const QChar c : text) {
    switch (c.unicode()) {
      case u'\\': out += QStringLiteral("\\\\"); break;
      case u'\t': out += QStringLiteral("\\t"); break;
      case u'\n': out += QStringLiteral("\\n"); break;
      case u'\r': out += QStringLiteral("\\r"); break;
      default: out += isControlCharacter(c) ? escapedControl(c) : QString(c);
    }
  }
  return out;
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
