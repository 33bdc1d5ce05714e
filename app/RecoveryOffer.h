#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/RecoveryFile.h"
#include "db/RegisterStore.h"

namespace ondrevel {

// Every recovery file waiting for this start (left by runs that did not end
// normally, or on purpose by an exit that could not save), newest first, each
// held by this run until it is released or removed.
std::vector<std::unique_ptr<LeftRecovery>> claimAllLeft(const QString& folder = recoveryFolder());

// What a copy left by an earlier run comes to, once the database is asked.
enum class LeftWorkKind {
  AlreadyStored,   // what it holds is what the database holds for its key: nothing would be lost
  SavedMeanwhile,  // a new application whose Save reached the database before the end
  Unsaved,         // work the database does not hold
};
struct LeftWorkJudgement {
  LeftWorkKind kind = LeftWorkKind::Unsaved;
  int savedSerialNo = 0;  // SavedMeanwhile: the key it was saved under
};

// The row with a key as the database holds it now, or nothing when no row has
// it (or the database cannot say).
using RowLookup = std::function<std::optional<StoredApplication>(int serialNo)>;

// A copy taken just before a Save's commit (UnsavedWindow::saving) went through
// when its row is now in exactly the stamped state; a copy of a saved
// application holds nothing unsaved when its content is what the same database
// holds under its key. Anything the database cannot vouch for is unsaved.
LeftWorkJudgement judgeLeftWork(const UnsavedWindow& copy, const RowLookup& lookup);

// The question that offers one waiting copy: what it is (enterprise, medicine,
// key, when it was last changed) and why it is asked. `moreWaiting` other copies
// wait after it.
struct LeftWorkQuestion {
  QString text;
  QString detail;
  QStringList choices;  // the last one changes nothing
};
LeftWorkQuestion leftWorkQuestion(const UnsavedWindow& copy, const LeftWorkJudgement& judgement, int moreWaiting);

// The choices of the questions, in the order shown.
inline const QString kRestoreChoice = QStringLiteral("恢复");
inline const QString kDiscardChoice = QStringLiteral("放弃");
inline const QString kLaterChoice = QStringLiteral("以后再说");
inline const QString kOpenSavedChoice = QStringLiteral("打开");
inline const QString kLeaveSavedChoice = QStringLiteral("不打开");
enum RestoreChoice { kRestore = 0, kDiscard = 1, kLater = 2 };
enum OpenSavedChoice { kOpenSaved = 0, kLeaveSaved = 1 };

// The first line of each question.
inline const QString kLeftByCrashText = QStringLiteral("以下申报资料在程序意外退出时尚未保存，是否恢复？");
inline const QString kLeftByExitText = QStringLiteral("以下申报资料在退出程序时因无法连接数据库而未能保存，是否恢复？");
inline QString savedMeanwhileText(int serialNo) {
  return QStringLiteral("程序在保存以下新申报资料时意外退出，但它已经保存成功，唯一编号 = [%1]。是否打开？")
      .arg(serialNo);
}

}  // namespace ondrevel
