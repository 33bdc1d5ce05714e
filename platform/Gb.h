#pragma once
#include <QByteArray>
#include <QString>

namespace ondrevel {

// GB2312 is the code page of every byte that leaves the program (exchange files,
// byte-counted rules). GB18030 is used for it: it gives every GB2312 character the
// same bytes and can also carry characters beyond GB2312 (such as 镕 or 喆), so
// nothing typed through an input method is lost.

// Encodes; throws OndrevelError when a character cannot be encoded.
QByteArray toGb(const QString& text);
// Decodes; throws OndrevelError on an invalid byte sequence.
QString fromGb(const QByteArray& bytes);
// fromGb(bytes).toUtf8(), the same bytes and the same errors, in one pass for the
// usual text (ASCII and two-byte forms); anything else goes the long way.
QByteArray gbToUtf8(const QByteArray& bytes);
// The length of `text` in GB bytes (two per Chinese character of GB2312).
qsizetype gbLength(const QString& text);

// Removes the leading and trailing characters whose code is 32 or less: how the
// program trims every single-line value it takes from a field.
QString trimControlAndBlanks(const QString& text);

}  // namespace ondrevel
