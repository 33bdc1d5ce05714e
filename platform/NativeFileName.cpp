#include "platform/NativeFileName.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <memory>

#include "platform/Gb.h"

namespace ondrevel {
namespace {

constexpr char16_t kFirstEscape = 0xDC80;  // stands for the byte 0x80
constexpr char16_t kLastEscape = 0xDCFF;   // and this for 0xFF

bool isEscape(char16_t c) { return c >= kFirstEscape && c <= kLastEscape; }

bool isContinuation(uchar b) { return (b & 0xC0) == 0x80; }

// The length of the UTF-8 sequence at `at`, or 0 when the bytes there are none
// (an overlong form, a surrogate, beyond U+10FFFF, cut short).
int sequenceLength(const uchar* at, qsizetype left) {
  const uchar b = at[0];
  if (b < 0x80) return 1;
  int length = 0;
  uchar low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (left < length || at[1] < low || at[1] > high) return 0;
  for (int i = 2; i < length; ++i)
    if (!isContinuation(at[i])) return 0;
  return length;
}

// One part of a path (no "/") for a person to read. Bytes escaped as control
// characters are: \xHH, in lower case.
QString shownPart(const QByteArray& part) {
  if (QByteArrayView(part).isValidUtf8()) return QString::fromUtf8(part);
  try {
    return fromGb(part);
  } catch (const std::exception&) {
  }
  QString shown;
  for (const QChar c : fileNameFromNative(part)) {
    if (isEscape(c.unicode()))
      shown += QStringLiteral("\\x%1").arg(c.unicode() - 0xDC00, 2, 16, QLatin1Char('0'));
    else
      shown += c;
  }
  return shown;
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

QString fileNameFromNative(QByteArrayView bytes) {
  if (bytes.isValidUtf8()) return QString::fromUtf8(bytes);
  QString name;
  name.reserve(bytes.size());
  const auto* at = reinterpret_cast<const uchar*>(bytes.data());
  qsizetype i = 0;
  while (i < bytes.size()) {
    const int length = sequenceLength(at + i, bytes.size() - i);
    if (length == 0) {
      name += QChar(char16_t(0xDC00 + at[i]));
      ++i;
    } else {
      name += QString::fromUtf8(reinterpret_cast<const char*>(at + i), length);
      i += length;
    }
  }
  return name;
}

QByteArray nativeFileName(const QString& name) {
  if (!hasForeignBytes(name)) return QFile::encodeName(name);
  QByteArray bytes;
  bytes.reserve(name.size() * 3);
  qsizetype start = 0;  // of the run of ordinary characters not written yet
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t c = name.at(i).unicode();
    // An escape is a lone low surrogate: one after a high surrogate is a character.
    if (!isEscape(c) || (i > 0 && name.at(i - 1).isHighSurrogate())) continue;
    bytes += QStringView(name).mid(start, i - start).toUtf8();
    bytes += char(c - 0xDC00);
    start = i + 1;
  }
  bytes += QStringView(name).mid(start).toUtf8();
  return bytes;
}

bool hasForeignBytes(const QString& name) {
  return std::any_of(name.begin(), name.end(), [](QChar c) { return isEscape(c.unicode()); });
}

QString shownFileName(const QString& name) {
  if (!hasForeignBytes(name)) return name;
  QStringList parts;
  for (const QByteArray& part : nativeFileName(name).split('/')) parts << shownPart(part);
  return parts.join(u'/');
}

QStringList foreignFileNames(const QString& folder, int limit) {
  const QByteArray native = nativeFileName(folder.isEmpty() ? QStringLiteral(".") : folder);
  // O_DIRECTORY: anything but a folder is refused at once, never opened.
  const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  const std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
  if (!dir) {
    ::close(fd);
    return {};
  }
  QList<std::pair<QString, QString>> found;  // shown name, name
  while (found.size() < limit) {
    const dirent* entry = readdir(dir.get());
    if (!entry) break;
    const QByteArrayView bytes(entry->d_name);
    if (bytes.isValidUtf8()) continue;  // Qt lists these itself
    struct stat info {};
    if (fstatat(dirfd(dir.get()), entry->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode)) continue;
    const QString name = fileNameFromNative(bytes);
    found.append({shownFileName(name), name});
  }
  std::sort(found.begin(), found.end());
  QStringList names;
  for (const auto& entry : found) names << entry.second;
  return names;
}

QString existingFileName(const QString& path) {
  struct stat info {};
  if (path.isEmpty() || ::lstat(nativeFileName(path).constData(), &info) == 0) return path;
  const qsizetype slash = path.lastIndexOf(u'/');
  const QString folder = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
  const QString leaf = path.mid(slash + 1);
  for (const QString& name : foreignFileNames(folder))
    if (shownFileName(name) == leaf) return path.left(slash + 1) + name;
  return path;
}

}  // namespace ondrevel
