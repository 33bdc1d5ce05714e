#pragma once
#include <QDate>
#include <QList>
#include <QSet>
#include <QString>
#include <array>
#include <span>

#include "record/ApplicationRecord.h"
#include "record/FieldCatalogue.h"

namespace ondrevel {

// What an enterprise can check before an application goes to the regulator: the
// fields it must fill in, and values whose form the regulator expects. Every rule
// only points something out; nothing here stops a Save, an Export or a Print.
// The window and the command-line companion read the same table.

enum class RuleKind {
  Required,  // the enterprise must fill the field in
  Format,    // a value is there, but not in the form the regulator expects
};

enum class Rule {
  Required,
  Zip,                  // six digits
  Phone,                // a telephone or fax number, an extension as "转123"
  Mobile,               // eleven digits starting with 1
  ApprovalNumber,       // 国药准字 + one of H Z S J B T F + eight digits
  OldApprovalNumber,    // a historical approval number (卫药准字 ...): named, with the expected form
  LookupEntry,          // an entry of the field's lookup list (a dosage form: or one the pharmacopoeia names)
  OtherEnterprise,      // the entrusted enterprise is not the entrusting one
  NotAfterToday,        // a date not in the future
  NotBeforeAcceptance,  // an opinion's date not before the acceptance date
};
inline constexpr int kRuleCount = 10;

struct RuleDef {
  Rule rule;
  const char* name;  // stable name for scripts (the companion's output) and the README
  RuleKind kind;
  const char* text;  // what is expected, %1 standing for the field's label (UTF-8)
  QString nameText() const { return QString::fromLatin1(name); }
};
const RuleDef& ruleDef(Rule rule);

// One row of the rules table: a rule on a field, and the field it is compared
// with where it has one. Rows stand in catalogue order of their fields.
struct FieldRule {
  FieldId field;
  Rule rule;
  FieldId other = FieldId::SerialNumber;  // only OtherEnterprise and NotBeforeAcceptance use it
};
std::span<const FieldRule> fieldRules();

// One open point of an application.
struct RulePoint {
  FieldId field;
  Rule rule;
  QString text;  // the rule's text for this field, for the user
  bool operator==(const RulePoint& other) const = default;
};

// What a check needs beyond the application itself.
struct RuleContext {
  QDate today;
  // The entries of each field's lookup list. nullptr, or no entries, where the list
  // is not at hand: that field's entry is then not checked.
  std::array<const QSet<QString>*, kFieldCount> lists{};
};

// The open points of `record`, which holds the values as the window does (single
// line values untrimmed: the rules look at them as Save takes them, trimmed), in
// catalogue order of their fields. A value of the form a rule expects, but typed
// with full-width characters (１２３４５６), is pointed out with a hint to use
// half-width ones: the regulator's tools read half-width digits and letters.
QList<RulePoint> checkApplication(const ApplicationRecord& record, const RuleContext& context);

// The point's text for a rule on a field: ruleDef(rule).text with the field's label.
const QString& ruleText(FieldId field, Rule rule);

// What two names of one enterprise have in common, as the other-enterprise rule
// compares them: the same after compatibility folding (full-width and half-width
// brackets, letters and digits alike), without any blanks, letter case ignored.
QString enterpriseNameKey(const QString& name);

}  // namespace ondrevel
