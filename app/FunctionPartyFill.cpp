#include "app/FunctionPartyFill.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QKeyEvent>
#include <QStringListModel>

#include "app/FieldControls.h"
#include "app/FormViews.h"
#include "controls/Digiedit.h"
#include "platform/Dialogs.h"
#include "platform/ErrorBox.h"
#include "platform/Gb.h"

using ondrevel::ApplicationRecord;
using ondrevel::FieldDef;
using ondrevel::FieldId;
using ondrevel::Party;
using ondrevel::PartyApplication;

namespace {

QString partyWord(Party party) { return party == Party::Entrusting ? QStringLiteral("委托方") : QStringLiteral("受托方"); }

// The fields of the party that hold its name: the entrusting enterprise is also
// the applicant named on the cover.
QList<FieldId> nameFieldsOf(Party party) {
  if (party == Party::Entrusting) return {FieldId::EntName, FieldId::EntrustEntName};
  return {FieldId::AcceptEntName};
}

QString withoutLeadingBlanks(const QString& text) {
  qsizetype start = 0;
  while (start < text.size() && text[start].unicode() <= 32) ++start;
  return text.mid(start);
}

}  // namespace

FunctionPartyFill::FunctionPartyFill(PartyFillView& view) : QObject(view.formWindow()), m_view(view) {
  setObjectName(QStringLiteral("partyFill"));
  const struct {
    FieldId field;
    Party party;
  } names[] = {{FieldId::EntName, Party::Entrusting},
               {FieldId::EntrustEntName, Party::Entrusting},
               {FieldId::AcceptEntName, Party::Entrusted}};
  for (const auto& n : names) {
    TDigiEdit* edit = nameEdit(n.field);
    NameField field{n.field, n.party};
    field.names = new QStringListModel(this);
    field.completer = new QCompleter(field.names, this);
    field.completer->setObjectName(QStringLiteral("partyNames") + ondrevel::fieldDef(n.field).nameText());
    // Driven from here, not by the field: the list holds what the look-up found.
    field.completer->setWidget(edit);
    field.completer->setCompletionMode(QCompleter::PopupCompletion);
    field.completer->setCaseSensitivity(Qt::CaseInsensitive);
    field.completer->setMaxVisibleItems(8);
    field.completer->popup()->setFont(edit->font());
    field.completer->popup()->setObjectName(QStringLiteral("partyNamesList"));
    field.completer->popup()->setAccessibleName(ondrevel::fieldDef(n.field).accessibleName() + QStringLiteral("候选"));
    // After the list's own filter, so it comes first: Enter chooses here (the
    // field would take it to move on).
    field.completer->popup()->installEventFilter(this);
    m_nameFields << field;
    const int at = int(m_nameFields.size()) - 1;
    connect(edit, &QLineEdit::textEdited, this, [this, at](const QString& typed) {
      ondrevel::guarded([&] { offerNames(m_nameFields[at], typed); });
    });
    // Once the key that chose has been handled (Enter also moves on to the next field).
    connect(
        field.completer, qOverload<const QString&>(&QCompleter::activated), this,
        [this, id = n.field](const QString& name) { ondrevel::guarded([&] { choose(id, name); }); },
        Qt::QueuedConnection);
  }
  watchFields();
}

FunctionPartyFill::~FunctionPartyFill() = default;

QCompleter* FunctionPartyFill::completer(FieldId nameField) const {
  for (const NameField& field : m_nameFields)
    if (field.field == nameField) return field.completer;
  return nullptr;
}

// The fields that hold a party's name are single-line edits.
TDigiEdit* FunctionPartyFill::nameEdit(FieldId field) { return qobject_cast<TDigiEdit*>(m_view.fieldControl(field)); }

ondrevel::PartyLookup* FunctionPartyFill::lookup() {
  ondrevel::Database* database = m_view.database();
  if (!database) return nullptr;
  if (!m_lookup || m_lookupDatabase != database) {
    m_lookup.reset();
    m_lookup = std::make_unique<ondrevel::PartyLookup>(*database);
    m_lookupDatabase = database;
  }
  return m_lookup.get();
}

// The names of the party that begin with what is typed, under the field. The list
// is a help, not a step of the work: a store that cannot answer offers nothing.
void FunctionPartyFill::offerNames(NameField& field, const QString& typed) {
  const QString start = withoutLeadingBlanks(typed);
  QStringList found;
  if (!start.isEmpty()) {
    try {
      if (ondrevel::PartyLookup* names = lookup()) found = names->names(field.party, start, kOfferedNames);
    } catch (const std::exception&) {
      found.clear();
    }
  }
  field.names->setStringList(found);
  if (found.isEmpty()) {
    field.completer->popup()->hide();
    return;
  }
  field.completer->setCompletionPrefix(start);
  field.completer->complete();
}

void FunctionPartyFill::choose(FieldId field, const QString& name) {
  Party party = Party::Entrusting;
  for (const NameField& f : m_nameFields)
    if (f.field == field) party = f.party;
  nameEdit(field)->setText(name);
  fill(party, field, name);
}

QString FunctionPartyFill::question(Party party, const QString& name, const PartyApplication& from, int fields) {
  const QString when = from.savedAt.isValid() ? from.savedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral("保存")
                                              : QStringLiteral("保存时间不详");
  return QStringLiteral("是否用[%1]最近一次的申报资料（唯一编号%2，%3）填写%4的其余%5项？"
                        "已填写的项目不变；填写后按Ctrl+Z可撤销。")
      .arg(name)
      .arg(from.serialNo)
      .arg(when, partyWord(party))
      .arg(fields);
}

void FunctionPartyFill::fill(Party party, FieldId chosenIn, const QString& name) {
  ondrevel::PartyLookup* store = lookup();
  if (!store) return;
  const std::optional<PartyApplication> from = store->latest(party, name);
  if (!from) return;
  // Only what is empty in the window and given in the saved application.
  const ApplicationRecord now = m_view.readRecord();
  ApplicationRecord values;
  QList<FieldId> fields;
  for (const FieldId id : nameFieldsOf(party)) {
    if (id == chosenIn || !ondrevel::trimControlAndBlanks(now.text(id)).isEmpty()) continue;
    values.setText(id, name);
    fields << id;
  }
  for (const FieldId id : ondrevel::partyDetailFields(party)) {
    const QString saved = from->record.text(id);
    if (ondrevel::trimControlAndBlanks(saved).isEmpty() || !ondrevel::trimControlAndBlanks(now.text(id)).isEmpty())
      continue;
    values.setText(id, saved);
    fields << id;
  }
  if (fields.isEmpty()) return;
  const ondrevel::MessageAnswer answer =
      ondrevel::showMessage(m_view.formWindow(), question(party, name, *from, int(fields.size())), kPartyFillTitle,
                            ondrevel::MessageIcon::Question, ondrevel::MessageButtons::YesNo);
  // The keyboard goes on in the name, where the user chose it, whether or not the
  // window manager hands the window back its activation after the question.
  if (QWidget* window = m_view.formWindow(); window->isVisible()) window->activateWindow();
  if (answer != ondrevel::MessageAnswer::Yes) return;
  m_writing = true;
  m_view.writeFields(values, fields);
  m_writing = false;
  // What the controls hold now is what an undo compares with (a memo's breaks as
  // the window reads them).
  const ApplicationRecord written = m_view.readRecord();
  m_filled.clear();
  for (const FieldId id : fields) m_filled.append({id, written.text(id)});
  qApp->installEventFilter(this);
}

bool FunctionPartyFill::undo() {
  if (m_filled.isEmpty()) return false;
  const ApplicationRecord now = m_view.readRecord();
  ApplicationRecord empty;
  QList<FieldId> fields;
  for (const auto& [id, value] : m_filled) {
    if (now.text(id) != value) continue;  // changed since: the user's now
    empty.setText(id, QString());
    fields << id;
  }
  m_filled.clear();
  qApp->removeEventFilter(this);
  m_writing = true;
  m_view.writeFields(empty, fields);
  m_writing = false;
  return true;
}

// Ctrl+Z in the window takes the fill out, before any field's own undo, while the
// fill is the last thing that changed the application.
bool FunctionPartyFill::eventFilter(QObject* watched, QEvent* event) {
  for (const NameField& field : m_nameFields)
    if (watched == field.completer->popup()) return listKey(field, event);
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != m_view.formWindow() || m_filled.isEmpty()) return false;
  if (!static_cast<QKeyEvent*>(event)->matches(QKeySequence::Undo)) return false;
  if (event->type() == QEvent::ShortcutOverride) {
    event->accept();
    return true;
  }
  ondrevel::guarded([this] { undo(); });
  return true;
}

// Keys on the list of names. Enter or Tab on a name chooses it (Tab then goes on
// to the next field); Enter with no name marked closes the list and goes on as
// Enter does in every field. The rest is the list's and the field's, as ever.
bool FunctionPartyFill::listKey(const NameField& field, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  const bool tab = key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier;
  if (!enter && !tab) return false;
  QAbstractItemView* list = field.completer->popup();
  const QModelIndex current = list->currentIndex();
  if (!current.isValid()) {
    list->hide();
    return false;  // on to the field, which moves on
  }
  const QString name = current.data(Qt::DisplayRole).toString();
  list->hide();
  TDigiEdit* edit = nameEdit(field.field);
  if (tab) QMetaObject::invokeMethod(edit, "focusNextPrevChild", Qt::QueuedConnection, Q_ARG(bool, true));
  const FieldId id = field.field;
  QMetaObject::invokeMethod(
      this, [this, id, name] { ondrevel::guarded([&] { choose(id, name); }); }, Qt::QueuedConnection);
  return true;
}

void FunctionPartyFill::watchFields() {
  for (const FieldDef& def : ondrevel::fieldCatalogue())
    controlAdapter(def.control_kind).watch(m_view.fieldControl(def.id), this, [this] { somethingChanged(); });
}

// Anything else that changes the application (typing, a Clear, a Load, an Import)
// makes the fill part of it: Ctrl+Z is each field's own again.
void FunctionPartyFill::somethingChanged() {
  if (m_writing || m_filled.isEmpty()) return;
  m_filled.clear();
  qApp->removeEventFilter(this);
}
