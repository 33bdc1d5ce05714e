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

bool isInvisibleFormatCharacter(QChar c) {
  const char16_t u = c.unicode();
  return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x2028 && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

QString visibleText(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    switch (c.unicode()) {
      case u'\t': out += QLatin1StringView("\\t"); continue;
      case u'\n': out += QLatin1StringView("\\n"); continue;
      case u'\r': out += QLatin1StringView("\\r"); continue;
      default: break;
    }
    if (isControlCharacter(c))
      out += escapedControl(c);
    else if (isInvisibleFormatCharacter(c))
      out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
    else
      out += c;
  }
  return out;
}

QString tsvField(const QString& text) {
  QByteArray out;
  appendTsvFieldUtf8(out, text.toUtf8());
  return QString::fromUtf8(out);
}

bool appendTsvFieldUtf8(QByteArray& out, QByteArrayView text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto* p = reinterpret_cast<const uchar*>(text.data());
  const qsizetype size = text.size();
  // Runs of plain bytes go in whole: a list writes a field per column and row.
  qsizetype plainFrom = 0;
  const auto plainUpTo = [&](qsizetype end, qsizetype next) {
    out.append(text.sliced(plainFrom, end - plainFrom));
    plainFrom = next;
  };
  for (qsizetype i = 0; i < size;) {
    const uchar c = p[i];
    if (c >= 0x80) {
      // One character of two to four bytes, checked as it goes: no stray
      // continuation byte, no overlong form, no surrogate, nothing beyond U+10FFFF.
      int more = 0;
      char32_t code = 0;
      char32_t least = 0;
      if (c >= 0xC2 && c <= 0xDF) more = 1, code = c & 0x1F, least = 0x80;
      else if (c >= 0xE0 && c <= 0xEF) more = 2, code = c & 0x0F, least = 0x800;
      else if (c >= 0xF0 && c <= 0xF4) more = 3, code = c & 0x07, least = 0x10000;
      else return false;
      if (size - i <= more) return false;
      for (int k = 1; k <= more; ++k) {
        if ((p[i + k] & 0xC0) != 0x80) return false;
        code = (code << 6) | (p[i + k] & 0x3F);
      }
      if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
      if (code <= 0x9F) {
        // A C1 control.
        plainUpTo(i, i + 2);
        const char escaped[] = {'\\', 'u', '0', '0', kHex[code >> 4], kHex[code & 15]};
        out.append(escaped, sizeof escaped);
      }
      i += more + 1;
      continue;
    }
    ++i;
    if (c != '\\' && c >= 0x20 && c != 0x7F) continue;
    plainUpTo(i - 1, i);
    switch (c) {
      case '\\': out.append("\\\\"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      default: {
        const char escaped[] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
        out.append(escaped, sizeof escaped);
      }
    }
  }
  out.append(text.sliced(plainFrom));
  return true;
}

QString jsonText(const QJsonDocument& document) {
  const QString text = QString::fromUtf8(document.toJson(QJsonDocument::Indented));
  QString out;
  out.reserve(text.size());
  // Outside strings JSON is plain ASCII without controls, so every one left is
  // inside a string, where a \u escape means the same character.
  qsizetype plainFrom = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t u = text[i].unicode();
    if (u < 0x7F || u > 0x9F) continue;
    out += QStringView(text).sliced(plainFrom, i - plainFrom);
    out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
    plainFrom = i + 1;
  }
  out += QStringView(text).sliced(plainFrom);
  return out;
}

}  // namespace ondrevel::cli
