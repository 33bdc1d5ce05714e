#include <QSaveFile>
#include <algorithm>
#include <array>
#include <cstring>

#include "exchange/ExchangeFile.h"
#include "platform/Errors.h"
#include "platform/FileWrite.h"
#include "platform/Gb.h"
#include "record/DateRoutines.h"

namespace ondrevel {
namespace {

QString valueOf(const ApplicationRecord& record, const FieldDef& def) {
  switch (def.kind) {
    case FieldKind::Date: {
      // Only a four-digit year gives the 14-byte text that an import can read back.
      const QDate date = record.date(def.id);
      if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        throw OndrevelError(QStringLiteral("“%1”不是有效的日期").arg(def.accessibleName()));
      return exchangeDateText(date);
    }
    case FieldKind::LongText: return record.text(def.id);  // line breaks are encoded as it is put
    case FieldKind::LineText:
    case FieldKind::Choice: break;
  }
  return record.takenText(def.id);
}

// The file's bytes are put straight into a buffer made big enough beforehand, in one
// pass over each value: an export is mostly its memos' characters, and going through a
// whole QString of the file first and encoding it after cost twice the disk's write.
class GbBytes {
 public:
  // Room for every byte any `put` can add: at most five bytes per UTF-16 unit of a
  // value ("]]>" grows to fifteen, a surrogate pair to four), plus `fixed` bytes of markup.
  explicit GbBytes(qsizetype units, qsizetype fixed) : m_bytes(units * 5 + fixed, Qt::Uninitialized) {
    m_to = m_bytes.data();
  }

  void put(QLatin1StringView ascii) { m_to = std::copy(ascii.begin(), ascii.end(), m_to); }

  // `value` as a CDATA section, memos with their line breaks encoded as the
  // exchange file keeps them (CR dropped, LF as "U"). A line feed left in another
  // value goes out as CR LF (the file is a text stream with CR LF line ends); "]]>"
  // would end the section early, so its ">" goes into a section of its own.
  // Returns false, with nothing usable put, at a character that XML 1.0 does not
  // admit (controls other than tab and the line breaks, unpaired surrogates,
  // U+FFFE/U+FFFF): the file would be one that no reader accepts.
  bool putCData(const QString& value, bool memo) {
    put(QLatin1StringView("<![CDATA["));
    const char16_t* s = reinterpret_cast<const char16_t*>(value.constData());
    const qsizetype n = value.size();
    char* to = m_to;
    for (qsizetype i = 0; i < n; ++i) {
      const char16_t c = s[i];
      // Chinese text first: most characters of a memo are two-byte forms.
      if (c >= 0x80 && c < 0xD800) {
        const quint32 form = gbForm(c);
        if ((form >> 24) == 0x02) {
          to[0] = char(form >> 8);
          to[1] = char(form);
          to += 2;
        } else {
          to = putGbForm(to, form);
        }
        continue;
      }
      if (c < 0x80) {
        if (c >= 0x20) {
          if (c == u']' && i + 2 < n && s[i + 1] == u']' && s[i + 2] == u'>') {
            const QLatin1StringView split("]]]]><![CDATA[>");
            to = std::copy(split.begin(), split.end(), to);
            i += 2;
          } else {
            *to++ = char(c);
          }
        } else if (c == u'\n') {
          if (memo) {
            *to++ = 'U';
          } else {
            *to++ = '\r';
            *to++ = '\n';
          }
        } else if (c == u'\r') {
          if (!memo) *to++ = '\r';
        } else if (c == u'\t') {
          *to++ = '\t';
        } else {
          return false;
        }
        continue;
      }
      if (QChar::isSurrogate(c)) {
        // Beyond the basic plane (rare): the pair in one piece, or the platform's error.
        if (!QChar::isHighSurrogate(c) || i + 1 == n || !QChar::isLowSurrogate(s[i + 1])) return false;
        const QByteArray bytes = toGb(value.mid(i, 2));
        if (bytes.size() > 8) throw OndrevelError(QStringLiteral("文字无法转换为GB2312编码"));
        to = std::copy(bytes.cbegin(), bytes.cend(), to);
        ++i;
        continue;
      }
      if (c >= 0xFFFE) return false;
      to = putGbForm(to, gbForm(c));
    }
    m_to = to;
    put(QLatin1StringView("]]>"));
    return true;
  }

  QByteArray take() {
    m_bytes.truncate(m_to - m_bytes.constData());
    return std::move(m_bytes);
  }

 private:
  QByteArray m_bytes;
  char* m_to = nullptr;
};

constexpr QLatin1StringView kHead(
    "<?xml version='1.0' encoding='GB2312'?>\r\n"
    "<EntrustRegister>\r\n"
    "\r\n"
    "  <Register>\r\n");
constexpr QLatin1StringView kTail(
    "  </Register>\r\n"
    "\r\n"
    "</EntrustRegister>\r\n");

}  // namespace

QByteArray exchangeFileBytes(const ApplicationRecord& record) {
  const auto& catalogue = fieldCatalogue();
  std::array<QString, kFieldCount> values;
  qsizetype units = 0;
  qsizetype fixed = kHead.size() + kTail.size();
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    values[i] = valueOf(record, catalogue[i]);
    units += values[i].size();
    fixed += 2 * qsizetype(std::strlen(catalogue[i].name)) + 32;  // "    <name><![CDATA[]]></name>\r\n"
  }
  GbBytes out(units, fixed);
  out.put(kHead);
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    const FieldDef& def = catalogue[i];
    const QLatin1StringView name(def.name);
    out.put(QLatin1StringView("    <"));
    out.put(name);
    out.put(QLatin1StringView(">"));
    if (!out.putCData(values[i], def.kind == FieldKind::LongText))
      throw OndrevelError(QStringLiteral("“%1”中含有不能写入XML文件的控制字符").arg(def.accessibleName()));
    out.put(QLatin1StringView("</"));
    out.put(name);
    out.put(QLatin1StringView(">\r\n"));
  }
  out.put(kTail);
  return out.take();
}

QString exchangeFileName(const QString& chosen) {
  const QString name = trimControlAndBlanks(chosen);
  const qsizetype componentStart = name.lastIndexOf(u'/') + 1;
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot >= componentStart) {
    // Only ASCII letters are compared without regard to case.
    QString extension = name.mid(dot);
    for (QChar& c : extension)
      if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - u'a' + u'A');
    if (extension == QLatin1StringView(".XML")) return name;
  }
  return name + QLatin1StringView(".XML");
}

void writeExchangeFile(const QString& path, const ApplicationRecord& record) {
  // Formed completely before the file is touched: a value that cannot be written
  // leaves any older file as it was.
  writeExchangeBytes(path, exchangeFileBytes(record));
}

void writeExchangeBytes(const QString& path, const QByteArray& bytes) {
  switch (writeNewFileWhole(path, bytes)) {
    case NewFileWrite::Written: return;
    case NewFileWrite::NotNew: {
      // Over an older file: the new one has a name only for the moment before the
      // rename, and what the name leads to is replaced as QSaveFile replaced it.
      const Replacement replaced = replaceFileWhole(path, bytes, ReplaceWhat::FileTheNameLeadsTo);
      if (replaced.outcome == Replacement::Outcome::Replaced) return;
      if (replaced.outcome == Replacement::Outcome::Failed) {
        const bool whileWriting = replaced.step == Replacement::Step::Write || replaced.step == Replacement::Step::Name;
        throw OndrevelError((whileWriting ? QStringLiteral("写入文件“%1”失败：%2") : QStringLiteral("无法创建文件“%1”：%2"))
                                .arg(path, systemReason(replaced.error)));
      }
      break;
    }
    case NewFileWrite::Unsupported: break;
  }
  // A file system without unnamed files (or without /proc to link them): QSaveFile
  // writes a temporary file of a name and renames it.
  QSaveFile file(path);
  // Unbuffered: a short write must show here. With Qt's buffer the bytes would go out
  // in commit(), whose flush failure (a full disk) goes unnoticed and the partial file
  // replaces the older one.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
    throw OndrevelError(QStringLiteral("无法创建文件“%1”：%2").arg(path, file.errorString()));
  if (!writeWhole(file, bytes)) {
    const QString error = file.errorString();
    file.cancelWriting();
    throw OndrevelError(QStringLiteral("写入文件“%1”失败：%2").arg(path, error));
  }
  if (!file.commit())
    throw OndrevelError(QStringLiteral("写入文件“%1”失败：%2").arg(path, file.errorString()));
}

}  // namespace ondrevel
