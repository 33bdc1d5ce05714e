#include "db/StoreValues.h"

#include <QDateTime>
#include <QTime>

#include "record/DateRoutines.h"

namespace ondrevel {

QVariant dateParameter(QDate date, DbEngine engine) {
  if (!date.isValid()) return QVariant(QMetaType::fromType<QString>());
  switch (engine) {
    case DbEngine::Sqlite: return date.toString(QStringLiteral("yyyy-MM-dd"));
    case DbEngine::PostgreSql: return date;
    case DbEngine::SqlServer: return QDateTime(date, QTime(0, 0));
  }
  return date;
}

QDate dateFromColumn(const QVariant& value) {
  if (value.isNull()) return kNullDate;
  QDate date;
  switch (value.metaType().id()) {
    case QMetaType::QDate: date = value.toDate(); break;
    case QMetaType::QDateTime: date = value.toDateTime().date(); break;
    default: {
      // Text: "yyyy-MM-dd", possibly followed by a time of day.
      const QString text = value.toString().trimmed();
      date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
      break;
    }
  }
  return date.isValid() ? date : kNullDate;
}

QVariant textParameter(const QString& text) {
  return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

}  // namespace ondrevel
