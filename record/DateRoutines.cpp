/*
 * Reads date texts of the exchange forms and writes dates in the forms the program gives out.
 * Reading works on GB bytes: DateFromText tells the form by byte length alone, and both readNumber
 * and the final validity check throw DateConversionError. Writing pads each number with zeros to a
 * fixed width.
 */
#include "record/DateRoutines.h"

#include "platform/Gb.h"

namespace ondrevel {
namespace {

// Digits are checked by hand because toInt() also takes a sign and gives 0 on failure; here "+3"
// and an empty part throw.
int readNumber(const QByteArray& part) {
  bool digits = !part.isEmpty();
  for (char c : part) digits = digits && c >= '0' && c <= '9';
  if (!digits)
    throw DateConversionError(QStringLiteral("“%1”不是有效的整数").arg(fromGb(part)));
  return part.toInt();
}

QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }
QString fourDigits(int n) { return QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0')); }

}  // namespace

QDate DateOnly(const QDateTime& value) {
  const QDate date = value.date();
  return QDate(date.year(), date.month(), date.day());
}

QDate DateFromText(const QString& text, int mode) {
  if (mode != 2) return kNullDate;
  if (trimControlAndBlanks(text).isEmpty()) return kNullDate;
  const QByteArray bytes = toGb(text);
  int year = 0, month = 0, day = 0;
  if (bytes.size() == 10) {
    year = readNumber(bytes.mid(0, 4));
    month = readNumber(bytes.mid(5, 2));
    day = readNumber(bytes.mid(8, 2));
  } else if (bytes.size() == 14) {
    // Each of 年, 月 and 日 takes two GB bytes, so the month starts at 4 + 2 = 6 and the day at 6 + 2
    // + 2 = 10.
    year = readNumber(bytes.mid(0, 4));
    month = readNumber(bytes.mid(6, 2));
    day = readNumber(bytes.mid(10, 2));
  } else {
    return kNullDate;
  }
  const QDate date(year, month, day);
  if (!date.isValid())
    throw DateConversionError(QStringLiteral("“%1”不是有效的日期").arg(text));
  return date;
}

QString isoDateText(QDate date) {
  // The ten-character buffer holds only a four-digit year; Qt formats the rest and gives empty
  // text for an invalid date.
  if (!date.isValid() || date.year() < 1 || date.year() > 9999) return date.toString(QStringLiteral("yyyy-MM-dd"));
  char16_t text[10];
  const auto put = [&text](int at, int value, int digits) {
    // Fills from the right: put(5, 3, 2) writes 3 at index 6, then 0 at index 5.
    for (int i = digits - 1; i >= 0; --i, value /= 10) text[at + i] = char16_t(u'0' + value % 10);
  };
  put(0, date.year(), 4);
  text[4] = u'-';
  put(5, date.month(), 2);
  text[7] = u'-';
  put(8, date.day(), 2);
  return QString(reinterpret_cast<const QChar*>(text), 10);
}

QString exchangeDateText(QDate date) {
  return fourDigits(date.year()) + u'年' + twoDigits(date.month()) + u'月' + twoDigits(date.day()) + u'日';
}

QString coverPrintDateText(QDate date) {
  return fourDigits(date.year()) + QStringLiteral(" 年 ") + twoDigits(date.month()) +
         QStringLiteral(" 月 ") + twoDigits(date.day()) + QStringLiteral(" 日");
}

QString opinionPrintDateText(QDate date) { return exchangeDateText(date); }

}  // namespace ondrevel
