#pragma once
#include <QDate>
#include <QDateTime>
#include <QString>

#include "platform/Errors.h"

namespace ondrevel {

// Day zero of the day count: what a missing or unreadable date text gives.
inline const QDate kNullDate(1899, 12, 30);

// A date text whose numbers are not numbers, or form no calendar date.
class DateConversionError : public OndrevelError {
 public:
  using OndrevelError::OndrevelError;
};

// The calendar date of a date-time, without its time of day.
QDate DateOnly(const QDateTime& value);

// Reads a date text of the exchange forms (mode 2 only): 10 GB bytes shaped like
// 2004-03-05 or 14 shaped like 2004年03月05日; the bytes between the numbers are
// not looked at. Blank text, another length or another mode give kNullDate.
// Throws DateConversionError when a number is not decimal or the date is invalid.
QDate DateFromText(const QString& text, int mode);

// The date forms in which dates leave the program.
QString exchangeDateText(QDate date);      // 2004年03月05日
// 2004-03-05, written by hand: lists write two dates on every row.
QString isoDateText(QDate date);
QString coverPrintDateText(QDate date);    // 2004 年 03 月 05 日
QString opinionPrintDateText(QDate date);  // 2004年03月05日

}  // namespace ondrevel
