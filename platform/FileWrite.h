#pragma once
#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace ondrevel {

// Writes all of `bytes` to `file` (opened unbuffered, so that nothing waits in Qt's
// buffer). A short write is followed by another of the rest: the system says why
// only when a write fails outright, so the reason ("No space left on device", "File
// too large") reaches file.errorString() instead of Qt's "Unknown error". True when
// every byte was written.
bool writeWhole(QFileDevice& file, const QByteArray& bytes);

// Writes all of `bytes` to the open descriptor `fd`, again after a short write or
// an interrupted one. False when a write fails (errno says why) or writes nothing.
bool writeWhole(int fd, const QByteArray& bytes);

// Where nothing has the name `path` yet: writes `bytes` to a file that has no
// name until it is whole and on disk, then gives it that name in one step (a
// kill or power cut leaves no file, or the whole one, and no temporary name).
// NotNew when something has the name (now or by the time the name is given):
// nothing was changed, the caller replaces it its own way. Unsupported when the
// folder's file system cannot make unnamed files: nothing was changed either.
// Throws OndrevelError with the system's reason when writing fails.
enum class NewFileWrite { Written, NotNew, Unsupported };
NewFileWrite writeNewFileWhole(const QString& path, const QByteArray& bytes);

}  // namespace ondrevel
