#include "platform/Gb.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include "platform/Errors.h"

namespace ondrevel {

QByteArray toGb(const QString& text) {
  QStringEncoder encoder("GB18030", QStringConverter::Flag::Stateless);
  if (!encoder.isValid()) throw OndrevelError(QStringLiteral("GB18030 编码不可用"));
  QByteArray bytes = encoder.encode(text);
  if (encoder.hasError()) throw OndrevelError(QStringLiteral("文字无法转换为GB2312编码"));
  return bytes;
}

QString fromGb(const QByteArray& bytes) {
  QStringDecoder decoder("GB18030", QStringConverter::Flag::Stateless);
  if (!decoder.isValid()) throw OndrevelError(QStringLiteral("GB18030 编码不可用"));
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) throw OndrevelError(QStringLiteral("文字不是有效的GB2312编码"));
  return text;
}

qsizetype gbLength(const QString& text) {
  qsizetype length = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c < 0x80) {
      length += 1;
    } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
               QChar::isLowSurrogate(text[i + 1].unicode())) {
      length += 4;  // GB18030 four-byte form
      ++i;
    } else {
      length += toGb(QString(QChar(c))).size();
    }
  }
  return length;
}

QString trimControlAndBlanks(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text[begin].unicode() <= 32) ++begin;
  while (end > begin && text[end - 1].unicode() <= 32) --end;
  return text.mid(begin, end - begin);
}

}  // namespace ondrevel
