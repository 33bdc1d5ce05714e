#include "db/StoreValues.h"

#include <QDateTime>
#include <QTime>

#include "db/SqlDialect.h"
#include "record/DateRoutines.h"

namespace ondrevel {
namespace {

// "yyyy-MM-dd" at the start of `text` (the time of day after it is ignored).
// Read by hand: a result list reads two such dates per row.
QDate leadingIsoDate(QStringView text) {
  if (text.size() < 10 || text[4] != u'-' || text[7] != u'-') return {};
  int parts[3] = {0, 0, 0};
  const int starts[3] = {0, 5, 8};
  const int lengths[3] = {4, 2, 2};
  for (int p = 0; p < 3; ++p) {
    for (int i = starts[p]; i < starts[p] + lengths[p]; ++i) {
      const char16_t c = text[i].unicode();
      if (c < u'0' || c > u'9') return {};
      parts[p] = parts[p] * 10 + (c - u'0');
    }
  }
  if (text.size() > 10 && text[10] != u' ' && text[10] != u'T') return {};
  return QDate(parts[0], parts[1], parts[2]);
}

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

QDate dateFromColumnText(QStringView text) {
  const QDate date = leadingIsoDate(text.trimmed());
  return date.isValid() ? date : kNullDate;
}

QVariant textParameter(const QString& text) {
  return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

}  // namespace ondrevel
