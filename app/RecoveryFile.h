#pragma once
#include <QString>
#include <memory>
#include <optional>

#include "exchange/ExchangeFile.h"
#include "record/ApplicationRecord.h"

namespace ondrevel {

class ProcessLock;

// What a window holds and has not saved: enough to put it back as it was.
struct UnsavedWindow {
  ApplicationRecord record;  // the controls' values as the window reads them
  QString serialNo;          // the key shown; empty for an application not saved yet
  qint64 rowVersion = 0;     // the version of that row the window read or last wrote
  QString database;          // the database the key belongs to
  int page = 0;              // the page that was shown

  bool operator==(const UnsavedWindow& other) const = default;
  // The same application in the same state (whatever page is shown).
  bool sameContent(const UnsavedWindow& other) const {
    return record == other.record && serialNo == other.serialNo && rowVersion == other.rowVersion;
  }
};

// A recovery copy is read with the bounds of an exchange file: it holds what a
// window holds, and the most a window can hold is what an exchange file brings in
// (typed fields stop at their input limits). The copy takes at most four bytes
// for each byte of such a file (a memo's line break, one "U" there, is "\r\n"
// here), and the names around the values take a few KB more. What costs the
// window most to show is a line break (a memo of nothing else); an exchange file
// cannot bring in more than one for each of its bytes. A copy beyond either is
// put aside as unreadable.
inline constexpr qint64 kMaxRecoveryFileSize = 4 * kMaxExchangeFileSize + 64 * 1024;
inline constexpr qint64 kMaxRecoveryLineBreaks = kMaxExchangeFileSize;

// The user's folder for recovery files: "ondrevel/recovery" in the data folder
// ($XDG_DATA_HOME, ~/.local/share).
QString recoveryFolder();

// One running window's recovery file: a copy of what the window holds unsaved,
// so that a crash, a kill or a power cut loses nothing. Every running window
// has a file of its own, and beside it a lock file that names the window's
// process; a recovery file whose lock names no running process was left by a run
// that did not end normally (LeftRecovery).
class RecoveryFile {
 public:
  explicit RecoveryFile(const QString& folder = recoveryFolder());
  // A normal end: the file and its lock go.
  ~RecoveryFile();
  RecoveryFile(const RecoveryFile&) = delete;
  RecoveryFile& operator=(const RecoveryFile&) = delete;

  // Replaces the file with `window`, whole or not at all: a crash while writing
  // leaves the previous file. Throws OndrevelError with the system's reason.
  void write(const UnsavedWindow& window);
  // Removes the file (nothing is unsaved any more); the window keeps its lock.
  void remove();

  bool exists() const;
  QString path() const { return m_path; }  // empty until the first write

 private:
  void takeName();

  QString m_folder;
  QString m_path;
  std::unique_ptr<ProcessLock> m_lock;
};

// A recovery file left by a run that did not end normally, held by this run
// while the user decides (so that no other window offers it at the same time).
class LeftRecovery {
 public:
  // The newest such file in `folder`, or nullptr when there is none. A file
  // that cannot be read as a recovery file is put aside (renamed *.unreadable)
  // and never offered again; stale lock files without a file are removed.
  static std::unique_ptr<LeftRecovery> claimNewest(const QString& folder = recoveryFolder());
  // Releases the file: it stays, to be offered at another start.
  ~LeftRecovery();

  const UnsavedWindow& window() const { return m_window; }
  QString path() const { return m_path; }
  // The user has taken it back or refused it: it goes for good.
  void remove();

 private:
  LeftRecovery(QString path, std::unique_ptr<ProcessLock> lock, UnsavedWindow window);

  QString m_path;
  std::unique_ptr<ProcessLock> m_lock;
  UnsavedWindow m_window;
};

// The recovery file's text (JSON, UTF-8), and back; nothing when the bytes are
// no recovery file of this program.
QByteArray recoveryText(const UnsavedWindow& window);
std::optional<UnsavedWindow> recoveryFromText(const QByteArray& text);

}  // namespace ondrevel
