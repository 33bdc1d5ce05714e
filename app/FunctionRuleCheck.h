#pragma once
#include <QList>
#include <QObject>
#include <memory>

#include "record/FieldRules.h"

class RuleCheckView;
class TRuleStatus;

// The main window's check of its application against the rules table, as the user
// types: a marker and a tooltip on every field with an open point, and the count
// line between the two button groups, whose click (or F8) goes to the open fields.
//
// A cleared window does not show its empty required fields until the user types
// into it (or asks for the open points): a new form should not greet the user in
// red. An application the program puts in whole (Load, Import) shows everything.
// The check only points things out; nothing here stops Save, Export or Print.
class FunctionRuleCheck : public QObject {
  Q_OBJECT
 public:
  explicit FunctionRuleCheck(RuleCheckView& view);
  ~FunctionRuleCheck() override;

  // While one of these lives the program writes a whole application into the
  // window: its changes are not the user's typing, and the check runs once, at the
  // end, showing every point.
  class ProgramWrite {
   public:
    explicit ProgramWrite(FunctionRuleCheck* check);
    ~ProgramWrite();
    ProgramWrite(const ProgramWrite&) = delete;
    ProgramWrite& operator=(const ProgramWrite&) = delete;

   private:
    FunctionRuleCheck* m_check;
  };

  // The window was cleared: empty required fields stay unmarked until the user types.
  void formCleared();

  // Checks the window's content and shows the outcome.
  void recheck();

  // Goes to the first open field, switching pages; from an open field that has
  // the focus, to the next one, so that pressing F8 again walks through them.
  // Shows every point from then on.
  void goToOpenField();

  const QList<ondrevel::RulePoint>& points() const { return m_points; }
  // Whether empty required fields are marked (the user has typed, or the
  // application came in whole).
  bool showsRequired() const { return m_showRequired; }
  TRuleStatus* statusLine() const { return m_status; }

 private:
  struct Marks;

  void watchFields();
  void placeStatusLine();
  void fieldChanged();
  const ondrevel::RuleContext& context();
  void show(ondrevel::FieldId id, const QString& text);
  int focusedField();

  RuleCheckView& m_view;
  TRuleStatus* m_status = nullptr;
  QList<ondrevel::RulePoint> m_points;
  // What each field shows, and the lookup lists the check compares with.
  std::unique_ptr<Marks> m_marks;
  int m_programWrites = 0;
  bool m_showRequired = false;
  bool m_checking = false;
};
