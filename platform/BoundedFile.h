#pragma once
#include <QByteArray>
#include <QString>

namespace ondrevel {

// Every file the program reads is read through here: whatever has the name (a
// pipe, a device, a folder, a link to /dev/zero, a file far too large) is answered
// at once, in words that name it, and never read further than its kind allows.
// Nothing blocks in open(): the name is looked at before it is opened, it is
// opened without waiting for a writer, and what was opened is checked again.

// The largest file of each kind that is read; anything larger is refused unread.
// A settings file (config.ini, server.ini, install.ini, locale.ini, skin.ini) is a
// few lines; a megabyte is far beyond any that a person writes.
inline constexpr qint64 kMaxSettingsFileSize = qint64(1) << 20;
inline constexpr qint64 kMaxStyleSheetSize = qint64(1) << 20;
// The splash picture is 515 x 328 pixels; a picture of a whole 4K screen in 16
// bits still fits.
inline constexpr qint64 kMaxPictureFileSize = qint64(16) << 20;
// The print template is some 30 KB; one with pictures of a few MB is still
// well inside.
inline constexpr qint64 kMaxTemplateFileSize = qint64(64) << 20;
// For a file whose size is no measure of anything wrong (a database).
inline constexpr qint64 kAnySize = -1;

// What is done with a symbolic link that has the file's name itself (links in the
// folders above are always followed).
enum class AtLink {
  Follow,  // the file it leads to is read (a settings file linked from /etc)
  Refuse,  // never followed: the program made the file, a link there was planted
};

struct FileRead {
  enum class Outcome {
    Read,        // `bytes` is the whole file (or, from checkFileBounded, the file is fit to open)
    Missing,     // nothing has the name (or a link that leads nowhere, when followed)
    NotRegular,  // a folder, a pipe, a device, a socket, or a link that is not followed
    TooLarge,    // larger than the limit; `size` says how large, as far as it was seen
    Failed,      // the system refused to open or read it; `error` is its errno
  };
  Outcome outcome = Outcome::Failed;
  QByteArray bytes;
  qint64 size = 0;
  int error = 0;
  // For the user: the file's name and why it is not read; empty when it was read.
  QString message;

  bool ok() const { return outcome == Outcome::Read; }
};

// Reads the whole of the regular file `path`, at most `limit` bytes (kAnySize: no
// limit). Never throws.
FileRead readFileBounded(const QString& path, qint64 limit, AtLink atLink = AtLink::Follow);

// Says whether `path` is a regular file within `limit`, for a file that another
// program or library then opens (the print template, a database): opened and
// checked the same way, nothing read. Never throws.
FileRead checkFileBounded(const QString& path, qint64 limit, AtLink atLink = AtLink::Follow);

// readFileBounded, throwing OndrevelError with its message when the file is not read.
QByteArray readWholeFile(const QString& path, qint64 limit, AtLink atLink = AtLink::Follow);

// A size for people: "900 KB", "1.5 MB".
QString fileSizeText(qint64 bytes);

// What kind of thing that is not a regular file `mode` describes ("命名管道").
QString fileKindText(unsigned mode);

}  // namespace ondrevel
