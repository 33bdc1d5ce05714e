#pragma once
#include <QList>
#include <functional>

#include "record/ApplicationRecord.h"
#include "record/FieldCatalogue.h"

class QWidget;

namespace ondrevel {
class Database;
}

// What the main window's helpers see of it: each helper declares here the few
// things it needs, and the window answers them. So the helpers know nothing of
// the window's buttons, pages or members, and the window knows only the helpers'
// public faces.

// What the check against the rules sees: the fields' controls and values, the
// page of a field, and the room for its count line.
class RuleCheckView {
 public:
  // The window, which owns the check's shortcut and follows its focus.
  virtual QWidget* formWindow() = 0;
  // The control of a field (every page is built once this is asked).
  virtual QWidget* fieldControl(ondrevel::FieldId id) = 0;
  // The window's content as values.
  virtual ondrevel::ApplicationRecord readRecord() = 0;
  // Brings the page of a field to the front, scrolled so that the field shows.
  virtual void showFieldPage(ondrevel::FieldId id) = 0;
  // Makes the count line with `make`, given the parent it will have, and puts it
  // between the left and the right button groups.
  virtual void placeCountLine(const std::function<QWidget*(QWidget* parent)>& make) = 0;

 protected:
  ~RuleCheckView() = default;
};

// What the parties' fill sees: the fields' controls and values, writing some of
// them as the user's change, and the database the names come from.
class PartyFillView {
 public:
  // The window, which owns the fill's question and gets the keyboard back after it.
  virtual QWidget* formWindow() = 0;
  virtual QWidget* fieldControl(ondrevel::FieldId id) = 0;
  virtual ondrevel::ApplicationRecord readRecord() = 0;
  // Puts only the given fields of `record` into their controls.
  virtual void writeFields(const ondrevel::ApplicationRecord& record, const QList<ondrevel::FieldId>& ids) = 0;
  // The database the window works on; nullptr while there is none.
  virtual ondrevel::Database* database() = 0;

 protected:
  ~PartyFillView() = default;
};
