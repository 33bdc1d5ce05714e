/*
 * Holds the table that describes the fifty fields and answers the lookups made from it.
 * fieldCatalogue gives out the rows, findField finds one by name, and fieldLabel derives from the
 * captions a label that tells a field from the others. chosenItem and entrustTypeItem turn a text
 * into the list item it selects, and printSource redirects one print bookmark. The table is
 * constant and the labels are built once on first use, so the calls share no changing state and
 * need no order.
 */
#include "record/FieldCatalogue.h"

#include <QHash>
#include <cstring>

#include "platform/Gb.h"

namespace ondrevel {
namespace {

using K = FieldKind;
using C = ControlKind;
using P = FormPage;
// Negative, so that it cannot be taken for a field: 0 would already mean SerialNumber.
constexpr int kNone = -1;
// Lets a row name the field it follows instead of carrying a bare number, so the index stays right
// when FieldId changes. For DrugJX1 it gives 18, the position of DrugJX counted from 0.
constexpr int src(FieldId id) { return indexOf(id); }

// One row per field: the single description that the window, the store, the
// exchange file and the print all read.
const std::array<FieldDef, kFieldCount> kCatalogue = {{
  {FieldId::SerialNumber, "SerialNumber", "edtSerialNumber", K::LineText, C::LineEdit, 40, "SerialNumber", P::Cover, "受理编号：", "受理编号", nullptr, kNone},
  {FieldId::EntName, "EntName", "edtEntName", K::LineText, C::LineEdit, 100, "EnterpriseName", P::Cover, "委托方企业名称：", "封面委托方企业名称", nullptr, kNone},
  {FieldId::RegisterDate, "RegisterDate", "dtpRegisterDate", K::Date, C::DatePicker, 0, "RegisterDate", P::Cover, "受理日期：", "受理日期", nullptr, kNone},
  {FieldId::EntrustEntName, "EntrustEntName", "edtEntrustEntName", K::LineText, C::LineEdit, 100, "EntrustEntName", P::Application, "委托方企业名称", "委托方企业名称", nullptr, kNone},
  {FieldId::EntrustProvince, "EntrustProvince", "edtEntrustProvince", K::LineText, C::ComboBox, 20, "EntrustProvince", P::Application, "省份", "委托方省份", "Province", kNone},
  {FieldId::EntrustAddress, "EntrustAddress", "edtEntrustAddress", K::LineText, C::LineEdit, 350, "EntrustAddress", P::Application, "生产地址", "委托方生产地址", nullptr, kNone},
  {FieldId::EntrustZip, "EntrustZip", "edtEntrustZip", K::LineText, C::LineEdit, 40, "EntrustZip", P::Application, "邮编", "委托方邮编", nullptr, kNone},
  {FieldId::EntrustType, "EntrustType", "cbEntrustType", K::Choice, C::ChoiceList, 0, "EntrustType", P::Application, "申请项目", "申请项目", nullptr, kNone},
  {FieldId::EntrustFR, "EntrustFR", "edtEntrustFR", K::LineText, C::LineEdit, 40, "EntrustFR", P::Application, "法人代表", "委托方法人代表", nullptr, kNone},
  {FieldId::EntrustFRZY, "EntrustFRZY", "edtEntrustFRZY", K::LineText, C::ComboBox, 40, "EntrustFRZY", P::Application, "所学专业", "委托方法人代表所学专业", "Duty", kNone},
  {FieldId::EntrustZLFZR, "EntrustZLFZR", "edtEntrustZLFZR", K::LineText, C::LineEdit, 40, "EntrustZLFZR", P::Application, "质量负责人", "委托方质量负责人", nullptr, kNone},
  {FieldId::EntrustZLFZRZY, "EntrustZLFZRZY", "edtEntrustZLFZRZY", K::LineText, C::ComboBox, 40, "EntrustZLFZRZY", P::Application, "所学专业", "委托方质量负责人所学专业", "Duty", kNone},
  {FieldId::EntrustLXR, "EntrustLXR", "edtEntrustLXR", K::LineText, C::LineEdit, 40, "EntrustLXR", P::Application, "联系人姓名", "委托方联系人姓名", nullptr, kNone},
  {FieldId::EntrustLXRDH, "EntrustLXRDH", "edtEntrustLXRDH", K::LineText, C::LineEdit, 40, "EntrustLXRDH", P::Application, "电  话", "委托方联系人电话", nullptr, kNone},
  {FieldId::EntrustLXRFax, "EntrustLXRFax", "edtEntrustLXRFax", K::LineText, C::LineEdit, 40, "EntrustLXRFax", P::Application, "传  真", "委托方联系人传真", nullptr, kNone},
  {FieldId::EntrustLXRSJ, "EntrustLXRSJ", "edtEntrustLXRSJ", K::LineText, C::LineEdit, 40, "EntrustLXRSJ", P::Application, "手  机", "委托方联系人手机", nullptr, kNone},
  {FieldId::DrugName, "DrugName", "edtDrugName", K::LineText, C::LineEdit, 100, "DrugName", P::Application, "拟委托生产药品名称", "拟委托生产药品名称", nullptr, kNone},
  {FieldId::DrugWH, "DrugWH", "edtDrugWH", K::LineText, C::LineEdit, 100, "DrugWH", P::Application, "药品批准文号", "药品批准文号", nullptr, kNone},
  {FieldId::DrugJX, "DrugJX", "edtDrugJX", K::LineText, C::ComboBox, 100, "DrugJX", P::Application, "剂  型", "剂型", "JiXing", kNone},
  {FieldId::DrugGG, "DrugGG", "edtDrugGG", K::LineText, C::ComboBox, 200, "DrugGG", P::Application, "规  格", "规格", "GuiGe", kNone},
  {FieldId::EntrustXKZH, "EntrustXKZH", "edtEntrustXKZH", K::LineText, C::LineEdit, 40, "EntrustXKZH", P::Application, "药品生产许可证编号", "委托方药品生产许可证编号", nullptr, kNone},
  {FieldId::EntrustXKZFW, "EntrustXKZFW", "mEntrustXKZFW", K::LongText, C::Memo, 5000, "EntrustXKZFW", P::Application, "药品生产许可证生产范围", "委托方药品生产许可证生产范围", nullptr, kNone},
  {FieldId::AcceptEntName, "AcceptEntName", "edtAcceptEntName", K::LineText, C::LineEdit, 100, "AcceptEntName", P::Application, "受托方企业名称", "受托方企业名称", nullptr, kNone},
  {FieldId::AcceptProvince, "AcceptProvince", "edtAcceptProvince", K::LineText, C::ComboBox, 20, "AcceptProvince", P::Application, "省份", "受托方省份", "Province", kNone},
  {FieldId::AcceptAddress, "AcceptAddress", "edtAcceptAddress", K::LineText, C::LineEdit, 350, "AcceptAddress", P::Application, "生产地址", "受托方生产地址", nullptr, kNone},
  {FieldId::AcceptZip, "AcceptZip", "edtAcceptZip", K::LineText, C::LineEdit, 40, "AcceptZip", P::Application, "邮编", "受托方邮编", nullptr, kNone},
  {FieldId::AcceptFR, "AcceptFR", "edtAcceptFR", K::LineText, C::LineEdit, 40, "AcceptFR", P::Application, "法人代表", "受托方法人代表", nullptr, kNone},
  {FieldId::AcceptFRZY, "AcceptFRZY", "edtAcceptFRZY", K::LineText, C::ComboBox, 40, "AcceptFRZY", P::Application, "所学专业", "受托方法人代表所学专业", "Duty", kNone},
  {FieldId::AcceptZLFZR, "AcceptZLFZR", "edtAcceptZLFZR", K::LineText, C::LineEdit, 40, "AcceptZLFZR", P::Application, "质量负责人", "受托方质量负责人", nullptr, kNone},
  {FieldId::AcceptZLFZRZY, "AcceptZLFZRZY", "edtAcceptZLFZRZY", K::LineText, C::ComboBox, 40, "AcceptZLFZRZY", P::Application, "所学专业", "受托方质量负责人所学专业", "Duty", kNone},
  {FieldId::AcceptSCFZR, "AcceptSCFZR", "edtAcceptSCFZR", K::LineText, C::LineEdit, 40, "AcceptSCFZR", P::Application, "生产负责人", "受托方生产负责人", nullptr, kNone},
  {FieldId::AcceptSCFZRZY, "AcceptSCFZRZY", "edtAcceptSCFZRZY", K::LineText, C::ComboBox, 40, "AcceptSCFZRZY", P::Application, "所学专业", "受托方生产负责人所学专业", "Duty", kNone},
  {FieldId::AcceptLXR, "AcceptLXR", "edtAcceptLXR", K::LineText, C::LineEdit, 40, "AcceptLXR", P::Application, "联系人姓名", "受托方联系人姓名", nullptr, kNone},
  {FieldId::AcceptLXRDH, "AcceptLXRDH", "edtAcceptLXRDH", K::LineText, C::LineEdit, 40, "AcceptLXRDH", P::Application, "电  话", "受托方联系人电话", nullptr, kNone},
  {FieldId::AcceptLXRFax, "AcceptLXRFax", "edtAcceptLXRFax", K::LineText, C::LineEdit, 40, "AcceptLXRFax", P::Application, "传  真", "受托方联系人传真", nullptr, kNone},
  {FieldId::AcceptLXRSJ, "AcceptLXRSJ", "edtAcceptLXRSJ", K::LineText, C::LineEdit, 40, "AcceptLXRSJ", P::Application, "手  机", "受托方联系人手机", nullptr, kNone},
  {FieldId::AcceptXKZH, "AcceptXKZH", "edtAcceptXKZH", K::LineText, C::LineEdit, 40, "AcceptXKZH", P::Application, "药品生产许可证编号", "受托方药品生产许可证编号", nullptr, kNone},
  {FieldId::AcceptGMPH, "AcceptGMPH", "edtAcceptGMPH", K::LineText, C::LineEdit, 40, "AcceptGMPH", P::Application, "药品GMP证书编号", "受托方药品GMP证书编号", nullptr, kNone},
  {FieldId::AcceptXKZFW, "AcceptXKZFW", "mAcceptXKZFW", K::LongText, C::Memo, 5000, "AcceptXKZFW", P::Application, "药品生产许可证生产范围", "受托方药品生产许可证生产范围", nullptr, kNone},
  {FieldId::AcceptGMPFW, "AcceptGMPFW", "mAcceptGMPFW", K::LongText, C::Memo, 5000, "AcceptGMPFW", P::Application, "药品GMP证书认证范围", "受托方药品GMP证书认证范围", nullptr, kNone},
  {FieldId::Memo, "Memo", "mMemo", K::LongText, C::Memo, 3000, "Memo", P::Application, "备  注", "备注", nullptr, kNone},
  {FieldId::EntName1, "EntName1", "edtEntName1", K::LineText, C::LineEdit, 100, "EntName1", P::Review, "委托方企业名称", "审查意见表委托方企业名称", nullptr, src(FieldId::EntrustEntName)},
  {FieldId::DrugName1, "DrugName1", "edtDrugName1", K::LineText, C::LineEdit, 100, "DrugName1", P::Review, "拟委托生产药品名称", "审查意见表拟委托生产药品名称", nullptr, src(FieldId::DrugName)},
  {FieldId::DrugWH1, "DrugWH1", "edtDrugWH1", K::LineText, C::LineEdit, 100, "DrugWH1", P::Review, "药品批准文号", "审查意见表药品批准文号", nullptr, src(FieldId::DrugWH)},
  {FieldId::DrugJX1, "DrugJX1", "edtDrugJX1", K::LineText, C::LineEdit, 100, "DrugJX1", P::Review, "剂  型", "审查意见表剂型", nullptr, src(FieldId::DrugJX)},
  {FieldId::EntName2, "EntName2", "edtEntName2", K::LineText, C::LineEdit, 100, "EntName2", P::Review, "受托方企业名称", "审查意见表受托方企业名称", nullptr, src(FieldId::AcceptEntName)},
  {FieldId::Idea1, "Idea1", "mIdea1", K::LongText, C::Memo, 3000, "Idea1", P::Review, "委托方所在地省级药品监督管理部门审查意见", "委托方所在地省级药品监督管理部门审查意见", nullptr, kNone},
  {FieldId::IdeaDate1, "IdeaDate1", "dtpIdeaDate1", K::Date, C::DatePicker, 0, "IdeaDate1", P::Review, "（公章）", "委托方所在地审查意见日期", nullptr, kNone},
  {FieldId::Idea2, "Idea2", "mIdea2", K::LongText, C::Memo, 3000, "Idea2", P::Review, "受托方所在地省级药品监督管理部门审查意见", "受托方所在地省级药品监督管理部门审查意见", nullptr, kNone},
  {FieldId::IdeaDate2, "IdeaDate2", "dtpIdeaDate2", K::Date, C::DatePicker, 0, "IdeaDate2", P::Review, "（公章）", "受托方所在地审查意见日期", nullptr, kNone},
}};

}  // namespace

// The order of the rows matters to callers: fieldDef takes a FieldId as the position in this
// array, so a row out of FieldId's order would describe the wrong field there. The array lives as
// long as the program, so pointers and references to its rows may be kept.
const std::array<FieldDef, kFieldCount>& fieldCatalogue() { return kCatalogue; }

// Goes through the rows one after another and returns a pointer into the table itself, which the
// caller does not own. "Memo" finds its row, "memo" finds nothing.
const FieldDef* findField(const QString& name) {
  // Latin-1 is enough because the names in the table are ASCII. The length test beside strcmp
  // refuses a text with a zero character inside: for "Memo", a zero and more text, strcmp would
  // stop at the zero and report a match.
  const QByteArray latin = name.toLatin1();
  for (const FieldDef& def : kCatalogue)
    if (std::strcmp(def.name, latin.constData()) == 0 && name.size() == qsizetype(std::strlen(def.name)))
      return &def;
  return nullptr;
}

namespace {

// Reduces a caption to its words, so that captions laid out differently compare equal: "电  话"
// becomes "电话" and "受理编号：" becomes "受理编号". fieldLabel both counts this form and shows it.
QString bareCaption(const FieldDef& def) {
  QString caption = def.captionText();
  caption.remove(u' ');
  // The ideographic space is a character of its own, which the removal of u' ' leaves in place.
  caption.remove(QChar(0x3000));
  while (caption.endsWith(QChar(0xFF1A)) || caption.endsWith(u':')) caption.chop(1);
  // The blanks went first, so a blank behind a colon could not hide it from endsWith; closing
  // colons of either width are gone by now.
  return caption;
}

}  // namespace

// Works in two passes, because whether a caption is shared is known only after the whole table has
// been counted. The first call fills the static array, and later calls only index it, so the
// returned reference stays valid after the call.
const QString& fieldLabel(FieldId id) {
  static const std::array<QString, kFieldCount> labels = [] {
    QHash<QString, int> uses;
    // The bare form must be counted, not the caption as written. "委托方企业名称：" on the cover and
    // "委托方企业名称" on the two other pages make three uses; with its colon the cover's would count as
    // unique, and its label would then equal the accessible name of EntrustEntName.
    for (const FieldDef& def : kCatalogue) ++uses[bareCaption(def)];
    std::array<QString, kFieldCount> result;
    for (const FieldDef& def : kCatalogue) {
      const QString caption = bareCaption(def);
      // With three uses the cover's field becomes "封面委托方企业名称", while "规格" occurs once and stays as
      // it is. Accessible names do not pass through bareCaption, so they must be written in the
      // table the way a person should read them.
      result[indexOf(def.id)] = uses.value(caption) > 1 ? def.accessibleName() : caption;
    }
    return result;
  }();
  return labels[indexOf(id)];
}

// Returns the list's own spelling, not the caller's, so letter case and outer blanks of a stored
// text do not travel on. Blank text gives empty text whether or not the list has an empty item.
QString chosenItem(const QString& text, const QStringList& items) {
  const QString wanted = trimControlAndBlanks(text);
  // Whole texts are compared, never beginnings. Of two items that differ only in letter case, the
  // earlier one wins.
  for (const QString& item : items)
    if (wanted.compare(item, Qt::CaseInsensitive) == 0) return item;
  return QString();
}

// Comparing whole texts matters here: 药品委托生产 is also the beginning of 药品委托生产延期, yet each selects
// only itself, and a shortened 药品委托 selects neither and gives empty text.
QString entrustTypeItem(const QString& text) {
  static const QStringList items{kEntrustTypeContract, kEntrustTypeExtension};
  return chosenItem(text, items);
}

// Takes a bookmark and returns the field to read for it. EntName1 maps to itself, so the bookmarks
// EntName and EntName1 get the same value, and the cover's own EntName field is the source of
// none.
FieldId printSource(FieldId bookmark) {
  return bookmark == FieldId::EntName ? FieldId::EntName1 : bookmark;
}

}  // namespace ondrevel
