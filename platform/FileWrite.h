#pragma once
#include <QByteArray>
#include <QFileDevice>

namespace ondrevel {

// Writes all of `bytes` to `file` (opened unbuffered, so that nothing waits in Qt's
// buffer). A short write is followed by another of the rest: the system says why
// only when a write fails outright, so the reason ("No space left on device", "File
// too large") reaches file.errorString() instead of Qt's "Unknown error". True when
// every byte was written.
bool writeWhole(QFileDevice& file, const QByteArray& bytes);

}  // namespace ondrevel
