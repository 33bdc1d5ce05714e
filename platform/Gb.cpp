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
  for (const QChar c : text)
    if (c.unicode() >= 0x80) return toGb(text).size();  // one converter for the whole text
  return text.size();
}

QString trimControlAndBlanks(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text[begin].unicode() <= 32) ++begin;
  while (end > begin && text[end - 1].unicode() <= 32) --end;
  return text.mid(begin, end - begin);
}

}  // namespace ondrevel
