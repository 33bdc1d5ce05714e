// The baseline of the rule-check benchmark, written with Qt alone (nothing of the
// program): the same fifty values in plain Qt controls on one page, and on every
// change of a value the straightforward check a Qt developer would write for the
// same rules (regular expressions for the forms, sets for the lists, the two
// names and the dates compared), with the outcome shown the same way: a red line
// under each field with a point, its tooltip, and the count in a label.
//   rulecheck_bare
// prints "bare_ns <median>".
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSet>
#include <QVBoxLayout>
#include <array>
#include <cstdio>

#include "bench/app/RuleCheckSample.h"

namespace {

using rulecheck::kSample;
// The index i from 0 to 49 means the same field in kSample, controls, lines, shown, values and
// tips, so kSample needs at least this many entries.
constexpr int kFields = 50;

// Holds the fifty controls in one column. A change in one of them runs check(), which reads all
// the controls, collects the points per field in tips, and then updates only the markers that
// differ from the last run.
class Form : public QWidget {
 public:
  Form() {
    for (const char* s : rulecheck::kStudies) studies << QString::fromUtf8(s);
    for (const char* s : rulecheck::kDosageForms) dosageForms << QString::fromUtf8(s);
    auto* column = new QVBoxLayout(this);
    for (int i = 0; i < kFields; ++i) {
      const QString value = QString::fromUtf8(kSample[i].value);
      QWidget* control = nullptr;
      switch (kSample[i].kind) {
        case rulecheck::Line: {
          auto* edit = new QLineEdit(value);
          // Connected after the value is in place, here and in the cases below, so that check()
          // does not run while controls, lines and count are still partly null.
          connect(edit, &QLineEdit::textChanged, this, &Form::check);
          control = edit;
          break;
        }
        case rulecheck::Combo:
        case rulecheck::Choice: {
          auto* box = new QComboBox;
          box->setEditable(kSample[i].kind == rulecheck::Combo);
          if (kSample[i].check == rulecheck::Study)
            for (const char* s : rulecheck::kStudies) box->addItem(QString::fromUtf8(s));
          if (kSample[i].check == rulecheck::Dosage)
            for (const char* s : rulecheck::kDosageForms) box->addItem(QString::fromUtf8(s));
          if (kSample[i].kind == rulecheck::Choice) box->addItems({QStringLiteral("药品委托生产"), QStringLiteral("药品委托生产延期")});
          // The items must be in the box by now: a box that is not editable can only select an
          // existing item, while an editable one takes the text as it is.
          box->setCurrentText(value);
          connect(box, &QComboBox::currentTextChanged, this, &Form::check);
          control = box;
          break;
        }
        case rulecheck::Memo: {
          auto* memo = new QPlainTextEdit(value);
          connect(memo, &QPlainTextEdit::textChanged, this, &Form::check);
          control = memo;
          break;
        }
        case rulecheck::Date: {
          auto* picker = new QDateEdit(rulecheck::sampleDate(i));
          connect(picker, &QDateEdit::dateChanged, this, &Form::check);
          control = picker;
          break;
        }
      }
      column->addWidget(control);
      controls[i] = control;
      // The marker is a child of its control, outside the column's layout, so it needs its own
      // geometry and is deleted with the control.
      auto* line = new QWidget(control);
      line->setAttribute(Qt::WA_TransparentForMouseEvents);
      // Without this a plain child widget does not paint its background, and the red of the
      // palette would not appear.
      line->setAutoFillBackground(true);
      QPalette red = line->palette();
      red.setColor(QPalette::Window, Qt::red);
      line->setPalette(red);
      line->setGeometry(0, 26, 200, 2);
      // Hidden explicitly, since otherwise showing the form would show the child line too; this
      // matches the empty texts that shown starts with.
      line->hide();
      lines[i] = line;
    }
    count = new QLabel;
    column->addWidget(count);
  }

  // Runs inside the signal of the changed control, so the markers and the count are set by the
  // time the setter that caused it returns.
  void check() {
    // All values are read before any rule runs, because the comparison of the two names needs the
    // value of another field.
    std::array<QString, kFields> values;
    for (int i = 0; i < kFields; ++i) {
      QWidget* c = controls[i];
      switch (kSample[i].kind) {
        case rulecheck::Line: values[i] = static_cast<QLineEdit*>(c)->text().trimmed(); break;
        case rulecheck::Combo:
        case rulecheck::Choice: values[i] = static_cast<QComboBox*>(c)->currentText().trimmed(); break;
        case rulecheck::Memo:
          values[i] = static_cast<QPlainTextEdit*>(c)->toPlainText().replace(u'\n', QStringLiteral("\r\n"));
          break;
        case rulecheck::Date: break;
      }
    }
    // Static, so that the patterns are built on the first check and reused by the later ones.
    static const QRegularExpression zip(QStringLiteral("^[0-9]{6}$"));
    static const QRegularExpression phone(QStringLiteral("^[0-9() -]*(转 *[0-9]+)?$"));
    static const QRegularExpression mobile(QStringLiteral("^1[0-9]{10}$"));
    static const QRegularExpression approval(QStringLiteral("^国药准字[HZSJBTF][0-9]{8}$"));
    static const QRegularExpression digit(QStringLiteral("[0-9]"));
    std::array<QString, kFields> tips;
    int open = 0;
    // Several points on one field are joined in its tooltip, and each of them adds to the count.
    const auto point = [&](int i, const QString& text) {
      tips[i] += text;
      ++open;
    };
    for (int i = 0; i < kFields; ++i) {
      const QString& v = values[i];
      const rulecheck::Check rule = kSample[i].check;
      // Fields with these three rules may stay empty; the others get a point when blank. Memos
      // were not trimmed on reading, so a memo of line breaks alone counts as blank here. Dates
      // have no text in values and are compared further down.
      if (rule == rulecheck::None || rule == rulecheck::Phone || rule == rulecheck::Mobile) {
        if (v.isEmpty()) continue;
      } else if (v.trimmed().isEmpty() && kSample[i].kind != rulecheck::Date) {
        point(i, QStringLiteral("请填写%1").arg(i));
        continue;
      }
      switch (rule) {
        case rulecheck::Zip:
          if (!zip.match(v).hasMatch()) point(i, QStringLiteral("%1应为6位数字").arg(i));
          break;
        case rulecheck::Phone:
        case rulecheck::RequiredPhone: {
          // Only digits before 转 count towards the seven: "1234567转89" passes, while "12转3456789"
          // fits the pattern but has two digits and gets a point.
          const QString number = v.section(QStringLiteral("转"), 0, 0);
          if (!phone.match(v).hasMatch() || number.count(digit) < 7) point(i, QStringLiteral("%1应为电话号码").arg(i));
          break;
        }
        case rulecheck::Mobile:
          if (!mobile.match(v).hasMatch()) point(i, QStringLiteral("%1应为手机号码").arg(i));
          break;
        case rulecheck::Approval:
          if (!approval.match(v).hasMatch()) point(i, QStringLiteral("%1应为国药准字").arg(i));
          break;
        case rulecheck::Study:
          if (!studies.contains(v)) point(i, QStringLiteral("%1应为列表中的一项").arg(i));
          break;
        case rulecheck::Dosage:
          if (!dosageForms.contains(v)) point(i, QStringLiteral("%1应为列表中的一项").arg(i));
          break;
        case rulecheck::OtherEnterprise:
          // Form KC turns full-width letters and digits into ordinary ones and simplified()
          // collapses runs of spaces, so "ＡＢ  药厂" and "AB 药厂" count as the same name.
          if (v.normalized(QString::NormalizationForm_KC).simplified() ==
              values[rulecheck::kEntrustEntName].normalized(QString::NormalizationForm_KC).simplified())
            point(i, QStringLiteral("%1与委托方相同").arg(i));
          break;
        default: break;
      }
    }
    const QDate today = QDate::currentDate();
    // The casts here and below hold only while kSample gives these three indexes the kind Date.
    // Equal dates pass: acceptance may be today, and the other two may fall on the day of
    // acceptance.
    const QDate accepted = static_cast<QDateEdit*>(controls[rulecheck::kRegisterDate])->date();
    if (accepted > today) point(rulecheck::kRegisterDate, QStringLiteral("不能晚于今天"));
    for (int i : {rulecheck::kIdeaDate1, rulecheck::kIdeaDate2})
      if (static_cast<QDateEdit*>(controls[i])->date() < accepted) point(i, QStringLiteral("不能早于受理日期"));
    for (int i = 0; i < kFields; ++i) {
      // Fields whose text stayed the same are left alone, so a change costs widget updates only
      // where the outcome differs.
      if (tips[i] == shown[i]) continue;
      shown[i] = tips[i];
      controls[i]->setToolTip(tips[i]);
      lines[i]->setVisible(!tips[i].isEmpty());
    }
    count->setText(QStringLiteral("尚有%1项需要补充或核对").arg(open));
  }

  std::array<QWidget*, kFields> controls{};
  std::array<QWidget*, kFields> lines{};
  std::array<QString, kFields> shown;
  QSet<QString> studies, dosageForms;
  QLabel* count = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Form form;
  form.show();
  // Handles the events of the first showing now, so that they do not fall into the timed changes.
  QCoreApplication::processEvents();
  // The field at kToggled must be of kind Line for this cast to hold.
  auto* changed = static_cast<QLineEdit*>(form.controls[rulecheck::kToggled]);
  const QString values[2] = {QString::fromUtf8(rulecheck::kToggleValues[0]),
                             QString::fromUtf8(rulecheck::kToggleValues[1])};
  // Even and odd i alternate the two texts, since setText() with an unchanged text emits no
  // textChanged and would time no check.
  const qint64 ns = rulecheck::medianTime([&](int i) { changed->setText(values[i % 2]); });
  std::printf("bare_ns %lld\n", static_cast<long long>(ns));
  return 0;
}
