#pragma once
#include <QString>
#include <QStringList>
#include <array>

namespace ondrevel {

// The fifty fields of one application, in catalogue order. This order is also the
// order of the exchange file's elements and of the print template's bookmarks.
enum class FieldId : int {
  SerialNumber, EntName, RegisterDate, EntrustEntName, EntrustProvince, EntrustAddress,
  EntrustZip, EntrustType, EntrustFR, EntrustFRZY, EntrustZLFZR, EntrustZLFZRZY, EntrustLXR,
  EntrustLXRDH, EntrustLXRFax, EntrustLXRSJ, DrugName, DrugWH, DrugJX, DrugGG, EntrustXKZH,
  EntrustXKZFW, AcceptEntName, AcceptProvince, AcceptAddress, AcceptZip, AcceptFR, AcceptFRZY,
  AcceptZLFZR, AcceptZLFZRZY, AcceptSCFZR, AcceptSCFZRZY, AcceptLXR, AcceptLXRDH, AcceptLXRFax,
  AcceptLXRSJ, AcceptXKZH, AcceptGMPH, AcceptXKZFW, AcceptGMPFW, Memo, EntName1, DrugName1,
  DrugWH1, DrugJX1, EntName2, Idea1, IdeaDate1, Idea2, IdeaDate2,
};
inline constexpr int kFieldCount = 50;
constexpr int indexOf(FieldId id) { return static_cast<int>(id); }

// How a field's value behaves wherever it travels.
enum class FieldKind {
  LineText,  // trimmed whenever it is taken from the window
  LongText,  // never trimmed; line breaks are part of the value
  Choice,    // the text of the chosen item of a fixed list
  Date,      // a calendar date without time of day
};

enum class ControlKind { LineEdit, ComboBox, ChoiceList, Memo, DatePicker };
enum class FormPage { Cover, Application, Review };

struct FieldDef {
  FieldId id;
  const char* name;            // field, exchange element and print bookmark name
  const char* control;         // objectName of the main window's control
  FieldKind kind;
  ControlKind control_kind;
  int input_limit;             // maximum input length; 0 when the control has none
  const char* column;          // column of the Register table
  FormPage page;
  const char* caption;         // caption on the form (UTF-8)
  const char* accessible_name; // unique name for screen readers and automation (UTF-8)
  const char* lookup_list;     // list kind that fills a combo box, or nullptr
  int follows;                 // index of the field it follows while typing, -1 when none

  QString nameText() const { return QString::fromLatin1(name); }
  QString controlName() const { return QString::fromLatin1(control); }
  QString columnName() const { return QString::fromLatin1(column); }
  QString captionText() const { return QString::fromUtf8(caption); }
  QString accessibleName() const { return QString::fromUtf8(accessible_name); }
  bool isSingleLine() const { return kind == FieldKind::LineText || kind == FieldKind::Choice; }
};

const std::array<FieldDef, kFieldCount>& fieldCatalogue();
inline const FieldDef& fieldDef(FieldId id) { return fieldCatalogue()[indexOf(id)]; }
// The field with the given name (exact case), or nullptr.
const FieldDef* findField(const QString& name);

// How the field is named to a person outside the form: its caption without the
// layout blanks ("电  话") and the closing colon; a caption that several fields share
// on the form ("所学专业", "邮编", "委托方企业名称" ...) would not tell them apart, so
// those fields go by their accessible names ("委托方邮编").
const QString& fieldLabel(FieldId id);

// The print template takes the bookmark "EntName" from the review page's
// entrusting-enterprise field; every other bookmark from its own field.
FieldId printSource(FieldId bookmark);

// The two items of the application-kind list.
inline const QString kEntrustTypeContract = QStringLiteral("药品委托生产");
inline const QString kEntrustTypeExtension = QStringLiteral("药品委托生产延期");

// The item of a drop-down list that a stored or imported text selects: the first
// equal to the text with its leading and trailing codes 0..32 removed, letter case
// ignored; empty text when it selects none. What the window's list then shows, and
// so what every later Save, Export and Print takes from it.
QString chosenItem(const QString& text, const QStringList& items);
// The same for the application-kind list and its two items.
QString entrustTypeItem(const QString& text);

}  // namespace ondrevel
