#pragma once
#include <QDate>
#include <QString>
#include <QVariant>
#include <optional>

#include "db/ConnectionSettings.h"

namespace ondrevel {

// How values cross into and out of the Register table on each engine.
//
// Dates carry no time of day. SQLite has no date type: its DATE columns hold the
// text "yyyy-MM-dd" (fixed width, so text order is date order and range conditions
// compare correctly). PostgreSQL stores a DATE; SQL Server a DATETIME at midnight.

// A date as a statement parameter; an invalid date gives NULL
// (SqlDialect::dateParameter of the engine).
QVariant dateParameter(QDate date, DbEngine engine);

// A date column's value as a calendar date. NULL or an unreadable value gives
// kNullDate (30 December 1899), the date a picker shows for "no date".
QDate dateFromColumn(const QVariant& value);
// The same for a date column read as text (not NULL): "yyyy-MM-dd", possibly
// followed by a time of day, blanks around it ignored.
QDate dateFromColumnText(QStringView text);
QDate dateFromColumnUtf8(QByteArrayView text);
// The ten bytes "yyyy-MM-dd" of such a text, when it holds a real date of the
// years 1 to 9999 (as isoDateText() would write it); nothing otherwise.
std::optional<QByteArrayView> isoDatePart(QByteArrayView text);

// A text as a statement parameter. Never NULL: an empty text is stored as empty
// text, so that conditions and comparisons see the same value on every engine.
QVariant textParameter(const QString& text);

}  // namespace ondrevel
