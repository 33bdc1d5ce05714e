#include "platform/FileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <cerrno>
#include <cstdio>

#include "platform/Errors.h"

namespace ondrevel {

bool writeWhole(QFileDevice& file, const QByteArray& bytes) {
  qint64 written = 0;
  while (written < bytes.size()) {
    const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
    if (n <= 0) return false;
    written += n;
  }
  return file.flush() && file.error() == QFileDevice::NoError;
}

bool writeWhole(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;  // nothing written and no reason given: the disk is full
      return false;
    }
    done += n;
  }
  return true;
}

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

}  // namespace

NewFileWrite writeNewFileWhole(const QString& path, const QByteArray& bytes) {
  const QFileInfo info(path);
  const QByteArray name = QFile::encodeName(info.absoluteFilePath());
  struct stat existing {};
  // Anything of that name, a dangling link included, goes the replacing way.
  if (::lstat(name.constData(), &existing) == 0 || errno != ENOENT) return NewFileWrite::NotNew;
  // The mode is the usual new file's (0666 less the umask), as open() makes it.
  const Descriptor file(::open(QFile::encodeName(info.absolutePath()).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (file.get() < 0) return NewFileWrite::Unsupported;  // the replacing way says what is wrong, if anything
  if (!writeWhole(file.get(), bytes) || ::fdatasync(file.get()) != 0)
    throw OndrevelError(QStringLiteral("写入文件“%1”失败：%2").arg(path, systemReason(errno)));
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", file.get());
  if (::linkat(AT_FDCWD, self, AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0) return NewFileWrite::Written;
  const int error = errno;
  if (error == EEXIST) return NewFileWrite::NotNew;  // made meanwhile by someone else
  // No /proc, or links not supported there: the replacing way writes it instead.
  if (error == ENOENT || error == EPERM || error == EOPNOTSUPP || error == EXDEV) return NewFileWrite::Unsupported;
  throw OndrevelError(QStringLiteral("写入文件“%1”失败：%2").arg(path, systemReason(error)));
}

}  // namespace ondrevel
