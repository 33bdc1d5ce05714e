#include "platform/FileWrite.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "platform/Errors.h"
#include "platform/FileDescriptor.h"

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

// The path of the file that `path`, a symbolic link, leads to through any chain of
// links, as QSaveFile finds it: at most 128 links deep, past that the name itself.
QString fileTheLinkLeadsTo(const QString& path) {
  QFileInfo info(path);
  int depth = 128;
  while (--depth && info.isSymLink()) info.setFile(info.symLinkTarget());
  return depth > 0 ? info.absoluteFilePath() : QFileInfo(path).absoluteFilePath();
}

// "<folder>/.ondrevel-part-" and ten random letters or digits (what 64 random bits give).
QByteArray partName(const QByteArray& folder) {
  static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  QByteArray name = folder + '/' + kPartFilePrefix;
  quint64 random = QRandomGenerator::global()->generate64();
  for (int i = 0; i < 10; ++i, random /= sizeof letters - 1) name += letters[random % (sizeof letters - 1)];
  return name;
}

}  // namespace

NewFileWrite writeNewFileWhole(const QString& path, const QByteArray& bytes) {
  const QFileInfo info(path);
  const QByteArray name = QFile::encodeName(info.absoluteFilePath());
  struct stat existing {};
  // Anything of that name, a dangling link included, goes the replacing way.
  if (::lstat(name.constData(), &existing) == 0 || errno != ENOENT) return NewFileWrite::NotNew;
  // The mode is the usual new file's (0666 less the umask), as open() makes it.
  const FileDescriptor file(::open(QFile::encodeName(info.absolutePath()).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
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

namespace {

// What a replacement puts its file in the place of.
struct Target {
  QByteArray finalName;
  QByteArray folder;
  bool keepMode = false;  // the older file's permissions go to the new one
  mode_t mode = 0;
};

// Where the new file goes, or why it cannot (a folder, a file the user may not write).
std::optional<Replacement> findTarget(const QString& path, ReplaceWhat what, Target& target) {
  target.finalName = QFile::encodeName(QFileInfo(path).absoluteFilePath());
  struct stat older {};
  // A name that cannot even be looked at is left to the folder's own answer later.
  bool exists = ::lstat(target.finalName.constData(), &older) == 0;
  if (exists && S_ISLNK(older.st_mode) && what == ReplaceWhat::FileTheNameLeadsTo) {
    target.finalName = QFile::encodeName(fileTheLinkLeadsTo(path));
    exists = ::lstat(target.finalName.constData(), &older) == 0;
  }
  if (exists && S_ISDIR(older.st_mode)) return Replacement{Replacement::Outcome::Failed, Replacement::Step::Existing, EISDIR};
  // A read-only file means "keep me" to a save; the companion's --force replaces it.
  if (exists && what == ReplaceWhat::FileTheNameLeadsTo && ::access(target.finalName.constData(), W_OK) != 0)
    return Replacement{Replacement::Outcome::Failed, Replacement::Step::Existing, errno};
  const qsizetype slash = target.finalName.lastIndexOf('/');
  target.folder = slash > 0 ? target.finalName.left(slash) : QByteArray("/");
  target.keepMode = exists && !S_ISLNK(older.st_mode);
  target.mode = older.st_mode & 0777;
  return std::nullopt;
}

// The same through a file that has a temporary name while it is written.
Replacement replaceThroughNamedFile(const Target& target, const QByteArray& bytes) {
  using Step = Replacement::Step;
  const auto failed = [](Step step, int error) { return Replacement{Replacement::Outcome::Failed, step, error}; };
  QByteArray part;
  int fd = -1;
  for (int attempt = 1; fd < 0; ++attempt) {
    part = partName(target.folder);
    fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt >= 16)) return failed(Step::Create, errno);
  }
  const FileDescriptor file(fd);
  // Held while it has that name, as the unnamed way does.
  ::flock(fd, LOCK_EX);
  if ((target.keepMode && ::fchmod(fd, target.mode) != 0) || !writeWhole(fd, bytes) || ::fdatasync(fd) != 0) {
    const int error = errno;
    ::unlink(part.constData());
    return failed(Step::Write, error);
  }
  if (::rename(part.constData(), target.finalName.constData()) != 0) {
    const int error = errno;
    ::unlink(part.constData());
    return failed(Step::Name, error);
  }
  return {};
}

Replacement replaceWithoutName(const Target& target, const QByteArray& bytes) {
  using Step = Replacement::Step;
  const auto failed = [](Step step, int error) { return Replacement{Replacement::Outcome::Failed, step, error}; };
  const Replacement unsupported{Replacement::Outcome::Unsupported, Step::Existing, 0};
  const QByteArray& folder = target.folder;
  const QByteArray& finalName = target.finalName;

  // The mode is an ordinary new file's (0666 less the umask) unless the older file's is kept.
  const FileDescriptor file(::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (file.get() < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR) return unsupported;  // EISDIR: a kernel without O_TMPFILE
    return failed(Step::Create, errno);
  }
  if ((target.keepMode && ::fchmod(file.get(), target.mode) != 0) || !writeWhole(file.get(), bytes) ||
      ::fdatasync(file.get()) != 0)
    return failed(Step::Write, errno);

  // Held while the file has the temporary name, so that the companion's clean-up
  // (which takes only unlocked ones) never removes it under a running write.
  ::flock(file.get(), LOCK_EX);
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", file.get());
  QByteArray part = partName(folder);
  for (int attempt = 1; ::linkat(AT_FDCWD, self, AT_FDCWD, part.constData(), AT_SYMLINK_FOLLOW) != 0; ++attempt) {
    const int error = errno;
    if (error == EEXIST && attempt < 16) {
      part = partName(folder);
      continue;
    }
    // No /proc, or links not supported there: nothing has a name, the caller's way writes it.
    if (error == ENOENT || error == EPERM || error == EOPNOTSUPP || error == EXDEV) return unsupported;
    return failed(Step::Name, error);
  }
  if (::rename(part.constData(), finalName.constData()) != 0) {
    const int error = errno;
    ::unlink(part.constData());
    return failed(Step::Name, error);
  }
  return {};
}

}  // namespace

Replacement replaceFileWhole(const QString& path, const QByteArray& bytes, ReplaceWhat what) {
  Target target;
  if (const std::optional<Replacement> refused = findTarget(path, what, target)) return *refused;
  return replaceWithoutName(target, bytes);
}

Replacement replaceFileWholeAnywhere(const QString& path, const QByteArray& bytes, ReplaceWhat what) {
  Target target;
  if (const std::optional<Replacement> refused = findTarget(path, what, target)) return *refused;
  const Replacement replaced = replaceWithoutName(target, bytes);
  if (replaced.outcome != Replacement::Outcome::Unsupported) return replaced;
  return replaceThroughNamedFile(target, bytes);
}

}  // namespace ondrevel
