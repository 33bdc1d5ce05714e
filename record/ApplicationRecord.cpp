#include "record/ApplicationRecord.h"

#include "platform/Gb.h"

namespace ondrevel {

QString ApplicationRecord::takenText(FieldId id) const {
  return fieldDef(id).isSingleLine() ? trimControlAndBlanks(text(id)) : text(id);
}

ApplicationRecord ApplicationRecord::empty(QDate today) {
  ApplicationRecord record;
  record.setText(FieldId::EntrustType, kEntrustTypeContract);
  for (const FieldDef& def : fieldCatalogue())
    if (def.kind == FieldKind::Date) record.setDate(def.id, today);
  return record;
}

// Both in one pass into a buffer of the final size: QString::replace moves the
// rest of the text for each batch of replacements, which is quadratic in a memo of
// a million line breaks.
QString toCrLf(const QString& widgetText) {
  const qsizetype breaks = widgetText.count(u'\n');
  if (breaks == 0) return widgetText;
  QString text(widgetText.size() + breaks, Qt::Uninitialized);
  QChar* to = text.data();
  const QChar* const end = widgetText.constEnd();
  for (const QChar* from = widgetText.constBegin(); from != end; ++from) {
    if (*from == u'\r' && from + 1 != end && from[1] == u'\n') continue;  // CR LF stays one break
    if (*from == u'\n') *to++ = u'\r';
    *to++ = *from;
  }
  text.truncate(to - text.constData());
  return text;
}

QString fromCrLf(const QString& recordText) {
  if (!recordText.contains(QStringLiteral("\r\n"))) return recordText;
  QString text(recordText.size(), Qt::Uninitialized);
  QChar* to = text.data();
  const QChar* const end = recordText.constEnd();
  for (const QChar* from = recordText.constBegin(); from != end; ++from)
    if (*from != u'\r' || from + 1 == end || from[1] != u'\n') *to++ = *from;
  text.truncate(to - text.constData());
  return text;
}

ApplicationRecord asWindowHoldsIt(ApplicationRecord record) {
  for (const FieldDef& def : fieldCatalogue()) {
    if (def.kind == FieldKind::Choice) record.setText(def.id, entrustTypeItem(record.text(def.id)));
    if (def.kind != FieldKind::LongText) continue;
    QString text = fromCrLf(record.text(def.id));
    text.replace(u'\r', u'\n');
    record.setText(def.id, toCrLf(text));
  }
  return record;
}

bool hasSomethingToSave(const ApplicationRecord& record) { return !record.takenText(FieldId::EntName).isEmpty(); }

}  // namespace ondrevel
