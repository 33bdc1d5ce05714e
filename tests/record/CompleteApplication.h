#pragma once
// An application that passes every check rule against the lookup lists of a
// database made by init-db: the rule tests change one value of it at a time.
#include "record/FieldRules.h"

namespace ondrevel::testing {

inline constexpr FieldId kStudyFields[] = {FieldId::EntrustFRZY, FieldId::EntrustZLFZRZY, FieldId::AcceptFRZY,
                                           FieldId::AcceptZLFZRZY, FieldId::AcceptSCFZRZY};

inline ApplicationRecord completeApplication(QDate today) {
  ApplicationRecord r = ApplicationRecord::empty(today);
  for (const FieldRule& row : fieldRules())
    if (row.rule == Rule::Required) r.setText(row.field, QStringLiteral("有内容"));
  r.setText(FieldId::EntrustType, kEntrustTypeExtension);
  r.setText(FieldId::EntName, QStringLiteral("江苏恒远制药有限公司"));
  r.setText(FieldId::EntrustEntName, QStringLiteral("江苏恒远制药有限公司"));
  r.setText(FieldId::AcceptEntName, QStringLiteral("浙江康泰药业股份有限公司"));
  r.setText(FieldId::EntrustZip, QStringLiteral("210009"));
  r.setText(FieldId::AcceptZip, QStringLiteral("310012"));
  r.setText(FieldId::EntrustLXRDH, QStringLiteral("025-83271234"));
  r.setText(FieldId::AcceptLXRDH, QStringLiteral("0571-88231234"));
  r.setText(FieldId::DrugWH, QStringLiteral("国药准字H20010001"));
  r.setText(FieldId::DrugJX, QStringLiteral("片剂"));
  for (FieldId id : kStudyFields) r.setText(id, QStringLiteral("药学"));
  return r;
}

}  // namespace ondrevel::testing
