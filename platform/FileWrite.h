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

// The name that a file being written beside its target has for a moment (the
// program's and the companion's alike) starts with this. The companion's clean-up
// removes such files of the user that no running writer holds any more: what a
// kill at that moment left.
inline constexpr char kPartFilePrefix[] = ".ondrevel-part-";

// What a replacement gives the new file's name to.
enum class ReplaceWhat {
  // As the window's Export always has (QSaveFile's way): a symbolic link, or a
  // chain of them, leads to the file that is replaced, and the links stay; a
  // dangling link gets its file. A folder, or a file the user may not write, is
  // refused.
  FileTheNameLeadsTo,
  // As the companion's --force: the name itself, a symbolic link included, goes
  // to the new file; a link's target is never written. A folder is refused.
  NameItself,
};

// How a replacement ended; on failure, where it stopped and the system's errno,
// for the caller to say in its own words.
struct Replacement {
  enum class Outcome { Replaced, Unsupported, Failed };
  enum class Step {
    Existing,  // what has the name cannot be replaced (a folder, a file the user may not write)
    Create,    // no file can be made in the folder (missing, not writable, out of inodes)
    Write,     // writing the bytes or making them durable failed (disk full, file too large)
    Name,      // the whole file could not take the name
  };
  Outcome outcome = Outcome::Replaced;
  Step step = Step::Existing;
  int error = 0;
};

// Puts a file holding `bytes` in the place of what has the name `path` (see
// ReplaceWhat): the bytes go to a file without a name in the folder of the file
// replaced, are made durable, the file gets the permissions of the file it
// replaces (a link's or a new name's file those of an ordinary new file), then a
// temporary name of kPartFilePrefix and random letters in the same folder, and at
// once is renamed over the final name. Whatever fails, the older file stays as it
// was and no temporary name is left; a kill between the link and the rename leaves
// the older file and that temporary name. Unsupported where the folder's file
// system cannot make unnamed files or /proc cannot link them: nothing was changed,
// the caller replaces the file its own way.
Replacement replaceFileWhole(const QString& path, const QByteArray& bytes, ReplaceWhat what);

// replaceFileWhole, and where the folder's file system cannot make unnamed files,
// the same through a file that has a temporary name of kPartFilePrefix while it
// is written (held locked; a kill leaves that name). Never Unsupported.
Replacement replaceFileWholeAnywhere(const QString& path, const QByteArray& bytes, ReplaceWhat what);

}  // namespace ondrevel
