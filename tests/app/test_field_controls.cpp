// The controls of the main window's fields, one kind at a time, as the window,
// the rule check and the party fill all take them: made, written, read back and
// watched, on real widgets. What they give back is what the companion takes the
// window to hold (asWindowHoldsIt), so a value saved, exported or printed by
// either is the same.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QTest>
#include <QWidget>
#include <array>
#include <memory>
#include <string>

#include "app/FieldControls.h"
#include "record/ApplicationRecord.h"
#include "record/FieldCatalogue.h"

using namespace ondrevel;

namespace {

// Every field's control on one sheet, made by the adapter of its kind.
struct Sheet {
  QWidget widget;
  std::array<QWidget*, kFieldCount> controls{};

  Sheet() {
    for (const FieldDef& def : fieldCatalogue()) {
      controls[indexOf(def.id)] = controlAdapter(def.control_kind).make(def, &widget);
      if (def.lookup_list) static_cast<QComboBox*>(controls[indexOf(def.id)])->addItems({"片剂", "胶囊剂"});
    }
  }
  QWidget* control(FieldId id) const { return controls[indexOf(id)]; }
  void write(const ApplicationRecord& record) {
    for (const FieldDef& def : fieldCatalogue()) controlAdapter(def.control_kind).write(control(def.id), def, record);
  }
  ApplicationRecord read() const {
    ApplicationRecord record;
    for (const FieldDef& def : fieldCatalogue()) controlAdapter(def.control_kind).read(control(def.id), def, record);
    return record;
  }
};

// The fields whose values differ, one per line.
std::string differences(const ApplicationRecord& shown, const ApplicationRecord& expected) {
  QString text;
  for (const FieldDef& def : fieldCatalogue())
    if (shown.text(def.id) != expected.text(def.id) || shown.date(def.id) != expected.date(def.id))
      text += QStringLiteral("\n  %1: [%2 %3] instead of [%4 %5]")
                  .arg(def.nameText(), shown.text(def.id), shown.date(def.id).toString(Qt::ISODate),
                       expected.text(def.id), expected.date(def.id).toString(Qt::ISODate));
  return text.toStdString();
}

QString valueOf(const ApplicationRecord& record, const FieldDef& def) {
  return def.kind == FieldKind::Date ? record.date(def.id).toString(Qt::ISODate) : record.text(def.id);
}

}  // namespace

TEST(FieldControls, EveryKindGivesBackWhatTheCompanionTakesTheWindowToHold) {
  struct Case {
    const char* what;
    QString line;    // every single-line field, typed or picked
    QString longer;  // every memo
    QString choice;  // the application kind
    QDate date;      // the three dates; invalid: the pickers keep theirs
  };
  const Case cases[] = {
      {"blanks kept, every kind of line break", QStringLiteral("  片剂 "), QStringLiteral("一\r\n二\r三\n四\u2028五"),
       QStringLiteral(" 药品委托生产延期 "), QDate(2004, 3, 1)},
      {"a value the box lists, a kind it does not", QStringLiteral("胶囊剂"), QStringLiteral("\r\n"),
       QStringLiteral("委托生产"), QDate(1, 1, 1)},
      {"empty", QString(), QString(), QString(), QDate(9999, 12, 31)},
      {"no dates", QStringLiteral("x"), QStringLiteral("y"), kEntrustTypeContract, QDate()},
  };
  Sheet sheet;
  QDate shownDate = QDate(2000, 1, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ApplicationRecord record;
    for (const FieldDef& def : fieldCatalogue()) {
      if (def.kind == FieldKind::Date) record.setDate(def.id, c.date);
      else if (def.kind == FieldKind::LongText) record.setText(def.id, c.longer);
      else if (def.kind == FieldKind::Choice) record.setText(def.id, c.choice);
      else record.setText(def.id, c.line);
    }
    sheet.write(record);
    ApplicationRecord expected = asWindowHoldsIt(record);
    if (c.date.isValid()) shownDate = c.date;
    for (const FieldDef& def : fieldCatalogue())
      if (def.kind == FieldKind::Date) expected.setDate(def.id, shownDate);
    EXPECT_EQ(differences(sheet.read(), expected), "");
  }
}

// The rule check and the party fill follow the application through watch():
// a change the program makes and one the user makes are both heard, and nothing
// is called once the one who listens is gone.
TEST(FieldControls, EveryKindTellsOfEachChangeToItsValueWhileItsListenerLives) {
  Sheet sheet;
  sheet.widget.resize(800, 600);
  sheet.widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet.widget));
  for (const FieldDef& def : fieldCatalogue()) {
    SCOPED_TRACE(def.name);
    QWidget* control = sheet.control(def.id);
    control->setGeometry(0, 0, 300, 60);
    control->raise();
    auto listener = std::make_unique<QObject>();
    int heard = 0;
    controlAdapter(def.control_kind).watch(control, listener.get(), [&heard] { ++heard; });

    // The program's write of a new value.
    ApplicationRecord record;
    record.setText(def.id, def.kind == FieldKind::Choice ? kEntrustTypeExtension : QStringLiteral("胶囊剂"));
    record.setDate(def.id, QDate(2004, 3, 1));
    controlAdapter(def.control_kind).write(control, def, record);
    EXPECT_GT(heard, 0) << "a write";

    // The user's key.
    heard = 0;
    control->setFocus(Qt::OtherFocusReason);
    QWidget* keys = control->focusProxy() ? control->focusProxy() : control;
    if (def.kind == FieldKind::Date || def.kind == FieldKind::Choice)
      QTest::keyClick(keys, def.kind == FieldKind::Choice ? Qt::Key_Up : Qt::Key_Down);
    else
      QTest::keyClicks(keys, QStringLiteral("1"));
    ApplicationRecord typed;
    controlAdapter(def.control_kind).read(control, def, typed);
    ASSERT_NE(valueOf(typed, def).toStdString(), valueOf(record, def).toStdString()) << "the key changed nothing";
    EXPECT_GT(heard, 0) << "a key";

    heard = 0;
    listener.reset();
    controlAdapter(def.control_kind).write(control, def, ApplicationRecord::empty(QDate(2005, 1, 1)));
    EXPECT_EQ(heard, 0) << "after the listener went";
  }
}
