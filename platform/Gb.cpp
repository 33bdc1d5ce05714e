#include "platform/Gb.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include "platform/Errors.h"

namespace ondrevel {

namespace {

QByteArray encodeWithConverter(const QString& text) {
  QStringEncoder encoder("GB18030", QStringConverter::Flag::Stateless);
  if (!encoder.isValid()) throw OndrevelError(QStringLiteral("GB18030 编码不可用"));
  QByteArray bytes = encoder.encode(text);
  if (encoder.hasError()) throw OndrevelError(QStringLiteral("文字无法转换为GB2312编码"));
  return bytes;
}

}  // namespace

QByteArray toGb(const QString& text) {
  // Character by character through the forms found once each: opening the
  // platform's converter costs more than a short value's whole encoding. GB18030
  // keeps no state between characters, so the bytes are the converter's own.
  QByteArray bytes(text.size() * 4, Qt::Uninitialized);
  char* to = bytes.data();
  for (const QChar c : text) {
    const char16_t unit = c.unicode();
    if (unit < 0x80) {
      *to++ = char(unit);
      continue;
    }
    // Beyond the basic plane, or a lone half of a pair: the converter decides.
    if (QChar::isSurrogate(unit)) return encodeWithConverter(text);
    to = putGbForm(to, gbForm(unit));
  }
  bytes.truncate(to - bytes.constData());
  return bytes;
}

QString fromGb(const QByteArray& bytes) {
  QStringDecoder decoder("GB18030", QStringConverter::Flag::Stateless);
  if (!decoder.isValid()) throw OndrevelError(QStringLiteral("GB18030 编码不可用"));
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) throw OndrevelError(QStringLiteral("文字不是有效的GB2312编码"));
  return text;
}

namespace gbdetail {

std::atomic<quint32> forms[0x10000];

quint32 findForm(char16_t c) {
  const QByteArray bytes = encodeWithConverter(QString(QChar(c)));
  const auto b = [&bytes](int i) { return quint32(quint8(bytes[i])); };
  quint32 form = 0;
  if (bytes.size() == 2)
    form = 0x02000000u | b(0) << 8 | b(1);
  else if (bytes.size() == 4 && b(0) >= 0x81)
    form = b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
  else if (bytes.size() == 1)
    form = 0x01000000u | b(0);
  else
    throw OndrevelError(QStringLiteral("文字无法转换为GB2312编码"));
  forms[c].store(form, std::memory_order_relaxed);
  return form;
}

}  // namespace gbdetail

char* putGbForm(char* to, quint32 form) {
  switch (form >> 24) {
    case 0x01: *to++ = char(form); break;
    case 0x02: *to++ = char(form >> 8); *to++ = char(form); break;
    default:
      *to++ = char(form >> 24); *to++ = char(form >> 16); *to++ = char(form >> 8); *to++ = char(form);
  }
  return to;
}

namespace {

// The UTF-8 bytes of each two-byte GB18030 form (lead 0x81-0xFE, trail 0x40-0x7E or
// 0x80-0xFE), each found out once with the platform's decoder when first met: ICU's
// converter costs more than the parse of the file it decodes, and the same few
// thousand characters come again and again. 0 while unknown, kNoForm where the
// decoder refuses the pair, else the length in the top byte and the UTF-8 bytes
// (at most three: the two-byte forms are all in the basic plane) below it.
constexpr int kTrails = 0xFF - 0x40;
constexpr quint32 kNoForm = 0xFF000000u;
std::atomic<quint32> g_utf8Forms[(0xFF - 0x81) * kTrails];

quint32 utf8FormOf(quint8 lead, quint8 trail) {
  std::atomic<quint32>& slot = g_utf8Forms[(lead - 0x81) * kTrails + (trail - 0x40)];
  quint32 form = slot.load(std::memory_order_relaxed);
  if (form != 0) return form;
  QStringDecoder decoder("GB18030", QStringConverter::Flag::Stateless);
  const char pair[2] = {char(lead), char(trail)};
  const QString text = decoder.decode(QByteArrayView(pair, 2));
  const QByteArray utf8 = text.toUtf8();
  if (!decoder.isValid() || decoder.hasError() || text.size() != 1 || text[0].isSurrogate() || utf8.size() > 3) {
    form = kNoForm;
  } else {
    form = quint32(utf8.size()) << 24;
    for (int i = 0; i < utf8.size(); ++i) form |= quint32(quint8(utf8[i])) << (16 - 8 * i);
  }
  slot.store(form, std::memory_order_relaxed);
  return form;
}

}  // namespace

QByteArray gbToUtf8(const QByteArray& bytes) {
  const qsizetype n = bytes.size();
  const auto* from = reinterpret_cast<const quint8*>(bytes.constData());
  QByteArray utf8(n + n / 2 + 1, Qt::Uninitialized);  // a two-byte form gives at most three
  char* to = utf8.data();
  for (qsizetype i = 0; i < n;) {
    const quint8 b = from[i];
    if (b < 0x80) {
      *to++ = char(b);
      ++i;
      continue;
    }
    // A four-byte form, a lone byte or a bad pair: the platform decoder says what it is.
    if (b == 0x80 || b == 0xFF || i + 1 == n || from[i + 1] < 0x40 || from[i + 1] == 0x7F || from[i + 1] == 0xFF)
      return fromGb(bytes).toUtf8();
    const quint32 form = utf8FormOf(b, from[i + 1]);
    if (form == kNoForm) return fromGb(bytes).toUtf8();
    const int length = int(form >> 24);
    for (int k = 0; k < length; ++k) *to++ = char(form >> (16 - 8 * k));
    i += 2;
  }
  utf8.truncate(to - utf8.constData());
  return utf8;
}

qsizetype gbLength(const QString& text) {
  for (const QChar c : text)
    if (c.unicode() >= 0x80) return toGb(text).size();
  return text.size();
}

QString trimControlAndBlanks(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text[begin].unicode() <= 32) ++begin;
  while (end > begin && text[end - 1].unicode() <= 32) --end;
  return text.mid(begin, end - begin);
}

QString trimControlAndBlanks(QString&& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text[begin].unicode() <= 32) ++begin;
  while (end > begin && text[end - 1].unicode() <= 32) --end;
  if (begin == 0 && end == text.size()) return std::move(text);
  text.truncate(end);
  text.remove(0, begin);
  return std::move(text);
}

}  // namespace ondrevel
