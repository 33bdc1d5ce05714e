#pragma once
#include <QString>
#include <array>

#include "record/FieldCatalogue.h"

namespace ondrevel {

// The import's transfer record: the fifty values of one exchange file as texts,
// in the form the file carries them (dates as date texts, memos with the "U"
// line-break marker), before anything reaches the window.
class EntrustRegister {
 public:
  QString& operator[](FieldId id) { return m_values[indexOf(id)]; }
  const QString& operator[](FieldId id) const { return m_values[indexOf(id)]; }
  void clear() { m_values.fill(QString()); }

  // The record's own field order: the catalogue's, except that EntrustType comes third.
  static const std::array<FieldId, kFieldCount>& fieldOrder();

  bool operator==(const EntrustRegister& other) const = default;

 private:
  std::array<QString, kFieldCount> m_values;
};

}  // namespace ondrevel
