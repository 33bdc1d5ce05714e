#include "platform/BoundedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/Errors.h"
#include "platform/FileDescriptor.h"
#include "platform/NativeFileName.h"

namespace ondrevel {
namespace {

FileRead missing(const QString& path) {
  FileRead result;
  result.outcome = FileRead::Outcome::Missing;
  result.error = ENOENT;
  result.message = QStringLiteral("文件“%1”不存在").arg(path);
  return result;
}

FileRead notRegular(const QString& path, mode_t mode) {
  FileRead result;
  result.outcome = FileRead::Outcome::NotRegular;
  result.message = QStringLiteral("“%1”不是普通文件（是%2）").arg(path, fileKindText(mode));
  return result;
}

FileRead tooLarge(const QString& path, qint64 size, qint64 limit) {
  FileRead result;
  result.outcome = FileRead::Outcome::TooLarge;
  result.size = size;
  result.message = QStringLiteral("文件“%1”过大（%2），最大为%3").arg(path, fileSizeText(size), fileSizeText(limit));
  return result;
}

FileRead failed(const QString& path, int error, bool reading) {
  FileRead result;
  result.outcome = FileRead::Outcome::Failed;
  result.error = error;
  result.message = (reading ? QStringLiteral("无法读取文件“%1”：%2") : QStringLiteral("无法打开文件“%1”：%2"))
                       .arg(path, systemReason(error));
  return result;
}

FileRead examine(const QString& given, qint64 limit, AtLink atLink, bool read) {
  // Opened by the very bytes it was named with (a name in GBK included), and
  // named in messages as a person can read it.
  const QByteArray name = nativeFileName(given);
  const QString path = shownFileName(given);
  // The name is looked at before anything is opened: opening a device can do
  // something (rewind a tape, hang up a line), opening a pipe waits for a writer.
  struct stat seen {};
  if ((atLink == AtLink::Follow ? ::stat(name.constData(), &seen) : ::lstat(name.constData(), &seen)) != 0) {
    const int error = errno;
    // Only a name that leads nowhere is missing: behind a folder the user may not
    // enter, the file may well be there.
    if (error == ENOENT || error == ENOTDIR) return missing(path);
    return failed(path, error, false);
  }
  if (!S_ISREG(seen.st_mode)) return notRegular(path, seen.st_mode);
  if (limit >= 0 && seen.st_size > limit) return tooLarge(path, seen.st_size, limit);

  // Something else may have the name by now: opened without waiting and without
  // following a link that is refused, and looked at again.
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (atLink == AtLink::Refuse) flags |= O_NOFOLLOW;
  int fd = -1;
  do {
    fd = ::open(name.constData(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return missing(path);
    if (error == ELOOP && atLink == AtLink::Refuse) return notRegular(path, S_IFLNK);
    return failed(path, error, false);
  }
  const FileDescriptor file(fd);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return failed(path, errno, false);
  if (!S_ISREG(opened.st_mode)) return notRegular(path, opened.st_mode);
  if (limit >= 0 && opened.st_size > limit) return tooLarge(path, opened.st_size, limit);

  FileRead result;
  result.outcome = FileRead::Outcome::Read;
  result.size = opened.st_size;
  if (!read) return result;
  // A regular file: reads may wait for the disk, as they should.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  // In pieces, up to one byte past the limit: the file may have grown since it was
  // measured, and some files (those of /proc) say they have no size at all.
  const qint64 cap = limit >= 0 ? limit + 1 : std::numeric_limits<qsizetype>::max();
  QByteArray bytes;
  bytes.reserve(qsizetype(std::min<qint64>(opened.st_size, cap)));
  char piece[64 * 1024];
  while (bytes.size() < cap) {
    const ssize_t n = ::read(fd, piece, size_t(std::min<qint64>(sizeof piece, cap - bytes.size())));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(path, errno, true);
    if (n == 0) break;
    bytes.append(piece, qsizetype(n));
  }
  if (limit >= 0 && bytes.size() > limit) return tooLarge(path, bytes.size(), limit);
  result.size = bytes.size();
  result.bytes = std::move(bytes);
  return result;
}

}  // namespace

QString fileSizeText(qint64 bytes) {
  if (bytes < 1024 * 1024) return QStringLiteral("%1 KB").arg((bytes + 1023) / 1024);
  return QStringLiteral("%1 MB").arg(double(bytes) / (1024 * 1024), 0, 'f', bytes % (1024 * 1024) ? 1 : 0);
}

QString fileKindText(unsigned mode) {
  switch (mode & S_IFMT) {
    case S_IFDIR: return QStringLiteral("文件夹");
    case S_IFIFO: return QStringLiteral("命名管道");
    case S_IFCHR:
    case S_IFBLK: return QStringLiteral("设备");
    case S_IFSOCK: return QStringLiteral("套接字");
    case S_IFLNK: return QStringLiteral("符号链接");
    default: return QStringLiteral("特殊文件");
  }
}

FileRead readFileBounded(const QString& path, qint64 limit, AtLink atLink) { return examine(path, limit, atLink, true); }

FileRead checkFileBounded(const QString& path, qint64 limit, AtLink atLink) {
  return examine(path, limit, atLink, false);
}

QByteArray readWholeFile(const QString& path, qint64 limit, AtLink atLink) {
  FileRead read = readFileBounded(path, limit, atLink);
  if (!read.ok()) throw OndrevelError(read.message);
  return std::move(read.bytes);
}

}  // namespace ondrevel
