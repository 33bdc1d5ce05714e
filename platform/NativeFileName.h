#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace ondrevel {

// A file name on Linux is bytes. The desktop and this program write UTF-8, and Qt
// reads every name as UTF-8; but an archive made on Windows unpacks its names as
// GBK bytes, which are no UTF-8, and which Qt's decoding would turn into U+FFFD
// (so the file is "missing") or leave out of a folder's listing altogether.
//
// Here a name is carried in a QString as it comes: UTF-8 decoded as Qt decodes
// it, and each byte that is not part of UTF-8 as one character U+DC80 to U+DCFF
// (a lone surrogate, which no decoded text holds). nativeFileName() gives the
// very same bytes back, so the file opened is the file named.

QString fileNameFromNative(QByteArrayView bytes);
QByteArray nativeFileName(const QString& name);
// Whether `name` holds bytes that are not UTF-8.
bool hasForeignBytes(const QString& name);

// The name for a person to read: unchanged when it is UTF-8; otherwise each part
// of the path that is not UTF-8 decoded as GBK (GB18030), and where even that
// fails, each such byte written as \xHH.
QString shownFileName(const QString& name);

// The files in `folder` whose names are not UTF-8 (which Qt's listings leave out),
// as fileNameFromNative() gives them, in the order of their shown names. At most
// `limit` of them; folders, devices and the like are not listed.
QStringList foreignFileNames(const QString& folder, int limit = 1000);

// `path` when something exists under that name. Otherwise, when its folder holds a
// file whose name is not UTF-8 and which shownFileName() shows as the last part of
// `path` (a name picked in a dialog that listed it shown), that file; otherwise
// `path` unchanged.
QString existingFileName(const QString& path);

}  // namespace ondrevel
