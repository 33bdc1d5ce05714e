#include "cli/WholeFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "platform/Errors.h"
#include "platform/FileWrite.h"

namespace ondrevel::cli {
namespace {

OndrevelError existsError(const QString& target) {
  return OndrevelError(QStringLiteral("文件“%1”已存在（加 --force 可替换）").arg(target));
}

// The new name's entry in its folder survives a power cut too.
void syncFolder(const QByteArray& folder) {
  const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Gives `from` the name `to` unless `to` exists. A hard link does that in one step
// on every POSIX file system; where links are not supported, a rename that refuses
// to replace does.
int linkWithoutReplacing(const char* from, const char* to) {
  if (::link(from, to) == 0) return 0;
  const int error = errno;
  if (error != EPERM && error != EOPNOTSUPP && error != EMLINK) return error;
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return -1;  // moved, nothing to unlink
  return errno;
}

// The companion's words for a replacement that failed.
OndrevelError replacementError(const Replacement& failure, const QString& target, const QString& folder) {
  const QString reason = systemReason(failure.error);
  switch (failure.step) {
    case Replacement::Step::Create: return OndrevelError(QStringLiteral("无法在“%1”中写入：%2").arg(folder, reason));
    case Replacement::Step::Write: return OndrevelError(QStringLiteral("写入文件“%1”失败：%2").arg(target, reason));
    case Replacement::Step::Existing:
    case Replacement::Step::Name: break;
  }
  return OndrevelError(QStringLiteral("无法保存文件“%1”：%2").arg(target, reason));
}

// Writes the file under a temporary name beside `target` (held locked, so that
// another run's clean-up leaves it be), makes it durable and gives it the target's
// name: `fill` writes the bytes into it, by its descriptor or by its name, and says
// whether it did (errno then says why not).
void writeThroughPartFile(const QString& target, bool replace,
                          const std::function<bool(int fd, const QByteArray& partName)>& fill) {
  const QFileInfo info(target);
  const QByteArray folder = QFile::encodeName(info.absolutePath());
  const QByteArray finalName = QFile::encodeName(info.absoluteFilePath());
  QByteArray partName = folder + '/' + kPartFilePrefix + "XXXXXX";
  const int fd = ::mkostemp(partName.data(), O_CLOEXEC);
  if (fd < 0) throw OndrevelError(QStringLiteral("无法在“%1”中写入：%2").arg(info.path(), systemReason(errno)));
  bool partExists = true;
  const auto cleanUp = [&] {
    if (partExists) ::unlink(partName.constData());
    ::close(fd);
  };
  try {
    // Held until the file has its name, so that another run's clean-up leaves it be.
    ::flock(fd, LOCK_EX);
    // The permissions of the file replaced, as replaceFileWhole keeps them, else
    // those an ordinary new file gets (mkostemp makes it private).
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode_t mode = 0666 & ~mask;
    struct stat older {};
    if (replace && ::lstat(finalName.constData(), &older) == 0 && !S_ISLNK(older.st_mode)) mode = older.st_mode & 0777;
    if (::fchmod(fd, mode) != 0 || !fill(fd, partName) || ::fsync(fd) != 0)
      throw OndrevelError(QStringLiteral("写入文件“%1”失败：%2").arg(target, systemReason(errno)));
    if (replace) {
      // rename() replaces the name itself: a symbolic link there is replaced, not followed.
      if (::rename(partName.constData(), finalName.constData()) != 0)
        throw OndrevelError(QStringLiteral("无法保存文件“%1”：%2").arg(target, systemReason(errno)));
      partExists = false;
    } else {
      const int error = linkWithoutReplacing(partName.constData(), finalName.constData());
      if (error == EEXIST) throw existsError(target);
      if (error > 0) throw OndrevelError(QStringLiteral("无法保存文件“%1”：%2").arg(target, systemReason(error)));
      if (error < 0) partExists = false;
    }
    syncFolder(folder);
  } catch (...) {
    cleanUp();
    throw;
  }
  cleanUp();
}

}  // namespace

void writeWholeFile(const QString& target, const QByteArray& bytes, bool replace) {
  const QFileInfo info(target);
  const QByteArray folder = QFile::encodeName(info.absolutePath());
  // A new name: a file without any name until it is whole, so a killed run leaves nothing.
  switch (writeNewFileWhole(target, bytes)) {
    case NewFileWrite::Written: syncFolder(folder); return;
    case NewFileWrite::NotNew: {
      if (!replace) throw existsError(target);
      // The name itself is replaced: a symbolic link there is replaced, not followed.
      const Replacement replaced = replaceFileWhole(target, bytes, ReplaceWhat::NameItself);
      if (replaced.outcome == Replacement::Outcome::Failed) throw replacementError(replaced, target, info.path());
      if (replaced.outcome == Replacement::Outcome::Replaced) {
        syncFolder(folder);
        return;
      }
      break;  // no files without a name there: a named temporary file, as below
    }
    case NewFileWrite::Unsupported: break;  // a named temporary file, as below
  }
  writeThroughPartFile(target, replace, [&bytes](int fd, const QByteArray&) { return writeWhole(fd, bytes); });
}

void writeWholeFileBy(const QString& target, bool replace, const std::function<void(const QString& path)>& write) {
  struct stat existing {};
  if (!replace && ::lstat(QFile::encodeName(QFileInfo(target).absoluteFilePath()).constData(), &existing) == 0)
    throw existsError(target);
  writeThroughPartFile(target, replace, [&write](int fd, const QByteArray& partName) {
    // By the descriptor's own name, which no one can swap for a link to another file.
    const QString byDescriptor = QStringLiteral("/proc/self/fd/%1").arg(fd);
    write(QFileInfo::exists(byDescriptor) ? byDescriptor : QFile::decodeName(partName));
    return true;
  });
}

void removeLeftovers(const QString& folder) {
  const QDir dir(folder);
  const QStringList names = dir.entryList({QString::fromLatin1(kPartFilePrefix) + u'*'},
                                          QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
  for (const QString& name : names) {
    const QByteArray path = QFile::encodeName(dir.filePath(name));
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat status {};
    // A run that is still writing holds its lock; a killed run's lock went with it.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlink(path.constData());
    ::close(fd);
  }
}

}  // namespace ondrevel::cli
