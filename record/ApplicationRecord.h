#pragma once
#include <QDate>
#include <QString>
#include <array>

#include "record/FieldCatalogue.h"

namespace ondrevel {

// One application as the window holds it: every text exactly as it stands in its
// control (single-line texts untrimmed; long texts with CR LF line breaks; the
// choice as the shown item's text, empty when none is chosen) and the three dates.
// Whoever takes values from it applies the field's rules (trimming, date forms).
class ApplicationRecord {
 public:
  const QString& text(FieldId id) const { return m_texts[indexOf(id)]; }
  void setText(FieldId id, const QString& value) { m_texts[indexOf(id)] = value; }
  void setText(FieldId id, QString&& value) { m_texts[indexOf(id)] = std::move(value); }
  QDate date(FieldId id) const { return m_dates[indexOf(id)]; }
  void setDate(FieldId id, QDate value) { m_dates[indexOf(id)] = value; }

  // A single-line value with leading and trailing codes 0..32 removed; a long
  // text unchanged. This is the value every consumer stores, writes or prints.
  QString takenText(FieldId id) const;

  // The empty application of a cleared window: texts empty, the first application
  // kind chosen, all three dates on `today`.
  static ApplicationRecord empty(QDate today);

  bool operator==(const ApplicationRecord& other) const = default;

 private:
  std::array<QString, kFieldCount> m_texts;
  std::array<QDate, kFieldCount> m_dates;
};

// Long texts travel with CR LF line breaks; Qt's text widgets use a bare LF.
QString toCrLf(const QString& widgetText);
QString fromCrLf(const QString& recordText);

// The application as the window holds it once it has been written into the controls
// (after an import, or after opening a saved application), and so as its next Save,
// Export and Print take it: a memo knows only line breaks, so a bare CR or LF comes
// back as CR LF; the application kind is the item of the list it selects, or empty.
// Every other character stays as it is. The command-line companion takes records
// through this, so that it stores, writes and prints what the window would.
ApplicationRecord asWindowHoldsIt(ApplicationRecord record);

// Save needs the applicant enterprise of the cover page: without one, an
// application holds nothing to save ("无委托生产资料需要保存。").
bool hasSomethingToSave(const ApplicationRecord& record);
// What a Save, and an import, say of an application without it.
inline const QString kNothingToSave = QStringLiteral("无委托生产资料需要保存。");

}  // namespace ondrevel
