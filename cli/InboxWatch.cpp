#include "cli/InboxWatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <optional>

#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/ImportRun.h"
#include "cli/ItemRun.h"
#include "cli/TerminalText.h"
#include "cli/WholeFile.h"
#include "platform/BoundedFile.h"
#include "platform/Errors.h"
#include "platform/FileDescriptor.h"
#include "platform/FileWrite.h"
#include "platform/NativeFileName.h"

namespace ondrevel::cli {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A database that fails (locked, full, out of reach) is asked again after a
// pause that grows while it goes on failing; a file that could not be put aside
// (a full disk, a folder not writable) is tried again after its own.
constexpr milliseconds kFirstPause{2000};
constexpr milliseconds kLongestPause{60000};
constexpr milliseconds kFirstRetry{10000};
constexpr milliseconds kLongestRetry{600000};

// What tells that a file changed: which file has the name, its size and when it
// was last written.
struct FileState {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  qint64 modifiedNs = 0;
  mode_t mode = 0;
  bool operator==(const FileState& other) const = default;
};

std::optional<FileState> stateOf(const QByteArray& path) {
  struct stat info {};
  if (::lstat(path.constData(), &info) != 0) return std::nullopt;
  return FileState{info.st_dev, info.st_ino, info.st_size,
                   qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec, info.st_mode};
}

bool isHidden(QByteArrayView name) { return name.startsWith('.'); }

// Whether some program holds the file open for writing: the kernel grants a read
// lease only while none does. Nothing is known when the lease cannot be asked for
// (a file of another user, a file system without leases); the settle time decides.
bool beingWritten(const QByteArray& path) {
  const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  const FileDescriptor file(fd);
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return false;
  }
  return errno == EAGAIN;
}

// "a.xml" → "a (2).xml"; a name without an extension, or a hidden one, gets it at its end.
QString numberedName(const QString& name, int number) {
  if (number == 1) return name;
  const qsizetype dot = name.lastIndexOf(u'.');
  const QString suffix = QStringLiteral(" (%1)").arg(number);
  if (dot <= 0) return name + suffix;
  return name.left(dot) + suffix + name.mid(dot);
}

// A file copied to another file system: whole under its new name, or not at all;
// false when something has that name.
bool copyAcross(const QByteArray& from, const QByteArray& folder, const QByteArray& to) {
  const int in = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (in < 0) throw OndrevelError(systemReason(errno));
  const FileDescriptor source(in);
  struct stat info {};
  if (::fstat(in, &info) != 0) throw OndrevelError(systemReason(errno));
  if (!S_ISREG(info.st_mode)) throw OndrevelError(QStringLiteral("不是普通文件，不能复制到另一个文件系统"));
  ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
  QByteArray part = folder + '/' + kPartFilePrefix + "XXXXXX";
  const int out = ::mkostemp(part.data(), O_CLOEXEC);
  if (out < 0) throw OndrevelError(systemReason(errno));
  const FileDescriptor target(out);
  bool named = false;
  try {
    // Held until it has its name, so that another run's clean-up leaves it be.
    ::flock(out, LOCK_EX);
    char piece[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(in, piece, sizeof piece);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw OndrevelError(systemReason(errno));
      if (n == 0) break;
      if (!writeWhole(out, QByteArray::fromRawData(piece, qsizetype(n)))) throw OndrevelError(systemReason(errno));
    }
    if (::fchmod(out, info.st_mode & 07777) != 0 || ::fsync(out) != 0) throw OndrevelError(systemReason(errno));
    if (::link(part.constData(), to.constData()) != 0) {
      const int error = errno;
      if (error == EEXIST) {
        ::unlink(part.constData());
        return false;
      }
      throw OndrevelError(systemReason(error));
    }
    named = true;
    ::unlink(part.constData());
  } catch (...) {
    if (!named) ::unlink(part.constData());
    throw;
  }
  return true;
}

// Moves `from` to `to` unless something has that name: false then.
bool moveWithoutReplacing(const QByteArray& from, const QByteArray& folder, const QByteArray& to) {
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return true;
  int error = errno;
  if (error == EEXIST) return false;
  if (error == EINVAL) {
    // A file system that cannot rename without replacing: a link does it in two steps.
    if (::link(from.constData(), to.constData()) == 0) {
      ::unlink(from.constData());
      return true;
    }
    error = errno;
    if (error == EEXIST) return false;
  }
  if (error != EXDEV) throw OndrevelError(systemReason(error));
  if (!copyAcross(from, folder, to)) return false;
  if (::unlink(from.constData()) != 0)
    throw OndrevelError(QStringLiteral("已复制过去，但无法从原处删除：%1").arg(systemReason(errno)));
  return true;
}

QString reasonText(const QString& file, const QString& reason) {
  return QStringLiteral("文件：%1\n时间：%2\n原因：%3\n")
      .arg(shownFileName(file), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), reason);
}

// Puts the inbox's file `name` into `folder` under its own name, or with a number
// when that is taken; with a reason, writes it beside the file first
// ("<name>.reason.txt"). The file's new path; throws OndrevelError.
QString putAside(const QString& inbox, const QString& name, const QString& folder, const QString* reason) {
  const QByteArray from = nativeFileName(QDir(inbox).filePath(name));
  const QByteArray folderBytes = nativeFileName(folder);
  for (int number = 1; number <= 1000; ++number) {
    const QString target = QDir(folder).filePath(numberedName(name, number));
    const QByteArray to = nativeFileName(target);
    struct stat taken {};
    if (::lstat(to.constData(), &taken) == 0) continue;
    QString reasonFile;
    if (reason) {
      // A reason without its file is what a watch killed before the move left:
      // this file's reason takes its place.
      reasonFile = target + QStringLiteral(".reason.txt");
      writeWholeFile(reasonFile, reasonText(QDir(inbox).filePath(name), *reason).toUtf8(), true);
    }
    bool moved = false;
    try {
      moved = moveWithoutReplacing(from, folderBytes, to);
    } catch (...) {
      if (reason) ::unlink(nativeFileName(reasonFile).constData());
      throw;
    }
    if (moved) return target;
    if (reason) ::unlink(nativeFileName(reasonFile).constData());
  }
  throw OndrevelError(QStringLiteral("文件夹中同名的文件太多"));
}

class InboxWatch {
 public:
  InboxWatch(const InboxFolders& folders, ImportRun& importRun, const RunReport& report)
      : m_folders(folders), m_inbox(nativeFileName(folders.inbox)), m_importRun(importRun), m_run(ItemRun::Progress::Hidden, report),
        m_quiet(report.quiet) {}

  int run() {
    // Leases are only asked for and given back at once; the signal a breaking
    // writer would send must not end the process meanwhile.
    ::signal(SIGIO, SIG_IGN);
    const int notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notify < 0) throw OndrevelError(QStringLiteral("无法监视文件夹：%1").arg(systemReason(errno)));
    m_notify = std::make_unique<FileDescriptor>(notify);
    // Watched before the folder is read, so that nothing arriving in between is missed.
    if (::inotify_add_watch(notify, m_inbox.constData(),
                            IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_DELETE |
                                IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK) < 0)
      throw OndrevelError(
          QStringLiteral("无法监视文件夹“%1”：%2").arg(shownFileName(m_folders.inbox), systemReason(errno)));
    // What a run killed while copying to another file system left.
    removeLeftovers(m_folders.done);
    removeLeftovers(m_folders.rejected);
    scan();
    if (!m_quiet)
      printErr(QStringLiteral("正在监视“%1”：已导入的文件移到“%2”，导入不成功的移到“%3”。按 Ctrl-C 停止。\n")
                   .arg(oneLine(shownFileName(m_folders.inbox)), oneLine(shownFileName(m_folders.done)),
                        oneLine(shownFileName(m_folders.rejected))));
    const int wake = InterruptGuard::wakeDescriptor();
    while (!InterruptGuard::interrupted() && !m_inboxGone) {
      takeDueFiles();
      if (InterruptGuard::interrupted() || m_inboxGone) break;
      pollfd fds[2] = {{notify, POLLIN, 0}, {wake, POLLIN, 0}};
      const int ready = ::poll(fds, wake >= 0 ? 2 : 1, waitMs());
      if (ready < 0 && errno != EINTR) throw OndrevelError(QStringLiteral("等待文件夹的变化时出错：%1").arg(systemReason(errno)));
      if (ready > 0 && (fds[0].revents & POLLIN)) readEvents();
    }
    const QString summary = m_importRun.summary(m_run.tally());
    if (m_inboxGone) {
      printErr(QStringLiteral("监视的文件夹“%1”已被删除或移走，已停止：%2\n")
                   .arg(oneLine(shownFileName(m_folders.inbox)), summary));
      return 1;
    }
    printErr(QStringLiteral("已停止监视：") + summary + u'\n');
    return kExitInterrupted;
  }

 private:
  struct Waiting {
    Clock::time_point due;
    std::optional<FileState> seen;
    bool whole = false;  // renamed into the folder: needs no settling
    milliseconds retry = kFirstRetry;
  };

  QByteArray pathOf(const QByteArray& name) const { return m_inbox + '/' + name; }

  void arrived(const QByteArray& name, bool whole) {
    Waiting& waiting = m_waiting[name];
    // A file renamed in is taken as it is then; another one only once it has not
    // changed since it was last seen.
    waiting.seen = whole ? std::nullopt : stateOf(pathOf(name));
    waiting.whole = whole;
    waiting.due = whole ? Clock::now() : Clock::now() + milliseconds(m_folders.settleMs);
  }

  // The files already there: one not written for the settle time is taken at once.
  void scan() {
    DIR* listing = ::opendir(m_inbox.constData());
    if (!listing) throw OndrevelError(QStringLiteral("无法读取文件夹“%1”：%2").arg(shownFileName(m_folders.inbox), systemReason(errno)));
    const qint64 settledBefore = QDateTime::currentMSecsSinceEpoch() - m_folders.settleMs;
    while (const dirent* entry = ::readdir(listing)) {
      const QByteArray name(entry->d_name);
      if (isHidden(name) || m_waiting.count(name)) continue;
      const std::optional<FileState> state = stateOf(pathOf(name));
      if (!state || S_ISDIR(state->mode)) continue;
      Waiting& waiting = m_waiting[name];
      waiting.seen = state;
      const bool settled = state->modifiedNs / 1000000 <= settledBefore;
      waiting.due = settled ? Clock::now() : Clock::now() + milliseconds(m_folders.settleMs);
    }
    ::closedir(listing);
  }

  void readEvents() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(m_notify->get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // EAGAIN: all read
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += ssize_t(sizeof(inotify_event) + event->len);
        if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
          m_inboxGone = true;
          continue;
        }
        if (event->mask & IN_Q_OVERFLOW) {
          // More came than the kernel kept: the folder says what is there.
          scan();
          continue;
        }
        if (event->len == 0 || (event->mask & IN_ISDIR)) continue;
        const QByteArray name(event->name);
        if (isHidden(name)) continue;
        if (event->mask & (IN_DELETE | IN_MOVED_FROM))
          m_waiting.erase(name);
        else if (event->mask & IN_MOVED_TO)
          arrived(name, true);
        else
          arrived(name, false);
      }
    }
  }

  int waitMs() const {
    if (m_waiting.empty()) return -1;
    Clock::time_point next = Clock::time_point::max();
    for (const auto& [name, waiting] : m_waiting) next = std::min(next, std::max(waiting.due, m_pausedUntil));
    const auto wait = std::chrono::duration_cast<milliseconds>(next - Clock::now()).count();
    return int(std::clamp<qint64>(wait + 1, 0, 3600 * 1000));
  }

  // Each file whose time has come, in the order they became due.
  void takeDueFiles() {
    for (;;) {
      if (InterruptGuard::interrupted() || m_inboxGone) return;
      const Clock::time_point now = Clock::now();
      if (now < m_pausedUntil) return;
      auto next = m_waiting.end();
      for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it)
        if (it->second.due <= now && (next == m_waiting.end() || it->second.due < next->second.due)) next = it;
      if (next == m_waiting.end()) return;
      take(next->first);
      // What happened in the folder meanwhile.
      readEvents();
    }
  }

  void take(const QByteArray& name) {
    Waiting& waiting = m_waiting[name];
    const QByteArray path = pathOf(name);
    const std::optional<FileState> state = stateOf(path);
    if (!state || S_ISDIR(state->mode)) {
      m_waiting.erase(name);  // gone before its time came
      return;
    }
    const Clock::time_point now = Clock::now();
    const auto settleAgain = [&] {
      waiting.seen = state;
      waiting.whole = false;
      waiting.due = now + milliseconds(m_folders.settleMs);
    };
    if (!waiting.whole && waiting.seen != state) return settleAgain();  // written to since
    // Renamed into the folder, it is whole: its writer is done with it.
    if (!waiting.whole && S_ISREG(state->mode) && beingWritten(path)) return settleAgain();

    const QString file = QDir(m_folders.inbox).filePath(fileNameFromNative(name));
    ItemOutcome outcome = S_ISREG(state->mode) ? m_importRun.importFile(file) : notRegular(file, state->mode);
    // In a watch the database's trouble passes: the file waits for it.
    outcome.stopsRun = false;
    const std::optional<FileState> after = stateOf(path);
    if (!after) {
      // Gone while it was read: forgotten, as before its time; gone once imported: said so.
      m_waiting.erase(name);
      if (outcome.result != ItemOutcome::Result::Failed) m_run.reportOne(outcome);
      return;
    }
    if (*after != *state) {
      // Written to while it was read: taken again once it is whole.
      waiting.seen = after;
      waiting.whole = false;
      waiting.due = Clock::now() + milliseconds(m_folders.settleMs);
      if (outcome.result != ItemOutcome::Result::Failed) m_run.reportOne(outcome);
      return;
    }
    if (outcome.result == ItemOutcome::Result::Failed && S_ISREG(state->mode) &&
        m_importRun.lastFailureWasTheDatabase()) {
      m_pause = m_databaseFailing ? std::min(m_pause * 2, kLongestPause) : kFirstPause;
      m_databaseFailing = true;
      m_pausedUntil = Clock::now() + m_pause;
      waiting.due = m_pausedUntil;
      outcome.warnings += QStringLiteral("%1: 文件留在原处，%2秒后再试\n")
                              .arg(oneLine(shownFileName(file)))
                              .arg(std::chrono::duration_cast<std::chrono::seconds>(m_pause).count());
      m_run.reportOne(outcome);
      return;
    }
    m_databaseFailing = false;
    m_pausedUntil = Clock::time_point::min();
    const bool refused = outcome.result == ItemOutcome::Result::Failed;
    const QString reason = outcome.reason;
    try {
      outcome.movedTo = putAside(m_folders.inbox, fileNameFromNative(name),
                                 refused ? m_folders.rejected : m_folders.done, refused ? &reason : nullptr);
      m_waiting.erase(name);
    } catch (const std::exception& error) {
      // A full disk, a folder that may not be written: the file stays and is tried
      // again (found imported then, it is only put aside).
      waiting.due = Clock::now() + waiting.retry;
      waiting.whole = true;
      outcome.warnings += QStringLiteral("%1: 无法移到“%2”：%3；文件留在原处，%4秒后再试\n")
                              .arg(oneLine(shownFileName(file)),
                                   oneLine(shownFileName(refused ? m_folders.rejected : m_folders.done)),
                                   oneLine(messageOf(error)))
                              .arg(std::chrono::duration_cast<std::chrono::seconds>(waiting.retry).count());
      waiting.retry = std::min(waiting.retry * 2, kLongestRetry);
    }
    m_run.reportOne(outcome);
  }

  static ItemOutcome notRegular(const QString& file, mode_t mode) {
    const QString reason = QStringLiteral("不是普通文件（是%1），不导入").arg(fileKindText(mode));
    ItemOutcome refused(ItemOutcome::Result::Failed, QStringLiteral("refused"),
                        QStringLiteral("%1: 导入不成功：%2\n").arg(oneLine(shownFileName(file)), reason),
                        ItemOutcome::Stream::Err);
    refused.file = file;
    refused.reason = reason;
    return refused;
  }

  InboxFolders m_folders;
  QByteArray m_inbox;
  ImportRun& m_importRun;
  ItemRun m_run;
  bool m_quiet;
  std::unique_ptr<FileDescriptor> m_notify;
  std::map<QByteArray, Waiting> m_waiting;
  bool m_inboxGone = false;
  Clock::time_point m_pausedUntil = Clock::time_point::min();
  milliseconds m_pause = kFirstPause;
  bool m_databaseFailing = false;  // the last file failed for the database's sake
};

QString folderOption(const CommandLine& parser, const QString& name) {
  const QString value = parser.value(name);
  if (value.isEmpty()) throw UsageError{QStringLiteral("--watch 需要 --done <文件夹> 和 --rejected <文件夹>")};
  return value;
}

struct FolderIdentity {
  dev_t device;
  ino_t inode;
  bool operator==(const FolderIdentity& other) const = default;
};

// The folder's identity, or nothing when nothing has the name (`mayBeMissing`).
std::optional<FolderIdentity> folderIdentity(const QString& folder, const QString& option, bool mayBeMissing) {
  struct stat info {};
  if (::stat(nativeFileName(folder).constData(), &info) != 0) {
    if (mayBeMissing && errno == ENOENT) return std::nullopt;
    throw UsageError{QStringLiteral("%1 的文件夹“%2”：%3").arg(option, shownFileName(folder), systemReason(errno))};
  }
  if (!S_ISDIR(info.st_mode)) throw UsageError{QStringLiteral("%1 的“%2”不是文件夹").arg(option, shownFileName(folder))};
  return FolderIdentity{info.st_dev, info.st_ino};
}

void makeFolder(const QString& folder, const QString& option) {
  if (!QDir().mkpath(folder)) throw UsageError{QStringLiteral("无法创建 %1 的文件夹“%2”").arg(option, shownFileName(folder))};
}

}  // namespace

InboxFolders inboxFoldersFrom(const CommandLine& parser) {
  InboxFolders folders;
  folders.inbox = parser.value(QStringLiteral("watch"));
  if (folders.inbox.isEmpty()) throw UsageError{QStringLiteral("--watch 需要一个文件夹")};
  folders.done = folderOption(parser, QStringLiteral("done"));
  folders.rejected = folderOption(parser, QStringLiteral("rejected"));
  if (parser.isSet(QStringLiteral("settle"))) {
    bool ok = false;
    const double seconds = parser.value(QStringLiteral("settle")).trimmed().toDouble(&ok);
    if (!ok || !(seconds >= 0) || seconds > 3600) throw UsageError{QStringLiteral("--settle 应为0至3600之间的秒数")};
    folders.settleMs = int(seconds * 1000);
  }
  const std::optional<FolderIdentity> inbox = folderIdentity(folders.inbox, QStringLiteral("--watch"), false);
  const std::optional<FolderIdentity> done = folderIdentity(folders.done, QStringLiteral("--done"), true);
  const std::optional<FolderIdentity> rejected = folderIdentity(folders.rejected, QStringLiteral("--rejected"), true);
  if (done == inbox || rejected == inbox)
    throw UsageError{QStringLiteral("--done 和 --rejected 不能是被监视的文件夹本身")};
  if ((done && done == rejected) || QDir::cleanPath(folders.done) == QDir::cleanPath(folders.rejected))
    throw UsageError{QStringLiteral("--done 和 --rejected 不能是同一个文件夹")};
  if (!done) makeFolder(folders.done, QStringLiteral("--done"));
  if (!rejected) makeFolder(folders.rejected, QStringLiteral("--rejected"));
  return folders;
}

int watchInbox(const InboxFolders& folders, ImportRun& importRun, const RunReport& report) {
  return InboxWatch(folders, importRun, report).run();
}

}  // namespace ondrevel::cli
