// The rules table: each rule with good, bad and edge values, on an application
// that is otherwise complete, so every point seen belongs to the case.
#include <gtest/gtest.h>

#include <QSet>
#include <optional>

#include "record/DateRoutines.h"
#include "record/FieldRules.h"
#include "tests/record/CompleteApplication.h"

using namespace ondrevel;
using ondrevel::testing::kStudyFields;

namespace {

const QDate kToday(2004, 3, 5);
const QString kHalfWidthHint = QStringLiteral("（请改用半角字符）");

ApplicationRecord completeApplication() { return ondrevel::testing::completeApplication(kToday); }

// The lists of the window's combo boxes (a part of them).
struct Lists {
  QSet<QString> dosageForms{QStringLiteral("片剂"), QStringLiteral("硬胶囊剂"), QStringLiteral("颗粒剂")};
  QSet<QString> studies{QStringLiteral("药学"), QStringLiteral("中药学"), QStringLiteral("化学")};
  RuleContext context(QDate today = kToday) const {
    RuleContext c;
    c.today = today;
    c.lists[indexOf(FieldId::DrugJX)] = &dosageForms;
    for (FieldId id : kStudyFields) c.lists[indexOf(id)] = &studies;
    return c;
  }
};

QString describe(const QList<RulePoint>& points) {
  QString text;
  for (const RulePoint& p : points) text += fieldDef(p.field).nameText() + u' ' + ruleDef(p.rule).nameText() + u' ' + p.text + u'\n';
  return text;
}

// One value in one field: which rule it breaks (none: it passes), and whether the
// point hints at half-width characters.
struct ValueCase {
  FieldId field;
  const char* value;
  std::optional<Rule> breaks;
  bool halfWidthHint = false;
};

void expectCases(const std::vector<ValueCase>& cases) {
  const Lists lists;
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 = “%2”").arg(fieldDef(c.field).nameText(), QString::fromUtf8(c.value)).toStdString());
    ApplicationRecord record = completeApplication();
    record.setText(c.field, QString::fromUtf8(c.value));
    const QList<RulePoint> points = checkApplication(record, lists.context());
    if (!c.breaks) {
      EXPECT_TRUE(points.isEmpty()) << describe(points).toStdString();
      continue;
    }
    ASSERT_EQ(points.size(), 1) << describe(points).toStdString();
    EXPECT_EQ(points[0].field, c.field);
    EXPECT_EQ(points[0].rule, *c.breaks);
    EXPECT_EQ(points[0].text, ruleText(c.field, *c.breaks) + (c.halfWidthHint ? kHalfWidthHint : QString()));
  }
}

}  // namespace

TEST(Rules, TheCompleteApplicationPassesAndTheClearedOneMissesEveryRequiredField) {
  const Lists lists;
  EXPECT_TRUE(checkApplication(completeApplication(), lists.context()).isEmpty())
      << describe(checkApplication(completeApplication(), lists.context())).toStdString();

  // The enterprise's fields: the cover's name and the application page without the
  // faxes, the mobile numbers and the remarks. The cleared window's application
  // kind is chosen, so it is not missing.
  const QList<RulePoint> cleared = checkApplication(ApplicationRecord::empty(kToday), lists.context());
  QSet<int> required;
  for (const RulePoint& p : cleared) {
    EXPECT_EQ(p.rule, Rule::Required) << describe({p}).toStdString();
    required << indexOf(p.field);
  }
  QSet<int> expected{indexOf(FieldId::EntName)};
  for (const FieldDef& def : fieldCatalogue())
    if (def.page == FormPage::Application && def.id != FieldId::EntrustType)
      expected << indexOf(def.id);
  for (FieldId optional : {FieldId::EntrustLXRFax, FieldId::AcceptLXRFax, FieldId::EntrustLXRSJ,
                           FieldId::AcceptLXRSJ, FieldId::Memo})
    expected.remove(indexOf(optional));
  EXPECT_EQ(required, expected);
  EXPECT_EQ(cleared.size(), 33);
  // Points come in catalogue order, so the first is the first field on the form.
  for (int i = 1; i < cleared.size(); ++i) EXPECT_LT(indexOf(cleared[i - 1].field), indexOf(cleared[i].field));
}

TEST(Rules, RequiredFieldsTakeTheValueAsSaveDoes) {
  expectCases({
      {FieldId::EntName, "", Rule::Required},
      {FieldId::EntName, " \t ", Rule::Required},        // blanks only: Save stores it empty
      {FieldId::EntrustType, "", Rule::Required},        // no application kind chosen
      {FieldId::DrugGG, "10mg", std::nullopt},
      {FieldId::EntrustXKZFW, "", Rule::Required},
      {FieldId::EntrustXKZFW, "  \r\n  ", Rule::Required},  // a memo of blanks and breaks says nothing
      {FieldId::AcceptGMPFW, "片剂\r\n胶囊剂", std::nullopt},
      // The regulator's fields and the optional ones may stay empty.
      {FieldId::SerialNumber, "", std::nullopt},
      {FieldId::Memo, "", std::nullopt},
      {FieldId::EntrustLXRFax, "", std::nullopt},
      {FieldId::AcceptLXRSJ, "", std::nullopt},
      {FieldId::EntName1, "", std::nullopt},
      {FieldId::Idea2, "", std::nullopt},
  });
}

TEST(Rules, ZipCodes) {
  expectCases({
      {FieldId::EntrustZip, "210009", std::nullopt},
      {FieldId::EntrustZip, "  210009\t", std::nullopt},  // blanks around: Save trims them
      {FieldId::AcceptZip, "2100091", Rule::Zip},         // seven digits
      {FieldId::AcceptZip, "21000", Rule::Zip},
      {FieldId::EntrustZip, "210 009", Rule::Zip},
      {FieldId::EntrustZip, "21000O", Rule::Zip},         // a letter O for a zero
      {FieldId::EntrustZip, "２１０００９", Rule::Zip, true},  // full-width digits
      {FieldId::EntrustZip, "　２１０００９　", Rule::Zip, true},
      {FieldId::EntrustZip, "٢١٠٠٠٩", Rule::Zip},       // digits, but not ones the regulator reads
      {FieldId::EntrustZip, "", Rule::Required},
  });
}

TEST(Rules, TelephoneAndFaxNumbers) {
  expectCases({
      {FieldId::EntrustLXRDH, "025-83271234", std::nullopt},
      {FieldId::EntrustLXRDH, "(025)83271234", std::nullopt},
      {FieldId::EntrustLXRDH, "025 8327 1234", std::nullopt},
      {FieldId::EntrustLXRDH, "025-83271234转123", std::nullopt},
      {FieldId::EntrustLXRDH, "025-83271234 转 123", std::nullopt},
      {FieldId::EntrustLXRDH, "010-12345678分机123", std::nullopt},
      {FieldId::EntrustLXRDH, "010-12345678 分机 123", std::nullopt},
      {FieldId::EntrustLXRFax, "025-83271235分机8", std::nullopt},
      {FieldId::AcceptLXRDH, "010-12345678分机", Rule::Phone},
      {FieldId::AcceptLXRDH, "010-12345678分机一二三", Rule::Phone},
      {FieldId::AcceptLXRDH, " 8327123 ", std::nullopt},  // seven digits, blanks around
      {FieldId::AcceptLXRDH, "832712", Rule::Phone},      // too few digits for a number
      {FieldId::AcceptLXRDH, "025-83271234转", Rule::Phone},
      {FieldId::AcceptLXRDH, "025-83271234 ext 123", Rule::Phone},
      {FieldId::AcceptLXRDH, "025-83271234、83271235", Rule::Phone},
      {FieldId::AcceptLXRDH, "０２５-８３２７１２３４", Rule::Phone, true},
      {FieldId::AcceptLXRDH, "（025）83271234", Rule::Phone, true},  // full-width brackets
      {FieldId::EntrustLXRFax, "", std::nullopt},        // a fax is optional ...
      {FieldId::EntrustLXRFax, "025-83271235", std::nullopt},
      {FieldId::AcceptLXRFax, "同电话", Rule::Phone},     // ... but is a number when given
  });
}

TEST(Rules, MobileNumbers) {
  expectCases({
      {FieldId::EntrustLXRSJ, "13812345678", std::nullopt},
      {FieldId::EntrustLXRSJ, " 13812345678 ", std::nullopt},
      {FieldId::EntrustLXRSJ, "", std::nullopt},
      {FieldId::AcceptLXRSJ, "23812345678", Rule::Mobile},
      {FieldId::AcceptLXRSJ, "1381234567", Rule::Mobile},
      {FieldId::AcceptLXRSJ, "138123456789", Rule::Mobile},
      // Written in groups, as people write them.
      {FieldId::AcceptLXRSJ, "138-1234-5678", std::nullopt},
      {FieldId::AcceptLXRSJ, "138 1234 5678", std::nullopt},
      {FieldId::AcceptLXRSJ, "1381234 5678", std::nullopt},
      {FieldId::AcceptLXRSJ, "138--1234-5678", Rule::Mobile},
      {FieldId::AcceptLXRSJ, "-13812345678", Rule::Mobile},
      {FieldId::AcceptLXRSJ, "138-1234-567", Rule::Mobile},
      {FieldId::AcceptLXRSJ, "238-1234-5678", Rule::Mobile},
      {FieldId::AcceptLXRSJ, "138/1234/5678", Rule::Mobile},
      {FieldId::AcceptLXRSJ, "１３８１２３４５６７８", Rule::Mobile, true},
  });
}

TEST(Rules, ApprovalNumbers) {
  std::vector<ValueCase> cases;
  static const QByteArray good[] = {"国药准字H20010001", "国药准字Z20010011", "国药准字S10960001", "国药准字J20080001",
                                    "国药准字B20020001", "国药准字T20010001", "国药准字F20010001"};
  for (const QByteArray& number : good) cases.push_back({FieldId::DrugWH, number.constData(), std::nullopt});
  cases.insert(cases.end(), {
      {FieldId::DrugWH, "  国药准字Z20010011  ", std::nullopt},
      {FieldId::DrugWH, "国药准字A20010001", Rule::ApprovalNumber},
      {FieldId::DrugWH, "国药准字h20010001", Rule::ApprovalNumber},
      {FieldId::DrugWH, "国药准字Z2001001", Rule::ApprovalNumber},    // seven digits
      {FieldId::DrugWH, "国药准字Z200100111", Rule::ApprovalNumber},  // nine
      {FieldId::DrugWH, "国药准字 Z20010011", Rule::ApprovalNumber},
      {FieldId::DrugWH, "H20010001", Rule::ApprovalNumber},
      {FieldId::DrugWH, "国药准字Ｚ２００１００１１", Rule::ApprovalNumber, true},
      // Historical forms: named as such, with the expected form.
      {FieldId::DrugWH, "卫药准字(1995)第123456号", Rule::OldApprovalNumber},
      {FieldId::DrugWH, "京卫药准字(1996)第000001号", Rule::OldApprovalNumber},
      {FieldId::DrugWH, "(84)卫药准字Z-01号", Rule::OldApprovalNumber},
      {FieldId::DrugWH, "国药试字Z20020001", Rule::OldApprovalNumber},
      {FieldId::DrugWH, "", Rule::Required},
      // The review page's copy is the regulator's: not checked.
      {FieldId::DrugWH1, "卫药准字(1995)第123456号", std::nullopt},
  });
  expectCases(cases);
  EXPECT_TRUE(ruleText(FieldId::DrugWH, Rule::OldApprovalNumber).contains(QStringLiteral("国药准字")))
      << "the historical form's point names the expected form";
}

TEST(Rules, LookupListEntries) {
  std::vector<ValueCase> cases = {
      {FieldId::DrugJX, "片剂", std::nullopt},
      {FieldId::DrugJX, " 片剂 ", std::nullopt},
      {FieldId::DrugJX, "片", Rule::LookupEntry},
      {FieldId::DrugJX, "针剂", Rule::LookupEntry},   // what people say, not a form's name
      {FieldId::DrugJX, "胶囊", Rule::LookupEntry},
      {FieldId::DrugJX, "注射剂液", Rule::LookupEntry},
      // Forms as the pharmacopoeia names them, in the list or not.
      {FieldId::DrugJX, "注射液", std::nullopt},
      {FieldId::DrugJX, "硬胶囊剂", std::nullopt},
      {FieldId::DrugJX, "硬胶囊", std::nullopt},
      {FieldId::DrugJX, "薄膜衣片", std::nullopt},
      {FieldId::DrugJX, "注射用无菌粉末", std::nullopt},
      {FieldId::DrugJX, "滴丸", std::nullopt},
      {FieldId::DrugJX, "煎膏剂（膏滋）", std::nullopt},
      {FieldId::DrugGG, "任意规格", std::nullopt},  // the 规格 (strength) list only proposes entries
  };
  // A field of study is what the person studied: the list only proposes.
  for (FieldId id : kStudyFields) {
    cases.push_back({id, "中药学", std::nullopt});
    cases.push_back({id, "药物制剂", std::nullopt});
    cases.push_back({id, "会计", std::nullopt});
    cases.push_back({id, "", Rule::Required});
  }
  expectCases(cases);

  // Without the lists (none at hand, or empty ones) entries are not checked.
  ApplicationRecord record = completeApplication();
  record.setText(FieldId::DrugJX, QStringLiteral("针剂"));
  RuleContext none;
  none.today = kToday;
  EXPECT_TRUE(checkApplication(record, none).isEmpty());
  const QSet<QString> empty;
  none.lists[indexOf(FieldId::DrugJX)] = &empty;
  EXPECT_TRUE(checkApplication(record, none).isEmpty());
}

TEST(Rules, TheEntrustedEnterpriseIsAnotherOne) {
  expectCases({
      {FieldId::AcceptEntName, "浙江康泰药业股份有限公司", std::nullopt},
      {FieldId::AcceptEntName, "江苏恒远制药有限公司", Rule::OtherEnterprise},
      {FieldId::AcceptEntName, " 江苏恒远制药有限公司　", Rule::OtherEnterprise},
      {FieldId::AcceptEntName, "江苏 恒远制药 有限公司", Rule::OtherEnterprise},
      {FieldId::AcceptEntName, "江苏恒远制药有限公司（南京分厂）", std::nullopt},
      {FieldId::AcceptEntName, "", Rule::Required},
  });
  // Full-width and half-width brackets and letters name the same enterprise.
  ApplicationRecord record = completeApplication();
  record.setText(FieldId::EntrustEntName, QStringLiteral("恒远制药(江苏)有限公司ABC"));
  record.setText(FieldId::AcceptEntName, QStringLiteral("恒远制药（江苏）有限公司ａｂｃ"));
  const QList<RulePoint> points = checkApplication(record, Lists().context());
  ASSERT_EQ(points.size(), 1) << describe(points).toStdString();
  EXPECT_EQ(points[0].rule, Rule::OtherEnterprise);
  EXPECT_EQ(points[0].field, FieldId::AcceptEntName);
}

TEST(Rules, Dates) {
  struct DateCase {
    QDate registerDate, idea1, idea2;
    QList<std::pair<FieldId, Rule>> points;
  };
  const QDate before = kToday.addDays(-1), after = kToday.addDays(1);
  const std::vector<DateCase> cases = {
      {kToday, kToday, kToday, {}},
      {before, kToday, after, {}},  // the opinions may come later than today
      {after, after, after, {{FieldId::RegisterDate, Rule::NotAfterToday}}},
      {QDate(2999, 1, 1), QDate(2999, 1, 1), QDate(2999, 1, 1), {{FieldId::RegisterDate, Rule::NotAfterToday}}},
      {kToday, before, kToday, {{FieldId::IdeaDate1, Rule::NotBeforeAcceptance}}},
      {kToday, before, before,
       {{FieldId::IdeaDate1, Rule::NotBeforeAcceptance}, {FieldId::IdeaDate2, Rule::NotBeforeAcceptance}}},
      // A date that is not set (an empty date in an imported file) is compared with nothing.
      {kNullDate, before, before, {}},
      {kToday, kNullDate, kNullDate, {}},
      {QDate(), before, before, {}},
  };
  const Lists lists;
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.registerDate.toString(Qt::ISODate).toStdString() + " " + c.idea1.toString(Qt::ISODate).toStdString() +
                 " " + c.idea2.toString(Qt::ISODate).toStdString());
    ApplicationRecord record = completeApplication();
    record.setDate(FieldId::RegisterDate, c.registerDate);
    record.setDate(FieldId::IdeaDate1, c.idea1);
    record.setDate(FieldId::IdeaDate2, c.idea2);
    QList<std::pair<FieldId, Rule>> seen;
    for (const RulePoint& p : checkApplication(record, lists.context())) seen.append({p.field, p.rule});
    EXPECT_EQ(seen, c.points);
  }
  // "Today" is the context's: the clock the caller reads, so a test can fix it.
  ApplicationRecord record = ApplicationRecord::empty(after);
  for (const FieldRule& row : fieldRules()) record.setText(row.field, completeApplication().text(row.field));
  EXPECT_TRUE(checkApplication(record, lists.context(after)).isEmpty());
  EXPECT_FALSE(checkApplication(record, lists.context()).isEmpty());
}

TEST(Rules, TheTableNamesEachRuleOnceAndEachTextNamesItsField) {
  QSet<QString> names;
  for (int i = 0; i < kRuleCount; ++i) {
    const RuleDef& def = ruleDef(static_cast<Rule>(i));
    EXPECT_EQ(int(def.rule), i) << def.name;
    names << def.nameText();
  }
  EXPECT_EQ(names.size(), kRuleCount);
  int previous = -1;
  for (const FieldRule& row : fieldRules()) {
    EXPECT_GE(indexOf(row.field), previous) << "rows in catalogue order";
    previous = indexOf(row.field);
    const QString text = ruleText(row.field, row.rule);
    EXPECT_TRUE(text.contains(fieldLabel(row.field))) << text.toStdString();
    EXPECT_FALSE(text.contains(u'%')) << text.toStdString();
  }
  EXPECT_EQ(ruleText(FieldId::EntrustZip, Rule::Zip), QStringLiteral("委托方邮编应为6位数字"));
  EXPECT_EQ(ruleText(FieldId::EntName, Rule::Required), QStringLiteral("请填写封面委托方企业名称"));
  EXPECT_EQ(ruleText(FieldId::RegisterDate, Rule::NotAfterToday), QStringLiteral("受理日期不能晚于今天"));
  EXPECT_EQ(ruleText(FieldId::DrugJX, Rule::LookupEntry), QStringLiteral("剂型应为下拉列表中的一项或药典中的剂型名称"));
}
