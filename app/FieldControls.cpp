/*
 * Supplies one adapter for each kind of field control, so that the window can make, read, write
 * and watch a control without knowing its class. A value travels from the record through write()
 * into the control and back through read(), and watch() reports changes in between. The adapters
 * hold no state: everything they need comes in with the call. Each casts the control without a
 * check, so a control must be handed to the adapter of the kind that made it.
 */
#include "app/FieldControls.h"

#include <QStringList>
#include <limits>

#include "app/FormParts.h"
#include "controls/Comboboxex.h"
#include "controls/Datepicker.h"
#include "controls/Digiedit.h"
#include "platform/UserDateFormats.h"

using ondrevel::ApplicationRecord;
using ondrevel::ControlKind;
using ondrevel::FieldDef;

namespace {

class LineEditControl final : public FieldControlAdapter {
 public:
  QWidget* make(const FieldDef& def, QWidget* sheet) const override {
    auto* edit = new TDigiEdit(sheet);
    edit->setFrame(false);
    // The edit is the validator's parent and deletes it. The validator refuses input longer than
    // the limit: with a limit of 50, a 51st character is Invalid.
    edit->setValidator(new InputLimitValidator(def.input_limit, edit));
    // A line edit cuts what it is given to 32767 characters unless told otherwise;
    // a stored or imported value is shown (and saved again) whole.
    edit->setMaxLength(std::numeric_limits<int>::max());
    return edit;
  }
  void read(const QWidget* control, const FieldDef& def, ApplicationRecord& record) const override {
    record.setText(def.id, static_cast<const TDigiEdit*>(control)->text());
  }
  void write(QWidget* control, const FieldDef& def, const ApplicationRecord& record) const override {
    static_cast<TDigiEdit*>(control)->setText(record.text(def.id));
  }
  void watch(QWidget* control, QObject* receiver, std::function<void()> changed) const override {
    // textChanged, unlike textEdited, is also sent after setText(), so values the program writes
    // are reported too. With `receiver` as context the connection ends when it is destroyed.
    QObject::connect(static_cast<TDigiEdit*>(control), &QLineEdit::textChanged, receiver, std::move(changed));
  }
};

// An editable box: its value is the text it shows, whether picked or typed.
class ComboBoxControl final : public FieldControlAdapter {
 public:
  QWidget* make(const FieldDef& def, QWidget* sheet) const override {
    auto* box = new TComboBoxEx(sheet);
    box->setFrame(false);
    box->setValidator(new InputLimitValidator(def.input_limit, box));
    // A box that is not editable has no line edit, hence the test. The length is lifted for the
    // same reason as in LineEditControl.
    if (box->lineEdit()) box->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
    return box;
  }
  void read(const QWidget* control, const FieldDef& def, ApplicationRecord& record) const override {
    record.setText(def.id, static_cast<const TComboBoxEx*>(control)->currentText());
  }
  void write(QWidget* control, const FieldDef& def, const ApplicationRecord& record) const override {
    auto* box = static_cast<TComboBoxEx*>(control);
    const QString& value = record.text(def.id);
    // The index goes first, because selecting an item replaces the shown text. A value that is not
    // in the list gives index -1, and setEditText() then shows it all the same. In the opposite
    // order such a value would be wiped.
    box->setCurrentIndex(box->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive));
    box->setEditText(value);
  }
  void watch(QWidget* control, QObject* receiver, std::function<void()> changed) const override {
    QObject::connect(static_cast<TComboBoxEx*>(control), &QComboBox::currentTextChanged, receiver,
                     std::move(changed));
  }
};

// A drop-down list of fixed items (the application kind): its value is the
// chosen item, or nothing.
class ChoiceListControl final : public FieldControlAdapter {
 public:
  QWidget* make(const FieldDef&, QWidget* sheet) const override {
    auto* box = new TComboBoxEx(TComboBoxEx::DropDownList, sheet);
    box->setFrame(false);
    // write() matches against the items in the box, so an item added here can be selected without
    // a change there.
    box->addItems({ondrevel::kEntrustTypeContract, ondrevel::kEntrustTypeExtension});
    return box;
  }
  void read(const QWidget* control, const FieldDef& def, ApplicationRecord& record) const override {
    const auto* box = static_cast<const TComboBoxEx*>(control);
    // Index -1 means no choice and is stored as an empty text.
    record.setText(def.id, box->currentIndex() >= 0 ? box->currentText() : QString());
  }
  void write(QWidget* control, const FieldDef& def, const ApplicationRecord& record) const override {
    auto* box = static_cast<TComboBoxEx*>(control);
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    const QString item = ondrevel::chosenItem(record.text(def.id), items);
    // A value that matches no item clears the choice instead of keeping the one from the record
    // shown before. read() then gives an empty text, not the unmatched value.
    box->setCurrentIndex(item.isEmpty() ? -1 : box->findText(item, Qt::MatchExactly | Qt::MatchCaseSensitive));
  }
  // Without an edit part the shown text is the chosen item's: it changes with
  // every other choice (the items differ, none is empty).
  void watch(QWidget* control, QObject* receiver, std::function<void()> changed) const override {
    QObject::connect(static_cast<TComboBoxEx*>(control), &QComboBox::currentTextChanged, receiver,
                     std::move(changed));
  }
};

// Values leave and enter a memo through TMemo's own text: every character a
// value holds stays as it is (unlike the text document's plain text).
class MemoControl final : public FieldControlAdapter {
 public:
  QWidget* make(const FieldDef& def, QWidget* sheet) const override {
    auto* memo = new TMemo(sheet);
    memo->setFrameShape(QFrame::NoFrame);
    // The memo counts a line break as one character, while the record holds it as CR LF. "ab", a
    // break and "cd" use 5 of the limit but are stored as 6 characters.
    memo->setMaxLength(def.input_limit);
    // Tab moves on to the next field, as in the other controls, instead of putting a tab character
    // into the text.
    memo->setTabChangesFocus(true);
    return memo;
  }
  void read(const QWidget* control, const FieldDef& def, ApplicationRecord& record) const override {
    // The reverse of the conversion in write(): the record's "a\r\nb" is "a\nb" in the memo and
    // gets its CR back here. The two have to stay a pair, or an untouched text would differ from
    // the stored one.
    record.setText(def.id, ondrevel::toCrLf(static_cast<const TMemo*>(control)->text()));
  }
  void write(QWidget* control, const FieldDef& def, const ApplicationRecord& record) const override {
    static_cast<TMemo*>(control)->setText(ondrevel::fromCrLf(record.text(def.id)));
  }
  void watch(QWidget* control, QObject* receiver, std::function<void()> changed) const override {
    // QPlainTextEdit may send this signal for a change of formatting as well, so `changed` must
    // not take it as proof that the text differs.
    QObject::connect(static_cast<TMemo*>(control), &QPlainTextEdit::textChanged, receiver, std::move(changed));
  }
};

// Dates only, shown in the user's long date format.
class DatePickerControl final : public FieldControlAdapter {
 public:
  QWidget* make(const FieldDef&, QWidget* sheet) const override {
    auto* picker = new TDatePicker(sheet);
    // The format is taken once, when the picker is made. It affects the display only: read() and
    // write() pass a date, not its text.
    picker->setDisplayFormat(ondrevel::longDateFormat());
    picker->setFrame(false);
    return picker;
  }
  void read(const QWidget* control, const FieldDef& def, ApplicationRecord& record) const override {
    record.setDate(def.id, static_cast<const TDatePicker*>(control)->date());
  }
  void write(QWidget* control, const FieldDef& def, const ApplicationRecord& record) const override {
    // A date edit has no empty state. After an invalid date is skipped here, read() returns the
    // date the picker already had, so a record without a date does not come back without one.
    if (record.date(def.id).isValid()) static_cast<TDatePicker*>(control)->setDate(record.date(def.id));
  }
  void watch(QWidget* control, QObject* receiver, std::function<void()> changed) const override {
    QObject::connect(static_cast<TDatePicker*>(control), &QDateEdit::dateChanged, receiver, std::move(changed));
  }
};

// One shared, constant object per kind serves all fields of that kind; controlAdapter() returns
// references to these, which callers must not delete.
const LineEditControl kLineEdit;
const ComboBoxControl kComboBox;
const ChoiceListControl kChoiceList;
const MemoControl kMemo;
const DatePickerControl kDatePicker;

}  // namespace

const FieldControlAdapter& controlAdapter(ControlKind kind) {
  // There is no default case, so a compiler that checks switches over enums can point out a kind
  // added without an adapter. The return below covers a value outside the enumerators.
  switch (kind) {
    case ControlKind::LineEdit: return kLineEdit;
    case ControlKind::ComboBox: return kComboBox;
    case ControlKind::ChoiceList: return kChoiceList;
    case ControlKind::Memo: return kMemo;
    case ControlKind::DatePicker: return kDatePicker;
  }
  return kLineEdit;
}
