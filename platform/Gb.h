#pragma once
#include <QByteArray>
#include <QString>
#include <atomic>

namespace ondrevel {

// GB2312 is the code page of every byte that leaves the program (exchange files,
// byte-counted rules). GB18030 is used for it: it gives every GB2312 character the
// same bytes and can also carry characters beyond GB2312 (such as 镕 or 喆), so
// nothing typed through an input method is lost.

// Encodes; throws OndrevelError when a character cannot be encoded.
QByteArray toGb(const QString& text);
// Decodes; throws OndrevelError on an invalid byte sequence.
QString fromGb(const QByteArray& bytes);
// The GB18030 bytes of one character of the basic plane (not a surrogate), the
// same as toGb gives, packed: 0x01'00'00'b0 for one byte, 0x02'00'b0'b1 for two,
// b0'b1'b2'b3 (b0 >= 0x81) for four. Each character's form is found once with the
// platform's encoder, whose converter costs more per call than a whole export's
// own work, while the same few thousand characters come again and again. Throws
// OndrevelError when the character cannot be encoded.
quint32 gbForm(char16_t c);
// Puts the bytes of a form at `to`; returns where they end.
char* putGbForm(char* to, quint32 form);

// fromGb(bytes).toUtf8(), the same bytes and the same errors, in one pass for the
// usual text (ASCII and two-byte forms); anything else goes the long way.
QByteArray gbToUtf8(const QByteArray& bytes);
// The length of `text` in GB bytes (two per Chinese character of GB2312).
qsizetype gbLength(const QString& text);

namespace gbdetail {
extern std::atomic<quint32> forms[0x10000];  // 0 while a character's form is unknown
quint32 findForm(char16_t c);
}  // namespace gbdetail

inline quint32 gbForm(char16_t c) {
  const quint32 form = gbdetail::forms[c].load(std::memory_order_relaxed);
  return form != 0 ? form : gbdetail::findForm(c);
}

// Removes the leading and trailing characters whose code is 32 or less: how the
// program trims every single-line value it takes from a field.
QString trimControlAndBlanks(const QString& text);
// The same, trimming `text` itself where it is its only holder.
QString trimControlAndBlanks(QString&& text);

}  // namespace ondrevel
