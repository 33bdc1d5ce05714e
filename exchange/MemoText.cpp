#include "exchange/ExchangeFile.h"

namespace ondrevel {

QString EncodeMemoText(const QString& memo) {
  QString out;
  out.reserve(memo.size());
  for (const QChar c : memo) {
    if (c == u'\r') continue;
    out += c == u'\n' ? QChar(u'U') : c;
  }
  return out;
}

QString DecodeMemoText(const QString& exchangeText) {
  QString out;
  out.reserve(exchangeText.size() + exchangeText.size() / 8);
  for (const QChar c : exchangeText) {
    if (c == u'U')
      out += QLatin1StringView("\r\n");
    else
      out += c;
  }
  return out;
}

}  // namespace ondrevel
