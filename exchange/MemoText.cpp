#include "exchange/ExchangeFile.h"

namespace ondrevel {

// Both transforms write straight into a buffer of the final size: memos run to
// thousands of characters and appending one character at a time is slow.

QString EncodeMemoText(const QString& memo) {
  QString out(memo.size(), Qt::Uninitialized);
  QChar* to = out.data();
  for (const QChar c : memo) {
    if (c == u'\r') continue;
    *to++ = c == u'\n' ? QChar(u'U') : c;
  }
  out.truncate(to - out.constData());
  return out;
}

QString DecodeMemoText(const QString& exchangeText) {
  const qsizetype markers = exchangeText.count(u'U');
  if (markers == 0) return exchangeText;
  QString out(exchangeText.size() + markers, Qt::Uninitialized);
  QChar* to = out.data();
  for (const QChar c : exchangeText) {
    if (c == u'U') {
      *to++ = u'\r';
      *to++ = u'\n';
    } else {
      *to++ = c;
    }
  }
  return out;
}

}  // namespace ondrevel
