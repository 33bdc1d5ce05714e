#pragma once
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <memory>

#include "db/PartyLookup.h"

class PartyFillView;
class QCompleter;
class QStringListModel;
class TDigiEdit;

namespace ondrevel {
class Database;
}

// The parties filled in from earlier applications. While the user types the name
// of the entrusting enterprise (on the cover or the application page) or of the
// entrusted one, the field offers the names of that party in the saved
// applications. Choosing one (Enter, Tab or a click in the list) puts it in, and
// asks whether to fill the party's other fields from its most recent saved
// application: one key (Enter) says yes. Only empty fields are filled; what the
// user typed stays. Ctrl+Z takes the filled fields out again, as long as nothing
// has been changed since; so does 清除界面, with everything else.
class FunctionPartyFill : public QObject {
  Q_OBJECT
 public:
  explicit FunctionPartyFill(PartyFillView& view);
  ~FunctionPartyFill() override;

  // Most names the list offers at once.
  static constexpr int kOfferedNames = 12;

  // The list of names under a field (for the window's tests and their road).
  QCompleter* completer(ondrevel::FieldId nameField) const;

  // What choosing `name` in `field` does: puts it in and offers the fill.
  void choose(ondrevel::FieldId field, const QString& name);
  // Takes the last fill out again; false when there is none to take out.
  bool undo();
  bool canUndo() const { return !m_filled.isEmpty(); }

  // The question that offers the fill.
  static QString question(ondrevel::Party party, const QString& name, const ondrevel::PartyApplication& from,
                          int fields);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct NameField {
    ondrevel::FieldId field;
    ondrevel::Party party;
    QCompleter* completer = nullptr;
    QStringListModel* names = nullptr;
  };
  void offerNames(NameField& field, const QString& typed);
  bool listKey(const NameField& field, QEvent* event);
  void fill(ondrevel::Party party, ondrevel::FieldId chosenIn, const QString& name);
  void watchFields();
  void somethingChanged();
  ondrevel::PartyLookup* lookup();
  TDigiEdit* nameEdit(ondrevel::FieldId field);

  PartyFillView& m_view;
  QList<NameField> m_nameFields;
  std::unique_ptr<ondrevel::PartyLookup> m_lookup;
  ondrevel::Database* m_lookupDatabase = nullptr;
  // The fields the last fill wrote, with the values it wrote.
  QList<QPair<ondrevel::FieldId, QString>> m_filled;
  bool m_writing = false;
};

// The question's title, as every question of the program.
inline const QString kPartyFillTitle = QStringLiteral("询问");
