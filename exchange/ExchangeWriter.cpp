#include <QSaveFile>
#include <algorithm>
#include <atomic>

#include "exchange/ExchangeFile.h"
#include "platform/Errors.h"
#include "platform/FileWrite.h"
#include "platform/Gb.h"
#include "record/DateRoutines.h"

namespace ondrevel {
namespace {

struct ValueScan {
  bool writable = true;  // only characters that XML admits
  bool plain = true;     // no "]]>" and no line feed: written as it stands
};

// XML 1.0 admits tab, the line breaks, and everything from the space on except
// unpaired surrogates and U+FFFE/U+FFFF. A value with anything else would give a
// file that no reader accepts, so the export refuses it instead of reporting success.
ValueScan scanValue(const QString& text) {
  ValueScan scan;
  const qsizetype n = text.size();
  const QChar* s = text.constData();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = s[i].unicode();
    if (c >= 0x20 && c < 0xD800) {
      if (c == u'>' && i >= 2 && s[i - 1] == u']' && s[i - 2] == u']') scan.plain = false;
      continue;
    }
    if (c == 0x0A) {
      scan.plain = false;
      continue;
    }
    if (c == 0x09 || c == 0x0D) continue;
    if (c >= 0xE000 && c <= 0xFFFD) continue;
    if (QChar::isHighSurrogate(c) && i + 1 < n && s[i + 1].isLowSurrogate()) {
      ++i;
      continue;
    }
    scan.writable = false;
    return scan;
  }
  return scan;
}

QString valueOf(const ApplicationRecord& record, const FieldDef& def) {
  switch (def.kind) {
    case FieldKind::Date: {
      // Only a four-digit year gives the 14-byte text that an import can read back.
      const QDate date = record.date(def.id);
      if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        throw OndrevelError(QStringLiteral("“%1”不是有效的日期").arg(def.accessibleName()));
      return exchangeDateText(date);
    }
    case FieldKind::LongText: return EncodeMemoText(record.text(def.id));
    case FieldKind::LineText:
    case FieldKind::Choice: break;
  }
  return record.takenText(def.id);
}

void appendCData(QString& out, const QString& value, bool plain) {
  out += QLatin1StringView("<![CDATA[");
  if (plain) {
    out += value;
  } else {
    // One pass, appending: a value may hold millions of line breaks.
    const qsizetype n = value.size();
    for (qsizetype i = 0; i < n; ++i) {
      const QChar c = value[i];
      if (c == u'\n') {
        // The file is a text stream with CR LF line ends: an LF inside a value goes
        // out as CR LF as well (memos never hold one after encoding).
        out += QLatin1StringView("\r\n");
      } else if (c == u']' && i + 2 < n && value[i + 1] == u']' && value[i + 2] == u'>') {
        // "]]>" would end the section early; the ">" goes into a section of its own.
        out += QLatin1StringView("]]]]><![CDATA[>");
        i += 2;
      } else {
        out += c;
      }
    }
  }
  out += QLatin1StringView("]]>");
}

// GB18030 bytes of the characters of the basic plane, each found out once when first
// needed: ICU's converter costs more than all the rest of an export, and the same few
// thousand characters come again and again. An entry is 0 while unknown, 0x02'00'b0'b1
// for a two-byte form, b0'b1'b2'b3 (b0 >= 0x81) for a four-byte form, 0x01'00'00'b0 for
// a single byte. The bytes are the platform encoder's, so the file is the same.
std::atomic<quint32> g_gbForms[0x10000];

quint32 gbFormOf(char16_t c) {
  quint32 form = g_gbForms[c].load(std::memory_order_relaxed);
  if (form != 0) return form;
  const QByteArray bytes = toGb(QString(QChar(c)));
  const auto b = [&bytes](int i) { return quint32(quint8(bytes[i])); };
  if (bytes.size() == 2)
    form = 0x02000000u | b(0) << 8 | b(1);
  else if (bytes.size() == 4 && b(0) >= 0x81)
    form = b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
  else if (bytes.size() == 1)
    form = 0x01000000u | b(0);
  else
    throw OndrevelError(QStringLiteral("文字无法转换为GB2312编码"));
  g_gbForms[c].store(form, std::memory_order_relaxed);
  return form;
}

// toGb(text), faster.
QByteArray encodeGb(const QString& text) {
  QByteArray out(text.size() * 4, Qt::Uninitialized);  // at most four bytes per UTF-16 unit
  char* to = out.data();
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text[i].unicode();
    if (c < 0x80) {
      *to++ = char(c);
    } else if (QChar::isSurrogate(c)) {
      // Beyond the basic plane (rare): the pair in one piece, or the platform's error.
      const qsizetype units = QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate() ? 2 : 1;
      const QByteArray bytes = toGb(text.mid(i, units));
      if (bytes.size() > 4 * units) throw OndrevelError(QStringLiteral("文字无法转换为GB2312编码"));
      to = std::copy(bytes.cbegin(), bytes.cend(), to);
      i += units - 1;
    } else {
      const quint32 form = gbFormOf(c);
      switch (form >> 24) {
        case 0x01: *to++ = char(form); break;
        case 0x02: *to++ = char(form >> 8); *to++ = char(form); break;
        default:
          *to++ = char(form >> 24); *to++ = char(form >> 16); *to++ = char(form >> 8); *to++ = char(form);
      }
    }
  }
  out.truncate(to - out.constData());
  return out;
}

}  // namespace

QByteArray exchangeFileBytes(const ApplicationRecord& record) {
  QString out;
  out.reserve(4096);
  out += QLatin1StringView(
      "<?xml version='1.0' encoding='GB2312'?>\r\n"
      "<EntrustRegister>\r\n"
      "\r\n"
      "  <Register>\r\n");
  for (const FieldDef& def : fieldCatalogue()) {
    const QString value = valueOf(record, def);
    const ValueScan scan = scanValue(value);
    if (!scan.writable)
      throw OndrevelError(QStringLiteral("“%1”中含有不能写入XML文件的控制字符").arg(def.accessibleName()));
    const QLatin1StringView name(def.name);
    out += QLatin1StringView("    <");
    out += name;
    out += u'>';
    appendCData(out, value, scan.plain);
    out += QLatin1StringView("</");
    out += name;
    out += QLatin1StringView(">\r\n");
  }
  out += QLatin1StringView(
      "  </Register>\r\n"
      "\r\n"
      "</EntrustRegister>\r\n");
  return encodeGb(out);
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
  const QByteArray bytes = exchangeFileBytes(record);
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
