#include "cli/TerminalText.h"

#include "platform/NativeFileName.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>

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

namespace {

// A character as a terminal may be given it: controls and the characters that
// reorder a line escaped, every other one as it is.
void appendShown(QString& out, QChar c) {
  if (isControlCharacter(c))
    out += escapedControl(c);
  else if (isInvisibleFormatCharacter(c))
    out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
  else
    out += c;
}

}  // namespace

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
    appendShown(out, c);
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

QString jsonText(const QJsonDocument& document, QJsonDocument::JsonFormat format) {
  const QString text = QString::fromUtf8(document.toJson(format));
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

// ---- The terminal's character set --------------------------------------------

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
constexpr size_t kConversionFailed = static_cast<size_t>(-1);

bool namesUtf8(const QByteArray& codeset) {
  const QByteArray name = codeset.toUpper();
  // The C and POSIX locales' plain ASCII (glibc's name for it): taken as UTF-8.
  return name == "UTF-8" || name == "UTF8" || name == "ANSI_X3.4-1968";
}

// The character a UTF-8 sequence at the start of `bytes` encodes, and its length;
// a byte that starts no well-formed character is U+FFFD of length 1.
std::pair<char32_t, int> firstCharacter(const uchar* bytes, size_t size) {
  const uchar c = bytes[0];
  int more = 0;
  char32_t code = 0;
  char32_t least = 0;
  if (c < 0x80) return {c, 1};
  if (c >= 0xC2 && c <= 0xDF) more = 1, code = c & 0x1F, least = 0x80;
  else if (c >= 0xE0 && c <= 0xEF) more = 2, code = c & 0x0F, least = 0x800;
  else if (c >= 0xF0 && c <= 0xF4) more = 3, code = c & 0x07, least = 0x10000;
  else return {0xFFFD, 1};
  if (size <= size_t(more)) return {0xFFFD, 1};
  for (int k = 1; k <= more; ++k) {
    if ((bytes[k] & 0xC0) != 0x80) return {0xFFFD, 1};
    code = (code << 6) | (bytes[k] & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {0xFFFD, 1};
  return {code, more + 1};
}

QByteArray escapedCharacter(char32_t code) {
  return code <= 0xFFFF ? QStringLiteral("\\u%1").arg(uint(code), 4, 16, QLatin1Char('0')).toLatin1()
                        : QStringLiteral("\\U%1").arg(uint(code), 8, 16, QLatin1Char('0')).toLatin1();
}

// Runs iconv over `in`, growing `out` as needed. On a character it cannot convert
// it stops there and returns false, with `in` and `inLeft` at that character.
bool convertInto(iconv_t converter, QByteArray& out, qsizetype& used, char*& in, size_t& inLeft) {
  for (;;) {
    if (out.size() - used < 64) out.resize(std::max<qsizetype>(2 * out.size(), used + 256));
    char* to = out.data() + used;
    size_t toLeft = size_t(out.size() - used);
    const size_t result = iconv(converter, inLeft > 0 ? &in : nullptr, &inLeft, &to, &toLeft);
    const int error = errno;
    used = to - out.data();
    if (result != kConversionFailed) return true;
    if (error != E2BIG) return false;
  }
}

}  // namespace

const TerminalCharset& TerminalCharset::current() {
  static const TerminalCharset charset(nl_langinfo(CODESET));
  return charset;
}

TerminalCharset::TerminalCharset(const QByteArray& codeset) : m_codeset(codeset), m_utf8(namesUtf8(codeset)) {
  if (m_utf8) return;
  const iconv_t to = iconv_open(codeset.constData(), "UTF-8");
  const iconv_t from = iconv_open("UTF-8", codeset.constData());
  if (to == kNoConverter || from == kNoConverter) {
    // A character set iconv does not know: the text goes out as UTF-8 rather than
    // not at all.
    if (to != kNoConverter) iconv_close(to);
    if (from != kNoConverter) iconv_close(from);
    m_utf8 = true;
    return;
  }
  m_toCharset = to;
  m_fromCharset = from;
}

TerminalCharset::~TerminalCharset() {
  if (m_toCharset) iconv_close(static_cast<iconv_t>(m_toCharset));
  if (m_fromCharset) iconv_close(static_cast<iconv_t>(m_fromCharset));
}

QByteArray TerminalCharset::encode(QStringView text) const {
  if (m_utf8) return text.toUtf8();
  return encodeUtf8(text.toUtf8());
}

QByteArray TerminalCharset::encodeUtf8(QByteArrayView utf8) const {
  if (m_utf8 || utf8.isEmpty()) return utf8.toByteArray();
  const std::lock_guard lock(m_mutex);
  const auto converter = static_cast<iconv_t>(m_toCharset);
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  QByteArray out(utf8.size() + utf8.size() / 2 + 16, Qt::Uninitialized);
  qsizetype used = 0;
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = size_t(utf8.size());
  char* noInput = nullptr;
  size_t none = 0;
  while (!convertInto(converter, out, used, in, inLeft) && inLeft > 0) {
    // A character the set cannot hold, or bytes that are no UTF-8: its escape, in
    // plain ASCII, after the set has gone back to its initial shift state.
    const auto [code, length] = firstCharacter(reinterpret_cast<const uchar*>(in), inLeft);
    convertInto(converter, out, used, noInput, none);
    const QByteArray escape = escapedCharacter(code);
    out.resize(std::max(out.size(), used + escape.size()));
    std::copy(escape.begin(), escape.end(), out.begin() + used);
    used += escape.size();
    in += length;
    inLeft -= size_t(length);
  }
  convertInto(converter, out, used, noInput, none);
  out.truncate(used);
  return out;
}

QString TerminalCharset::visible(const QString& text) const {
  if (m_utf8) return text;
  // Only text with characters outside ASCII can hold any the set lacks.
  bool plain = true;
  for (const QChar c : text) plain = plain && c.unicode() < 0x80;
  return plain ? text : decode(encode(text));
}

QString TerminalCharset::decode(QByteArrayView bytes) const {
  if (m_utf8 || bytes.isEmpty()) return QString::fromUtf8(bytes);
  const std::lock_guard lock(m_mutex);
  const auto converter = static_cast<iconv_t>(m_fromCharset);
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  QByteArray out(2 * bytes.size() + 16, Qt::Uninitialized);
  qsizetype used = 0;
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = size_t(bytes.size());
  while (!convertInto(converter, out, used, in, inLeft) && inLeft > 0) {
    // A byte the set does not define (or a character cut off at the end).
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    out.resize(std::max(out.size(), used + 3));
    std::copy(kReplacement, kReplacement + 3, out.begin() + used);
    used += 3;
    ++in;
    --inLeft;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
  }
  out.truncate(used);
  return QString::fromUtf8(out);
}

QStringList terminalArguments(int argc, char** argv) {
  QStringList arguments;
  const TerminalCharset& charset = TerminalCharset::current();
  for (int i = 1; i < argc; ++i) {
    // On a UTF-8 terminal an argument is kept as the bytes it is: a file name in
    // GBK (unpacked from an archive made on Windows) still reaches its file.
    if (charset.isUtf8())
      arguments << fileNameFromNative(QByteArrayView(argv[i]));
    else
      arguments << charset.decode(QByteArrayView(argv[i]));
  }
  return arguments;
}

// ---- Terminal columns -----------------------------------------------------------

namespace {

bool isWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

int charWidth(char32_t c) {
  const QChar::Category category = QChar::category(c);
  if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing || (c >= 0x200B && c <= 0x200F))
    return 0;
  return isWide(c) ? 2 : 1;
}

}  // namespace

int displayWidth(const QString& text) {
  int width = 0;
  for (const char32_t c : text.toUcs4()) width += charWidth(c);
  return width;
}

QString padToWidth(const QString& text, int width) {
  const int have = displayWidth(text);
  return have >= width ? text : text + QString(width - have, u' ');
}

QString oneLine(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if ((c.unicode() >= 0x09 && c.unicode() <= 0x0D) || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
      out += u' ';
    else
      appendShown(out, c);
  }
  return out;
}

QString tableCell(const QString& text, int maxWidth) {
  // A few characters for each column: characters of no width (combining marks) let
  // one column hold several.
  const qsizetype lookedAt = 4 * qsizetype(maxWidth);
  const bool whole = text.size() <= lookedAt;
  const QString head = oneLine(whole ? text : text.left(lookedAt));
  if (whole && displayWidth(head) <= maxWidth) return head;
  // As many characters as leave a column for the "…".
  QString cell;
  int width = 0;
  for (const char32_t c : head.toUcs4()) {
    if (width + charWidth(c) > maxWidth - 1) break;
    cell += QString::fromUcs4(&c, 1);
    width += charWidth(c);
  }
  return cell + QStringLiteral("…");
}

}  // namespace ondrevel::cli
