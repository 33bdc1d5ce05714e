/*
 * Checks the window's content against the rules and shows the open points on their fields. A
 * field's change signal starts a check, which reads a record from the window, keeps the resulting
 * points and updates only the fields whose text differs from what they show. Two pieces of state
 * steer this: a count of running program writes, which holds back the checks that change signals
 * would start, and a flag for marking empty required fields. The window's fields must exist before
 * construction, which connects them and saves their tooltips.
 */
#include "app/FunctionRuleCheck.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDateEdit>
#include <QFrame>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QToolTip>

#include "app/FunctionResizeTools.h"
#include "app/Main.h"
#include "app/RuleWidgets.h"
#include "controls/Comboboxex.h"
#include "controls/Digiedit.h"
#include "platform/Clock.h"
#include "platform/ErrorBox.h"

using ondrevel::ControlKind;
using ondrevel::FieldDef;
using ondrevel::FieldId;
using ondrevel::RuleKind;
using ondrevel::RulePoint;

FunctionRuleCheck::ProgramWrite::ProgramWrite(FunctionRuleCheck* check) : m_check(check) {
  if (m_check) ++m_check->m_programWrites;
}

// Writes may nest: with two alive the count goes 2, 1, 0 and only the last one checks. The guard
// is needed because an exception leaving a destructor would end the program.
FunctionRuleCheck::ProgramWrite::~ProgramWrite() {
  if (!m_check) return;
  if (--m_check->m_programWrites > 0) return;
  m_check->m_showRequired = true;
  ondrevel::guarded([this] { m_check->recheck(); });
}

FunctionRuleCheck::FunctionRuleCheck(TfrmMain& window) : QObject(&window), m_window(window) {
  setObjectName(QStringLiteral("ruleCheck"));
  placeStatusLine();
  watchFields();
  auto* key = new QShortcut(QKeySequence(Qt::Key_F8), &window);
  key->setObjectName(QStringLiteral("ruleCheckKey"));
  connect(key, &QShortcut::activated, this, [this] { ondrevel::guarded([this] { goToOpenField(); }); });
  recheck();
}

FunctionRuleCheck::~FunctionRuleCheck() = default;

// Between the left and the right button group, in the room the panel keeps
// between them.
void FunctionRuleCheck::placeStatusLine() {
  QFrame* panel = m_window.pnlButtons;
  m_status = new TRuleStatus(panel);
  connect(m_status, &TRuleStatus::clicked, this, [this] { ondrevel::guarded([this] { goToOpenField(); }); });
  auto* row = qobject_cast<QBoxLayout*>(panel->layout());
  const int right = row ? row->indexOf(m_window.btnSearch) : -1;
  if (right < 0) {
    if (row) row->addWidget(m_status, 1);
    return;
  }
  int at = right;
  // The status line takes the place of the spacer before the search button. With the button at 3
  // and the spacer at 2, removing the spacer moves the button to 2; inserting there puts it back
  // at 3. takeAt() hands over ownership, hence the delete.
  if (at > 0 && row->itemAt(at - 1)->spacerItem()) {
    delete row->takeAt(at - 1);
    --at;
  }
  row->insertWidget(at, m_status, 1);
}

void FunctionRuleCheck::watchFields() {
  for (const FieldDef& def : ondrevel::fieldCatalogue()) {
    QWidget* control = m_window.fieldControl(def.id);
    // Saved before the first check, because show() overwrites the tooltip and later needs this one
    // back.
    m_ownTips[indexOf(def.id)] = control->toolTip();
    switch (def.control_kind) {
      case ControlKind::LineEdit:
        connect(m_window.edit(def.id), &QLineEdit::textChanged, this, &FunctionRuleCheck::fieldChanged);
        break;
      case ControlKind::ComboBox:
      case ControlKind::ChoiceList: {
        TComboBoxEx* box = m_window.combo(def.id);
        connect(box, &QComboBox::currentTextChanged, this, &FunctionRuleCheck::fieldChanged);
        connect(box, &QComboBox::currentIndexChanged, this, &FunctionRuleCheck::fieldChanged);
        // The lookup lists are the boxes' items: read again once they change.
        const auto stale = [this] { m_listsStale = true; };
        // Only a flag is set, so filling a box row by row does not reread the lists each time. The
        // connections belong to the model the box has now; a box given another model would need
        // them made again.
        connect(box->model(), &QAbstractItemModel::rowsInserted, this, stale);
        connect(box->model(), &QAbstractItemModel::rowsRemoved, this, stale);
        connect(box->model(), &QAbstractItemModel::modelReset, this, stale);
        connect(box->model(), &QAbstractItemModel::dataChanged, this, stale);
        break;
      }
      case ControlKind::Memo:
        connect(m_window.memoField(def.id), &QPlainTextEdit::textChanged, this, &FunctionRuleCheck::fieldChanged);
        break;
      case ControlKind::DatePicker:
        connect(m_window.datePicker(def.id), &QDateEdit::dateChanged, this, &FunctionRuleCheck::fieldChanged);
        break;
    }
  }
}

// A change outside a program write is the user's: from then on the empty required
// fields are marked too.
void FunctionRuleCheck::fieldChanged() {
  if (m_programWrites > 0) return;
  m_showRequired = true;
  ondrevel::guarded([this] { recheck(); });
}

// Has to follow the clearing write, not precede it: the end of a ProgramWrite turns the required
// marks on, and this turns them off again.
void FunctionRuleCheck::formCleared() {
  m_showRequired = false;
  recheck();
}

const ondrevel::RuleContext& FunctionRuleCheck::context() {
  if (m_listsStale) {
    m_listsStale = false;
    for (const FieldDef& def : ondrevel::fieldCatalogue()) {
      if (!def.lookup_list) continue;
      const TComboBoxEx* box = m_window.combo(def.id);
      QSet<QString>& entries = m_lists[indexOf(def.id)];
      entries.clear();
      for (int i = 0; i < box->count(); ++i) entries.insert(box->itemText(i));
      // The context points into m_lists, whose elements stay in place as long as this object
      // lives, so the pointers remain valid between refills.
      m_context.lists[indexOf(def.id)] = &entries;
    }
  }
  // Set at every check, so a window left open past midnight is checked against the new day.
  m_context.today = ondrevel::today();
  return m_context;
}

void FunctionRuleCheck::recheck() {
  if (m_checking) return;  // showing a point changes no field, but be sure
  m_checking = true;
  m_points = ondrevel::checkApplication(m_window.readRecord(), context());
  std::array<QString, ondrevel::kFieldCount> texts;
  for (const RulePoint& point : m_points) {
    // A point withheld here stays in m_points, so the number given to the status line still
    // includes it.
    if (!m_showRequired && ondrevel::ruleDef(point.rule).kind == RuleKind::Required) continue;
    QString& text = texts[indexOf(point.field)];
    if (!text.isEmpty()) text += u'\n';
    text += point.text;
  }
  // Fields without points have an empty text here, so one whose last point has gone differs from
  // m_shown and is reset.
  for (int i = 0; i < ondrevel::kFieldCount; ++i)
    if (texts[i] != m_shown[i]) show(static_cast<FieldId>(i), texts[i]);
  m_status->showCount(int(m_points.size()), m_showRequired);
  m_checking = false;
}

void FunctionRuleCheck::show(FieldId id, const QString& text) {
  const int i = indexOf(id);
  m_shown[i] = text;
  QWidget* control = m_window.fieldControl(id);
  if (!text.isEmpty() && !m_markers[i]) m_markers[i] = new TRuleMarker(control);
  if (m_markers[i]) m_markers[i]->setVisible(!text.isEmpty());
  control->setToolTip(text.isEmpty() ? m_ownTips[i] : text);
  // What a screen reader says about the field beside its name.
  control->setAccessibleDescription(text);
}

// The result indexes both the tabs and ScrollBox. Index 1, the instructions page, is never
// returned.
int FunctionRuleCheck::pageOf(FieldId id) const {
  switch (ondrevel::fieldDef(id).page) {
    case ondrevel::FormPage::Cover: return 0;
    case ondrevel::FormPage::Application: return 2;
    case ondrevel::FormPage::Review: return 3;
  }
  return 0;
}

// The field whose control holds the keyboard focus, or -1.
int FunctionRuleCheck::focusedField() const {
  const QWidget* focus = QApplication::focusWidget();
  if (!focus) return -1;
  for (int i = 0; i < ondrevel::kFieldCount; ++i) {
    const QWidget* control = m_window.fieldControl(static_cast<FieldId>(i));
    // The focus may sit in an inner widget, such as the line edit of an editable combo box.
    if (focus == control || control->isAncestorOf(focus)) return i;
  }
  return -1;
}

// With points on fields 2, 5 and 9 in that order, focus on 5 leads to 9. From 9 no later field is
// found, so the target stays the first point, 2, as it does when the focus is on a field without
// points.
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
  const int page = pageOf(target);
  QWidget* control = m_window.fieldControl(target);
  // The page comes first: a control on a hidden tab is not visible and could not take the focus or
  // show its tooltip yet.
  m_window.sptabRegister->setCurrentIndex(page);
  m_window.ScrollBox[page]->ensureWidgetVisible(control, 20, 40);
  control->setFocus(Qt::OtherFocusReason);
  if (control->isVisible())
    QToolTip::showText(control->mapToGlobal(QPoint(0, control->height())), m_shown[indexOf(target)], control);
}
