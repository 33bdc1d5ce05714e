/*
 * Writes one CSV field straight into the caller's buffer, copying the text in slices that end at
 * each quote.
 */
#include "cli/Csv.h"

namespace ondrevel::cli {

bool startsAsFormula(QByteArrayView utf8) {
  if (utf8.isEmpty()) return false;
  switch (utf8.front()) {
    case '=': case '+': case '-': case '@': case '\t': case '\r': return true;
    default: return false;
  }
}

void appendCsvText(QByteArray& out, QByteArrayView utf8) {
  out += '"';
  if (startsAsFormula(utf8)) out += '\'';
  qsizetype from = 0;
  // Each slice includes the quote found, and a second follows it: a"b becomes "a""b".
  for (qsizetype quote = utf8.indexOf('"'); quote >= 0; quote = utf8.indexOf('"', from)) {
    out.append(utf8.sliced(from, quote + 1 - from));
    out += '"';
    from = quote + 1;
  }
  out.append(utf8.sliced(from));
  out += '"';
}

}  // namespace ondrevel::cli
