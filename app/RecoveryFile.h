#pragma once
#include <QString>
#include <memory>
#include <optional>

#include "db/RowStamp.h"
#include "exchange/ExchangeFile.h"
#include "record/ApplicationRecord.h"

namespace ondrevel {

class ProcessLock;

// Why a window's copy was left for a later start.
enum class LeftBecause {
  Running,              // kept while the window ran; left behind, its run did not end normally
  ExitWithoutDatabase,  // the window was closed while its work could not be saved
};

// What a window holds and has not saved: enough to put it back as it was, and
// to tell later what it was taken from.
struct UnsavedWindow {
  ApplicationRecord record;  // the controls' values as the window reads them
  QString serialNo;          // the key shown; empty for an application not saved yet
  // The saved row the window's content started from, as the window read it or
  // last wrote it; nothing for a new application (or a key of unknown origin).
  std::optional<RowStamp> loaded;
  // A Save under way when the copy was taken: the row as that Save leaves it
  // once committed. The copy is written just before the commit, so after a kill
  // the database tells whether the Save went through.
  std::optional<RowStamp> saving;
  int page = 0;  // the page that was shown
  LeftBecause reason = LeftBecause::Running;
  QDateTime written;  // when the copy was taken (read from the file only)

  bool operator==(const UnsavedWindow& other) const = default;
  // The same application in the same state (whatever page is shown).
  bool sameContent(const UnsavedWindow& other) const {
    return record == other.record && serialNo == other.serialNo && loaded == other.loaded;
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
  // The end that follows leaves the file for a later start (its lock goes).
  void leaveForLaterStart() { m_leave = true; }

  bool exists() const;
  QString path() const { return m_path; }  // empty until the first write

 private:
  void takeName();

  QString m_folder;
  QString m_path;
  std::unique_ptr<ProcessLock> m_lock;
  bool m_leave = false;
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
