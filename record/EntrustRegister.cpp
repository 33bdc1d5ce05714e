/*
 * Builds, on first use, the register's field order: three fixed fields, then the rest of the
 * catalogue in its own order.
 */
#include "record/EntrustRegister.h"

namespace ondrevel {

const std::array<FieldId, kFieldCount>& EntrustRegister::fieldOrder() {
  static const std::array<FieldId, kFieldCount> order = [] {
    std::array<FieldId, kFieldCount> ids{};
    int at = 0;
    ids[at++] = FieldId::SerialNumber;
    ids[at++] = FieldId::EntName;
    ids[at++] = FieldId::EntrustType;
    // The three already placed are skipped; repeated, they would write past the array's end.
    for (const FieldDef& def : fieldCatalogue())
      if (def.id != FieldId::SerialNumber && def.id != FieldId::EntName && def.id != FieldId::EntrustType)
        ids[at++] = def.id;
    return ids;
  }();
  return order;
}

}  // namespace ondrevel
