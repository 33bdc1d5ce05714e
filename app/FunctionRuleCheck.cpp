/*
 * Checks the form against the rules after changes and shows the outcome at the fields. A field's
 * change leads through fieldChanged to recheck, which reads the whole record, gets the open points
 * from checkApplication and hands each field whose text differs to show. m_showRequired decides
 * whether Required points appear at the fields, and m_programWrites silences fieldChanged while a
 * ProgramWrite lives. The end of the outermost ProgramWrite switches the required points on, so
 * formCleared, which switches them off, has to come after the write that emptied the fields.
 */
#include "app/FunctionRuleCheck.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QSet>
#include <QShortcut>
#include <QString>
#include <QToolTip>
#include <array>

#include "app/FieldControls.h"
#include "app/FormViews.h"
#include "app/RuleWidgets.h"
#include "platform/Clock.h"
#include "platform/ErrorBox.h"

using ondrevel::FieldDef;
using ondrevel::FieldId;
using ondrevel::RuleKind;
using ondrevel::RulePoint;

// Each array has one slot per field, at indexOf(id). recheck compares its new texts with `shown`,
// so that slot must change together with the widgets, as show does it.
struct FunctionRuleCheck::Marks {
  std::array<QString, ondrevel::kFieldCount> shown;  // the text shown on each field
  std::array<TRuleMarker*, ondrevel::kFieldCount> markers{};
  std::array<QString, ondrevel::kFieldCount> ownTips;  // the fields' tooltips without points
  // The lookup lists as the combo boxes hold them, made again when a box's items change.
  std::array<QSet<QString>, ondrevel::kFieldCount> lists;
  // Holds pointers into `lists`, so both must stay in place together.
  ondrevel::RuleContext context;
  bool listsStale = true;
};

FunctionRuleCheck::ProgramWrite::ProgramWrite(FunctionRuleCheck* check) : m_check(check) {
  if (m_check) ++m_check->m_programWrites;
}

FunctionRuleCheck::ProgramWrite::~ProgramWrite() {
  if (!m_check) return;
  // Writes may nest: with two alive the count goes 2, 1, 0, and only the last to end runs the
  // check.
  if (--m_check->m_programWrites > 0) return;
  m_check->m_showRequired = true;
  ondrevel::guarded([this] { m_check->recheck(); });
}

// The order matters: the first recheck needs m_status from placeStatusLine, and watchFields must
// keep the fields' own tooltips before a point's text replaces them.
FunctionRuleCheck::FunctionRuleCheck(RuleCheckView& view)
    : QObject(view.formWindow()), m_view(view), m_marks(std::make_unique<Marks>()) {
  setObjectName(QStringLiteral("ruleCheck"));
  placeStatusLine();
  watchFields();
  auto* key = new QShortcut(QKeySequence(Qt::Key_F8), view.formWindow());
  key->setObjectName(QStringLiteral("ruleCheckKey"));
  connect(key, &QShortcut::activated, this, [this] { ondrevel::guarded([this] { goToOpenField(); }); });
  recheck();
}

// Defined here, where Marks is complete, because the unique_ptr has to delete it.
FunctionRuleCheck::~FunctionRuleCheck() = default;

// Between the left and the right button group, in the room the window keeps
// between them.
void FunctionRuleCheck::placeStatusLine() {
  // The callback has to run before placeCountLine returns: the connect below already uses
  // m_status.
  m_view.placeCountLine([this](QWidget* parent) {
    m_status = new TRuleStatus(parent);
    return m_status;
  });
  connect(m_status, &TRuleStatus::clicked, this, [this] { ondrevel::guarded([this] { goToOpenField(); }); });
}

void FunctionRuleCheck::watchFields() {
  for (const FieldDef& def : ondrevel::fieldCatalogue()) {
    QWidget* control = m_view.fieldControl(def.id);
    m_marks->ownTips[indexOf(def.id)] = control->toolTip();
    controlAdapter(def.control_kind).watch(control, this, [this] { fieldChanged(); });
    if (!def.lookup_list) continue;
    // The lookup lists are the boxes' items: read again once they change.
    const QAbstractItemModel* items = static_cast<QComboBox*>(control)->model();
    // Only sets a flag, so a burst of row changes costs one rebuild, at the next check.
    const auto stale = [this] { m_marks->listsStale = true; };
    connect(items, &QAbstractItemModel::rowsInserted, this, stale);
    connect(items, &QAbstractItemModel::rowsRemoved, this, stale);
    connect(items, &QAbstractItemModel::modelReset, this, stale);
    connect(items, &QAbstractItemModel::dataChanged, this, stale);
  }
}

// A change outside a program write is the user's: from then on the empty required
// fields are marked too.
void FunctionRuleCheck::fieldChanged() {
  if (m_programWrites > 0) return;
  m_showRequired = true;
  ondrevel::guarded([this] { recheck(); });
}

void FunctionRuleCheck::formCleared() {
  m_showRequired = false;
  recheck();
}

const ondrevel::RuleContext& FunctionRuleCheck::context() {
  Marks& marks = *m_marks;
  if (marks.listsStale) {
    marks.listsStale = false;
    for (const FieldDef& def : ondrevel::fieldCatalogue()) {
      if (!def.lookup_list) continue;
      const auto* box = static_cast<const QComboBox*>(m_view.fieldControl(def.id));
      QSet<QString>& entries = marks.lists[indexOf(def.id)];
      entries.clear();
      for (int i = 0; i < box->count(); ++i) entries.insert(box->itemText(i));
      marks.context.lists[indexOf(def.id)] = &entries;
    }
  }
  // Taken anew for each check, so a window left open past midnight is checked with the new date.
  marks.context.today = ondrevel::today();
  return marks.context;
}

void FunctionRuleCheck::recheck() {
  if (m_checking) return;  // showing a point changes no field, but be sure
  m_checking = true;
  // m_points also keeps the Required points not yet shown; the status line gets the full count
  // together with the flag.
  m_points = ondrevel::checkApplication(m_view.readRecord(), context());
  std::array<QString, ondrevel::kFieldCount> texts;
  for (const RulePoint& point : m_points) {
    if (!m_showRequired && ondrevel::ruleDef(point.rule).kind == RuleKind::Required) continue;
    QString& text = texts[indexOf(point.field)];
    if (!text.isEmpty()) text += u'\n';
    text += point.text;
  }
  // Fields whose text is unchanged are left alone. One whose last point has gone differs as well,
  // its new text being empty, and so loses its marker.
  for (int i = 0; i < ondrevel::kFieldCount; ++i)
    if (texts[i] != m_marks->shown[i]) show(static_cast<FieldId>(i), texts[i]);
  m_status->showCount(int(m_points.size()), m_showRequired);
  m_checking = false;
}

void FunctionRuleCheck::show(FieldId id, const QString& text) {
  const int i = indexOf(id);
  Marks& marks = *m_marks;
  marks.shown[i] = text;
  QWidget* control = m_view.fieldControl(id);
  // The marker is made with the field's first point and from then on only hidden or shown.
  if (!text.isEmpty() && !marks.markers[i]) marks.markers[i] = new TRuleMarker(control);
  if (marks.markers[i]) marks.markers[i]->setVisible(!text.isEmpty());
  control->setToolTip(text.isEmpty() ? marks.ownTips[i] : text);
  // What a screen reader says about the field beside its name.
  control->setAccessibleDescription(text);
}

// The field whose control holds the keyboard focus, or -1.
int FunctionRuleCheck::focusedField() {
  const QWidget* focus = QApplication::focusWidget();
  if (!focus) return -1;
  for (int i = 0; i < ondrevel::kFieldCount; ++i) {
    const QWidget* control = m_view.fieldControl(static_cast<FieldId>(i));
    // The focus may sit on a child widget inside the field's control.
    if (focus == control || control->isAncestorOf(focus)) return i;
  }
  return -1;
}

// From a focused open field the target is the first point with a higher field index, otherwise the
// first point of all. With points on fields 2, 5 and 9, focus on 5 leads to 9, focus on 9 wraps
// round to 2, and focus on 4, which has no point, leads to 2.
void FunctionRuleCheck::goToOpenField() {
  m_showRequired = true;
  recheck();
  if (m_points.isEmpty()) return;
  FieldId target = m_points.front().field;
  const int focused = focusedField();
  bool focusedIsOpen = false;
  for (const RulePoint& point : m_points) focusedIsOpen = focusedIsOpen || indexOf(point.field) == focused;
  if (focusedIsOpen) {
    for (const RulePoint& point : m_points) {
      if (indexOf(point.field) > focused) {
        target = point.field;
        break;
      }
    }
  }
  QWidget* control = m_view.fieldControl(target);
  // The page is switched first, since a control on a hidden page cannot take the keyboard focus at
  // once.
  m_view.showFieldPage(target);
  control->setFocus(Qt::OtherFocusReason);
  if (control->isVisible())
    QToolTip::showText(control->mapToGlobal(QPoint(0, control->height())), m_marks->shown[indexOf(target)],
                       control);
}
