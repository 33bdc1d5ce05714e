#pragma once
#include <QDateTime>
#include <QString>

#include "record/ApplicationRecord.h"

namespace ondrevel {

// The texts of the main window's Save, which the window shows on top of the
// store's outcome (RegisterStore::save, db/RegisterStore.h).
namespace saveMessages {
inline const QString kInformationTitle = QStringLiteral("信息");
inline const QString kQuestionTitle = QStringLiteral("询问");
inline const QString kWarningTitle = QStringLiteral("警告");
inline const QString kErrorTitle = QStringLiteral("错误");
using ondrevel::kNothingToSave;
inline QString confirm(const QString& name) {
  return QStringLiteral("是否保存[") + name + QStringLiteral("]企业的委托生产申请资料?");
}
inline QString missingKey(const QString& key) {
  return QStringLiteral("出现意外错误：该唯一编号数据在数据库中不存在，请和Tolbrin公司开发部联系，唯一编号 = [") +
         key + u']';
}
inline QString failed(const QString& name, const QString& error) {
  return u'[' + name + QStringLiteral("]企业的委托生产申请数据保存出错。出错信息[") + error + u']';
}
inline QString saved(const QString& name) {
  return u'[' + name + QStringLiteral("]企业的委托生产申请数据保存成功。");
}
// The row was saved by someone else since the window read it.
inline QString changed(const QDateTime& when) {
  const QString time = when.isValid() ? when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("时间不详");
  return QStringLiteral("该申报资料已于[") + time + QStringLiteral("]被修改。");
}
inline const QString kChangedDetail = QStringLiteral(
    "选择“放弃修改，载入已保存的版本”，本窗口中未保存的修改将全部丢失；"
    "选择“另存为新申报资料”，本窗口的内容保存为一份新的申报资料，已保存的版本不变；"
    "选择“取消”，什么也不保存，可以继续填写。");
inline const QString kLoadStoredChoice = QStringLiteral("放弃修改，载入已保存的版本");
inline const QString kSaveAsNewChoice = QStringLiteral("另存为新申报资料");
// Saved as a new application: the Part's text, and the key it now has.
inline QString savedAsNew(const QString& name, int serialNo) {
  return saved(name) + QStringLiteral("新申报资料的唯一编号 = [") + QString::number(serialNo) + QStringLiteral("]。");
}
// The key names no row any more: the same warning, with a way out.
inline const QString kMissingKeyDetail = QStringLiteral(
    "选择“另存为新申报资料”，本窗口的内容保存为一份新的申报资料；"
    "选择“取消”，什么也不保存，可以继续填写。");
inline const QString kKeepTypingChoice = QStringLiteral("取消");
}  // namespace saveMessages

}  // namespace ondrevel
