/*
 * Fills an application record by walking the field catalogue and varying the texts with the number
 * it is given.
 */
#include "bench/support/BenchApplications.h"

#include "record/FieldCatalogue.h"

namespace ondrevel::bench {

ApplicationRecord realisticApplication(int n) {
  ApplicationRecord r = ApplicationRecord::empty(QDate(2004, 3, 5));
  for (const FieldDef& def : fieldCatalogue()) {
    if (def.kind == FieldKind::LineText)
      r.setText(def.id, (QString::fromUtf8(def.accessible_name) + QStringLiteral("第%1号")).arg(n).left(def.input_limit));
    else if (def.kind == FieldKind::LongText)
      r.setText(def.id, QStringLiteral("片剂、硬胶囊剂、颗粒剂（含中药前处理提取）\r\n口服溶液剂；第%1号\r\n").arg(n).repeated(4));
  }
  // Set after the loop, so it replaces whatever the loop wrote there; 7 is padded to give
  // 苏WT040007.
  r.setText(FieldId::SerialNumber, QStringLiteral("苏WT04%1").arg(n, 4, 10, QLatin1Char('0')));
  r.setText(FieldId::EntrustType, n % 2 ? kEntrustTypeContract : kEntrustTypeExtension);
  return r;
}

}  // namespace ondrevel::bench
