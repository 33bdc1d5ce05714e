#pragma once
#include <functional>

#include "record/ApplicationRecord.h"
#include "record/FieldCatalogue.h"

class QObject;
class QWidget;

// What the main window does with the control of one kind of field: makes it,
// reads the value it shows into an application, writes an application's value
// into it, and hears when that value may have changed. There is one for each
// ControlKind; the window and its helpers take every field's from the catalogue
// (controlAdapter(def.control_kind)), so a kind is handled in one place.
class FieldControlAdapter {
 public:
  virtual ~FieldControlAdapter() = default;

  // A new control for `def` on `sheet`, keeping the field's input limit for what
  // the user types (never for what the program sets). Its name, place and font
  // are the window's to give.
  virtual QWidget* make(const ondrevel::FieldDef& def, QWidget* sheet) const = 0;
  // The value as the window holds it: the text as it stands (a memo's with CR LF),
  // the shown item's text of a choice (empty when none is chosen), the date.
  virtual void read(const QWidget* control, const ondrevel::FieldDef& def,
                    ondrevel::ApplicationRecord& record) const = 0;
  // Puts the value of `def` in `record` into the control: a choice selects the
  // item equal to the trimmed value (letter case ignored) or nothing; a memo
  // takes LF line breaks; an invalid date leaves the picker's date; no input
  // limit is applied.
  virtual void write(QWidget* control, const ondrevel::FieldDef& def,
                     const ondrevel::ApplicationRecord& record) const = 0;
  // Calls `changed` whenever the value read() gives may have changed, by the
  // user or by the program, for as long as `receiver` lives.
  virtual void watch(QWidget* control, QObject* receiver, std::function<void()> changed) const = 0;
};

const FieldControlAdapter& controlAdapter(ondrevel::ControlKind kind);
