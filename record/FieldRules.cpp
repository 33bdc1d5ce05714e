#include "record/FieldRules.h"

#include "platform/Gb.h"
#include "record/DosageForms.h"
#include "record/DateRoutines.h"

namespace ondrevel {
namespace {

using F = FieldId;
using R = Rule;

const RuleDef kRules[kRuleCount] = {
    {R::Required, "required", RuleKind::Required, "请填写%1"},
    {R::Zip, "zip", RuleKind::Format, "%1应为6位数字"},
    {R::Phone, "phone", RuleKind::Format,
     "%1应为至少7位数字的电话号码，可含“-”“(”“)”和空格，分机号写在“转”或“分机”后，如“转123”"},
    {R::Mobile, "mobile", RuleKind::Format, "%1应为以1开头的11位数字，可用空格或“-”分段"},
    {R::ApprovalNumber, "approval-number", RuleKind::Format,
     "%1应为“国药准字”加一个字母（H、Z、S、J、B、T、F）和8位数字，如“国药准字H20010001”"},
    {R::OldApprovalNumber, "old-approval-number", RuleKind::Format,
     "%1是旧格式的批准文号；现行格式为“国药准字”加一个字母（H、Z、S、J、B、T、F）和8位数字"},
    {R::LookupEntry, "lookup-entry", RuleKind::Format, "%1应为下拉列表中的一项或药典中的剂型名称"},
    {R::OtherEnterprise, "other-enterprise", RuleKind::Format,
     "%1与委托方企业名称相同：受托方应为另一家企业"},
    {R::NotAfterToday, "not-after-today", RuleKind::Format, "%1不能晚于今天"},
    {R::NotBeforeAcceptance, "not-before-acceptance", RuleKind::Format, "%1不能早于受理日期"},
};

// The enterprise fills in the cover's name and the application page, except the
// faxes, the mobile numbers and the remarks; the acceptance number and date and
// the review page are the regulator's. A field of study is whatever the person
// studied: its list only proposes the common ones.
const FieldRule kFieldRules[] = {
    {F::EntName, R::Required},
    {F::RegisterDate, R::NotAfterToday},
    {F::EntrustEntName, R::Required},
    {F::EntrustProvince, R::Required},
    {F::EntrustAddress, R::Required},
    {F::EntrustZip, R::Required},
    {F::EntrustZip, R::Zip},
    {F::EntrustType, R::Required},
    {F::EntrustFR, R::Required},
    {F::EntrustFRZY, R::Required},
    {F::EntrustZLFZR, R::Required},
    {F::EntrustZLFZRZY, R::Required},
    {F::EntrustLXR, R::Required},
    {F::EntrustLXRDH, R::Required},
    {F::EntrustLXRDH, R::Phone},
    {F::EntrustLXRFax, R::Phone},
    {F::EntrustLXRSJ, R::Mobile},
    {F::DrugName, R::Required},
    {F::DrugWH, R::Required},
    {F::DrugWH, R::ApprovalNumber},
    {F::DrugJX, R::Required},
    {F::DrugJX, R::LookupEntry},
    {F::DrugGG, R::Required},
    {F::EntrustXKZH, R::Required},
    {F::EntrustXKZFW, R::Required},
    {F::AcceptEntName, R::Required},
    {F::AcceptEntName, R::OtherEnterprise, F::EntrustEntName},
    {F::AcceptProvince, R::Required},
    {F::AcceptAddress, R::Required},
    {F::AcceptZip, R::Required},
    {F::AcceptZip, R::Zip},
    {F::AcceptFR, R::Required},
    {F::AcceptFRZY, R::Required},
    {F::AcceptZLFZR, R::Required},
    {F::AcceptZLFZRZY, R::Required},
    {F::AcceptSCFZR, R::Required},
    {F::AcceptSCFZRZY, R::Required},
    {F::AcceptLXR, R::Required},
    {F::AcceptLXRDH, R::Required},
    {F::AcceptLXRDH, R::Phone},
    {F::AcceptLXRFax, R::Phone},
    {F::AcceptLXRSJ, R::Mobile},
    {F::AcceptXKZH, R::Required},
    {F::AcceptGMPH, R::Required},
    {F::AcceptXKZFW, R::Required},
    {F::AcceptGMPFW, R::Required},
    {F::IdeaDate1, R::NotBeforeAcceptance, F::RegisterDate},
    {F::IdeaDate2, R::NotBeforeAcceptance, F::RegisterDate},
};

// ---- Forms of values ---------------------------------------------------------
// Digits are the ASCII ones: QChar::isDigit() would also take full-width and
// other scripts' digits, which the regulator's tools do not read.

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Also true for empty text, so each caller tests the length or emptiness first.
bool allDigits(QStringView text) {
  for (QChar c : text)
    if (!isAsciiDigit(c)) return false;
  return true;
}

bool isZip(QStringView v) { return v.size() == 6 && allDigits(v); }

// Eleven digits starting with 1, written whole or in groups ("138 1234 5678",
// "138-1234-5678"): a blank or "-" only ever between two digits.
bool isMobile(QStringView v) {
  int digits = 0;
  for (qsizetype i = 0; i < v.size(); ++i) {
    if (isAsciiDigit(v[i])) {
      if (digits == 0 && v[i] != u'1') return false;
      ++digits;
    } else if ((v[i] != u' ' && v[i] != u'-') || i == 0 || i + 1 == v.size() || !isAsciiDigit(v[i - 1]) ||
               !isAsciiDigit(v[i + 1])) {
      return false;
    }
  }
  return digits == 11;
}

// How an extension is written after the number: "转123", "分机123".
constexpr QStringView kExtensionMarks[] = {u"转", u"分机"};

// Digits with "-", "(", ")" and blanks, at least seven digits (a local number),
// then perhaps an extension: "转" or "分机" and digits.
bool isPhone(QStringView v) {
  QStringView number = v;
  for (const QStringView mark : kExtensionMarks) {
    const qsizetype extension = v.indexOf(mark);
    if (extension < 0) continue;
    QStringView digits = v.mid(extension + mark.size()).trimmed();
    if (digits.isEmpty() || !allDigits(digits)) return false;
    number = v.left(extension);
    break;
  }
  int count = 0;
  for (QChar c : number) {
    if (isAsciiDigit(c))
      ++count;
    else if (c != u'-' && c != u'(' && c != u')' && c != u' ')
      return false;
  }
  return count >= 7;
}

const QString kApprovalPrefix = QStringLiteral("国药准字");
const QString kApprovalLetters = QStringLiteral("HZSJBTF");

// Four characters of prefix, one letter and eight digits make 13. The length test must come first,
// since it makes v[4] and v.mid(5) valid. The letter must be a capital.
bool isApprovalNumber(QStringView v) {
  return v.size() == 13 && v.startsWith(kApprovalPrefix) && kApprovalLetters.contains(v[4]) &&
         allDigits(v.mid(5));
}

// The forms used before the national numbers of 2002: the health ministry's and
// the provinces' (卫药准字, 京卫药准字 ...), trial production (卫药试字, 国药试字) and
// health products (药健字).
bool isOldApprovalNumber(QStringView v) {
  // The marks are searched anywhere in the text, because a province's sign may stand in front:
  // 京卫药准字 holds 卫药准字 from its second character on.
  for (const char16_t* mark : {u"卫药准字", u"卫药试字", u"国药试字", u"药健字"})
    if (v.contains(QStringView(mark))) return true;
  return false;
}

// Full-width forms (U+FF01..U+FF5E) and the ideographic space as their ASCII
// counterparts; nothing else changes.
QString halfWidth(const QString& text) {
  QString result = text;
  // The two ranges run in parallel, 0xFEE0 apart: Ｈ at 0xFF28 becomes 0x48, which is H. One
  // character replaces one, so the length stays.
  for (QChar& c : result) {
    if (c.unicode() >= 0xFF01 && c.unicode() <= 0xFF5E)
      c = QChar(c.unicode() - 0xFEE0);
    else if (c.unicode() == 0x3000)
      c = u' ';
  }
  return result;
}

// kNullDate is itself a valid QDate, so isValid() alone would take a missing opinion date for one
// in 1899 and report it as earlier than the acceptance.
bool isSet(QDate date) { return date.isValid() && date != kNullDate; }

const QString kHalfWidthHint = QStringLiteral("（请改用半角字符）");

using FormTest = bool (*)(QStringView);

// Gives null for a rule without a form test. check() calls the result without looking, so a rule
// added to its group of form cases needs a line here too.
FormTest formTest(Rule rule) {
  switch (rule) {
    case R::Zip: return isZip;
    case R::Phone: return isPhone;
    case R::Mobile: return isMobile;
    case R::ApprovalNumber: return isApprovalNumber;
    default: return nullptr;
  }
}

class Checker {
 public:
  Checker(const ApplicationRecord& record, const RuleContext& context) : m_record(record), m_context(context) {}

  void check(const FieldRule& row) {
    const F field = row.field;
    switch (row.rule) {
      case R::Required:
        if (value(field).isEmpty()) add(field, R::Required);
        return;
      case R::Zip:
      case R::Phone:
      case R::Mobile:
      case R::ApprovalNumber: {
        const QString v = value(field);
        const FormTest test = formTest(row.rule);
        if (v.isEmpty() || test(v)) return;
        if (row.rule == R::ApprovalNumber && isOldApprovalNumber(v)) {
          add(field, R::OldApprovalNumber);
          return;
        }
        const QString narrow = trimControlAndBlanks(halfWidth(v));
        if (narrow != v && test(narrow))
          add(field, row.rule, ruleText(field, row.rule) + kHalfWidthHint);
        else
          add(field, row.rule);
        return;
      }
      case R::LookupEntry: {
        const QSet<QString>* entries = m_context.lists[indexOf(field)];
        const QString v = value(field);
        if (!entries || entries->isEmpty() || v.isEmpty() || entries->contains(v)) return;
        // A dosage form is taken as the pharmacopoeia names it, listed or not.
        if (field == F::DrugJX && isPharmacopoeiaDosageForm(v)) return;
        add(field, R::LookupEntry);
        return;
      }
      case R::OtherEnterprise: {
        const QString v = value(field);
        const QString other = value(row.other);
        if (!v.isEmpty() && !other.isEmpty() && enterpriseNameKey(v) == enterpriseNameKey(other))
          add(field, R::OtherEnterprise);
        return;
      }
      case R::NotAfterToday: {
        const QDate date = m_record.date(field);
        if (isSet(date) && m_context.today.isValid() && date > m_context.today) add(field, R::NotAfterToday);
        return;
      }
      case R::NotBeforeAcceptance: {
        const QDate date = m_record.date(field);
        const QDate acceptance = m_record.date(row.other);
        if (isSet(date) && isSet(acceptance) && date < acceptance) add(field, R::NotBeforeAcceptance);
        return;
      }
      case R::OldApprovalNumber: return;  // given by ApprovalNumber
    }
  }

  QList<RulePoint> points;

 private:
  // The value as Save takes it; a long text of blanks only counts as empty here.
  QString value(F field) const { return trimControlAndBlanks(m_record.text(field)); }
  void add(F field, R rule) { points.append(RulePoint{field, rule, ruleText(field, rule)}); }
  void add(F field, R rule, const QString& text) { points.append(RulePoint{field, rule, text}); }

  const ApplicationRecord& m_record;
  const RuleContext& m_context;
};

}  // namespace

const RuleDef& ruleDef(Rule rule) { return kRules[static_cast<int>(rule)]; }

std::span<const FieldRule> fieldRules() { return kFieldRules; }

const QString& ruleText(FieldId field, Rule rule) {
  // Made once: the window checks on every key the user types.
  static const std::array<std::array<QString, kRuleCount>, kFieldCount> texts = [] {
    // Filled by field and rule, not by row position. For EntrustZip and the zip rule the text is
    // "委托方邮编应为6位数字".
    std::array<std::array<QString, kRuleCount>, kFieldCount> all;
    for (const FieldDef& def : fieldCatalogue())
      for (const RuleDef& r : kRules)
        all[indexOf(def.id)][static_cast<int>(r.rule)] = QString::fromUtf8(r.text).arg(fieldLabel(def.id));
    return all;
  }();
  return texts[indexOf(field)][static_cast<int>(rule)];
}

QList<RulePoint> checkApplication(const ApplicationRecord& record, const RuleContext& context) {
  Checker checker(record, context);
  // Points keep the order of the table. No field there has more than one rule besides Required, so
  // a field gets at most one point.
  for (const FieldRule& row : kFieldRules) checker.check(row);
  return checker.points;
}

QString enterpriseNameKey(const QString& name) {
  QString key = name.normalized(QString::NormalizationForm_KC);
  key.removeIf([](QChar c) { return c.isSpace(); });
  return key.toCaseFolded();
}

}  // namespace ondrevel
