#include "db/StoreValues.h"

#include <QDateTime>
#include <QTime>

#include "db/SqlDialect.h"
#include "record/DateRoutines.h"

namespace ondrevel {
namespace {

int code(QChar c) { return c.unicode(); }
int code(char c) { return static_cast<unsigned char>(c); }

struct DateParts {
  int year = 0, month = 0, day = 0;
  bool isValid() const { return year >= 1 && QDate::isValid(year, month, day); }
};

// "yyyy-MM-dd" at the start of `text`, then nothing, a blank or a "T" (the
// time of day after it is ignored); zeros where it is not. Read by hand, the
// same for UTF-16 and UTF-8: a result list reads two such dates per row.
template <typename Text>
DateParts leadingIsoDate(Text text) {
  if (text.size() < 10 || code(text[4]) != '-' || code(text[7]) != '-') return {};
  int parts[3] = {0, 0, 0};
  const int starts[3] = {0, 5, 8};
  const int lengths[3] = {4, 2, 2};
  for (int p = 0; p < 3; ++p) {
    for (int i = starts[p]; i < starts[p] + lengths[p]; ++i) {
      const int c = code(text[i]);
      if (c < '0' || c > '9') return {};
      parts[p] = parts[p] * 10 + (c - '0');
    }
  }
  if (text.size() > 10 && code(text[10]) != ' ' && code(text[10]) != 'T') return {};
  return {parts[0], parts[1], parts[2]};
}

QDate dateOf(DateParts parts) { return parts.isValid() ? QDate(parts.year, parts.month, parts.day) : kNullDate; }

}  // namespace

QVariant dateParameter(QDate date, DbEngine engine) { return SqlDialect::of(engine).dateParameter(date); }

QDate dateFromColumn(const QVariant& value) {
  if (value.isNull()) return kNullDate;
  QDate date;
  switch (value.metaType().id()) {
    case QMetaType::QDate: date = value.toDate(); break;
    case QMetaType::QDateTime: date = value.toDateTime().date(); break;
    default: return dateFromColumnText(value.toString());
  }
  return date.isValid() ? date : kNullDate;
}

QDate dateFromColumnText(QStringView text) { return dateOf(leadingIsoDate(text.trimmed())); }

QDate dateFromColumnUtf8(QByteArrayView text) { return dateOf(leadingIsoDate(text.trimmed())); }

std::optional<QByteArrayView> isoDatePart(QByteArrayView text) {
  const QByteArrayView trimmed = text.trimmed();
  if (!leadingIsoDate(trimmed).isValid()) return std::nullopt;
  return trimmed.first(10);
}

QVariant textParameter(const QString& text) {
  return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

}  // namespace ondrevel
