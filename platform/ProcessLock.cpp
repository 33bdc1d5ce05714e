#include "platform/ProcessLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <cerrno>

#include "platform/FileWrite.h"

namespace ondrevel {
namespace {

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What the file says of its holder, for people and for earlier versions.
QByteArray holderText() {
  return QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
         QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n' +
         QSysInfo::machineHostName().toUtf8() + '\n';
}

int openWithoutWaiting(const QByteArray& name, int flags, mode_t mode = 0) {
  int fd = -1;
  do {
    fd = ::open(name.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

ProcessLock::Result ProcessLock::take(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  const auto failed = [](int error) { return Result{nullptr, Outcome::Failed, error}; };
  // Each round either ends or finds the name changed by another process meanwhile.
  for (int round = 0; round < 16; ++round) {
    struct stat named {};
    int fd = -1;
    if (::lstat(name.constData(), &named) != 0) {
      if (errno != ENOENT) return failed(errno);
      fd = openWithoutWaiting(name, O_RDWR | O_CREAT | O_EXCL, 0600);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return failed(errno);
      }
    } else if (!S_ISREG(named.st_mode)) {
      // Planted: nothing the program makes. Removed without being opened.
      if ((S_ISDIR(named.st_mode) ? ::rmdir(name.constData()) : ::unlink(name.constData())) != 0 && errno != ENOENT)
        return failed(errno);
      continue;
    } else {
      fd = openWithoutWaiting(name, O_RDWR);
      if (fd < 0) {
        if (errno == ENOENT || errno == ELOOP) continue;  // replaced meanwhile
        return failed(errno);
      }
    }

    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK) return Result{nullptr, Outcome::HeldElsewhere, 0};
      return failed(error);
    }
    // Held now; but only a lock that still has the name counts.
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || ::lstat(name.constData(), &named) != 0 ||
        !sameFile(opened, named)) {
      ::close(fd);
      continue;
    }
    // Whatever it said before (nothing, garbage, a process long gone): this one now.
    // What it says is for people only, so a full disk does not make it fail.
    if (::ftruncate(fd, 0) == 0) (void)writeWhole(fd, holderText());
    return Result{std::unique_ptr<ProcessLock>(new ProcessLock(path, fd)), Outcome::Taken, 0};
  }
  return failed(EAGAIN);
}

ProcessLock::~ProcessLock() {
  const QByteArray name = QFile::encodeName(m_path);
  struct stat opened {};
  struct stat named {};
  if (::fstat(m_fd, &opened) == 0 && ::lstat(name.constData(), &named) == 0 && sameFile(opened, named))
    ::unlink(name.constData());
  ::close(m_fd);
}

}  // namespace ondrevel
