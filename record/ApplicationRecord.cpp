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

QString toCrLf(const QString& widgetText) {
  QString text = widgetText;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(u'\n', QStringLiteral("\r\n"));
  return text;
}

QString fromCrLf(const QString& recordText) {
  QString text = recordText;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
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
