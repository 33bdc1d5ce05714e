#include "app/RecentFiles.h"

#include <fcntl.h>
#include <cerrno>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <memory>

#include "platform/FileWrite.h"
#include "platform/ProgramInfo.h"

namespace ondrevel {
namespace {

// Far more than the list of any desktop holds (a few hundred entries).
constexpr qint64 kLargestList = 16 * 1024 * 1024;

struct BookmarkFileDeleter {
  void operator()(GBookmarkFile* file) const { g_bookmark_file_free(file); }
};
using BookmarkFile = std::unique_ptr<GBookmarkFile, BookmarkFileDeleter>;

enum class Existing { None, Read, Unusable };

// Reads the list without ever waiting on it: a FIFO or device planted under its
// name is not opened for a read that would block.
Existing readList(const QString& path, QByteArray& bytes) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Existing::None : Existing::Unusable;
  struct stat info {};
  Existing result = Existing::Unusable;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kLargestList) {
    bytes.resize(qsizetype(info.st_size));
    qsizetype done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += n;
    }
    if (done == bytes.size()) result = Existing::Read;
  }
  ::close(fd);
  return result;
}

// A file system that cannot make unnamed files still gets the list whole: through
// a temporary name beside it.
bool writeThroughTemporaryName(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  return writeWhole(file, bytes) && file.commit();
}

bool writeList(const QString& path, const QByteArray& bytes, bool isNew) {
  try {
    if (isNew) {
      const NewFileWrite written = writeNewFileWhole(path, bytes);
      if (written == NewFileWrite::Unsupported && !writeThroughTemporaryName(path, bytes)) return false;
      if (written != NewFileWrite::NotNew) {
        // What the list says about the user is the user's own, as GTK keeps it.
        ::chmod(QFile::encodeName(path).constData(), 0600);
        return true;
      }
    }
    const Replacement replaced = replaceFileWhole(path, bytes, ReplaceWhat::FileTheNameLeadsTo);
    if (replaced.outcome == Replacement::Outcome::Unsupported) return writeThroughTemporaryName(path, bytes);
    return replaced.outcome == Replacement::Outcome::Replaced;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

QString recentFilesPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/recently-used.xbel");
}

bool addRecentFile(const QString& path) {
  const QString list = recentFilesPath();
  QByteArray bytes;
  const Existing existing = readList(list, bytes);
  if (existing == Existing::Unusable) return false;

  BookmarkFile bookmarks(g_bookmark_file_new());
  if (existing == Existing::Read && !bytes.isEmpty() &&
      !g_bookmark_file_load_from_data(bookmarks.get(), bytes.constData(), gsize(bytes.size()), nullptr))
    return false;  // a list the desktop could not read either is not replaced by a shorter one

  const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();
  const QByteArray mimeType = kExchangeMimeType.toUtf8();
  g_bookmark_file_set_mime_type(bookmarks.get(), uri.constData(), mimeType.constData());
  // As GTK's programs record themselves: the program's name and how it opens the file.
  g_bookmark_file_add_application(bookmarks.get(), uri.constData(), "ondrevel", "ondrevel %u");

  gsize length = 0;
  gchar* data = g_bookmark_file_to_data(bookmarks.get(), &length, nullptr);
  if (!data) return false;
  const QByteArray written(data, qsizetype(length));
  g_free(data);
  QDir().mkpath(QFileInfo(list).absolutePath());
  return writeList(list, written, existing == Existing::None);
}

}  // namespace ondrevel
