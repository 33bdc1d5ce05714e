#include "platform/IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>
#include <optional>

#include "platform/BoundedFile.h"
#include "platform/Errors.h"
#include "platform/FileWrite.h"

namespace ondrevel {
namespace {

QString trimBlanks(QStringView s) { return s.trimmed().toString(); }

QString unquote(QString value) {
  // A lone quote must not count as both the opening and the closing one.
  if (value.size() >= 2) {
    const QChar first = value.front();
    if ((first == u'"' || first == u'\'') && value.back() == first)
      value = value.mid(1, value.size() - 2);
  }
  return value;
}

bool isSectionLine(QStringView line, QString* name) {
  if (!line.startsWith(u'[')) return false;
  const qsizetype close = line.indexOf(u']');
  // Without a "]" the line is no header, and the callers go on to test it as a key line.
  if (close < 0) return false;
  *name = trimBlanks(line.mid(1, close - 1));
  return true;
}

// How a settings file was written: Notepad's "Unicode" is UTF-16 with a byte-order
// mark, which the Windows profile functions read (and write back) as such; anything
// else is read as UTF-8, with or without its mark.
struct IniText {
  QString text;
  std::optional<QStringConverter::Encoding> utf16;
};

IniText decodeIniText(const QByteArray& bytes) {
  const auto decoded = [&bytes](QStringConverter::Encoding encoding) {
    return IniText{QStringDecoder(encoding).decode(bytes), encoding};  // the mark is dropped
  };
  if (bytes.startsWith("\xFF\xFE")) return decoded(QStringConverter::Utf16LE);
  if (bytes.startsWith("\xFE\xFF")) return decoded(QStringConverter::Utf16BE);
  return IniText{QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes), std::nullopt};
}

// The file's text; nothing when no file has the name. Throws OndrevelError for
// anything else that is not read (a pipe, a device, a folder, a file too large).
std::optional<IniText> readFileText(const QString& path) {
  const FileRead read = readFileBounded(path, kMaxSettingsFileSize);
  if (read.outcome == FileRead::Outcome::Missing) return std::nullopt;
  if (!read.ok()) throw OndrevelError(read.message);
  return decodeIniText(read.bytes);
}

}  // namespace

QString readIniValueFromText(const QString& text, const QString& section, const QString& key,
                             const QString& fallback) {
  bool inSection = false;
  const QStringList lines = text.split(u'\n');
  for (const QString& raw : lines) {
    // Trimming also drops the "\r" that splitting at "\n" leaves in a Windows file.
    const QString line = trimBlanks(raw);
    if (line.isEmpty() || line.startsWith(u';')) continue;
    QString name;
    if (isSectionLine(line, &name)) {
      inSection = name.compare(section, Qt::CaseInsensitive) == 0;
      continue;
    }
    if (!inSection) continue;
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0) continue;
    if (trimBlanks(QStringView(line).left(eq)).compare(key, Qt::CaseInsensitive) != 0) continue;
    // Only the first "=" separates, so "a=b=c" gives "b=c"; trimming comes before unquoting, so
    // blanks inside the quotes survive.
    return unquote(trimBlanks(QStringView(line).mid(eq + 1)));
  }
  return fallback;
}

QString readIniFile(const QString& path) {
  const std::optional<IniText> file = readFileText(path);
  return file ? file->text : QString();
}

QString readIniValue(const QString& path, const QString& section, const QString& key,
                     const QString& fallback) {
  const std::optional<IniText> file = readFileText(path);
  if (!file) return fallback;
  return readIniValueFromText(file->text, section, key, fallback);
}

bool writeIniValue(const QString& path, const QString& section, const QString& key,
                   const QString& value) {
  // A file that cannot be read is never replaced by one holding this value alone.
  std::optional<IniText> old;
  try {
    old = readFileText(path);
  } catch (const OndrevelError&) {
    return false;
  }
  QStringList lines = old ? old->text.split(u'\n') : QStringList();
  while (!lines.isEmpty() && lines.back().trimmed().isEmpty()) lines.removeLast();

  const QString entry = key + u'=' + value;
  qsizetype sectionAt = -1;
  qsizetype insertAt = -1;
  bool inSection = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString line = trimBlanks(lines[i]);
    QString name;
    if (isSectionLine(line, &name)) {
      if (inSection) break;
      inSection = name.compare(section, Qt::CaseInsensitive) == 0;
      if (inSection) sectionAt = i, insertAt = i + 1;
      continue;
    }
    if (!inSection) continue;
    if (!line.isEmpty() && !line.startsWith(u';')) insertAt = i + 1;
    const qsizetype eq = line.indexOf(u'=');
    if (eq >= 0 && trimBlanks(QStringView(line).left(eq)).compare(key, Qt::CaseInsensitive) == 0) {
      lines[i] = entry;
      insertAt = -2;
      break;
    }
  }
  if (insertAt == -2) {
    // replaced in place
  } else if (sectionAt < 0) {
    lines << (u'[' + section + u']') << entry;
  } else {
    lines.insert(insertAt, entry);
  }

  QDir().mkpath(QFileInfo(path).absolutePath());
  const QString text = lines.join(u'\n') + u'\n';
  const QByteArray bytes =
      old && old->utf16 ? QStringEncoder(*old->utf16, QStringConverter::Flag::WriteBom).encode(text) : text.toUtf8();
  // Whole or not at all: a full disk leaves the older file as it was.
  return replaceFileWholeAnywhere(path, bytes, ReplaceWhat::FileTheNameLeadsTo).outcome ==
         Replacement::Outcome::Replaced;
}

}  // namespace ondrevel
