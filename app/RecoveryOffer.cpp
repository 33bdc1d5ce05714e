/*
 * Turns the copies left by earlier runs into questions for the user. claimAllLeft takes hold of
 * the files, judgeLeftWork compares one copy with the database through the caller's lookup, and
 * leftWorkQuestion words the text and choices from that judgement. Acting on the answer is left to
 * the caller.
 */
#include "app/RecoveryOffer.h"

#include "platform/Gb.h"

namespace ondrevel {
namespace {

// A value as one line of a question: line breaks, other control characters and
// the characters that turn the direction of text shown as blanks, and a long
// value cut (an imported name may be any length).
QString shownValue(const QString& value) {
  constexpr int kLongest = 60;
  QString shown;
  for (const QChar c : trimControlAndBlanks(value)) {
    const char16_t code = c.unicode();
    const bool hidden = code < 0x20 || code == 0x7f || (code >= 0x202a && code <= 0x202e) ||
                        (code >= 0x2066 && code <= 0x2069) || code == 0x200e || code == 0x200f;
    shown += hidden ? QChar(u' ') : c;
  }
  // Replaced characters at either end are blanks by now; a value made only of them ends up empty
  // and gets the placeholder.
  shown = shown.trimmed();
  if (shown.size() > kLongest) {
    int cut = kLongest;
    // A cut inside a surrogate pair would leave half a character: when the 60th unit is a high
    // surrogate, only 59 units are kept.
    if (shown.at(cut - 1).isHighSurrogate()) --cut;
    shown = shown.left(cut) + QStringLiteral("…");
  }
  return shown.isEmpty() ? QStringLiteral("（未填写）") : shown;
}

QString enterpriseOf(const ApplicationRecord& record) {
  const QString cover = record.takenText(FieldId::EntName);
  return cover.isEmpty() ? record.takenText(FieldId::EntrustEntName) : cover;
}

QString timeText(const QDateTime& time) { return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

// What the copy is, one line each.
QString description(const UnsavedWindow& copy, int savedSerialNo) {
  QStringList lines;
  lines << QStringLiteral("企业：[%1]").arg(shownValue(enterpriseOf(copy.record)));
  lines << QStringLiteral("药品：[%1]").arg(shownValue(copy.record.takenText(FieldId::DrugName)));
  const QString key = trimControlAndBlanks(copy.serialNo);
  if (savedSerialNo == 0)
    lines << (key.isEmpty() ? QStringLiteral("唯一编号：尚未保存过的新申报资料")
                            : QStringLiteral("唯一编号：[%1]").arg(key));
  if (copy.written.isValid()) lines << QStringLiteral("最后修改时间：[%1]").arg(timeText(copy.written));
  return lines.join(u'\n');
}

// A stamp rebuilt from just a key and a row version has an empty database name, so two empty names
// must not count as a match.
bool sameDatabase(const RowStamp& kept, const RowStamp& now) {
  return !kept.database.isEmpty() && kept.database == now.database;
}

}  // namespace

// The newest file comes first. Destroying an element releases its file but leaves it on disk for a
// later start.
std::vector<std::unique_ptr<LeftRecovery>> claimAllLeft(const QString& folder) {
  // A file this run holds already is passed over by the next claim.
  std::vector<std::unique_ptr<LeftRecovery>> claimed;
  while (std::unique_ptr<LeftRecovery> left = LeftRecovery::claimNewest(folder)) claimed.push_back(std::move(left));
  return claimed;
}

LeftWorkJudgement judgeLeftWork(const UnsavedWindow& copy, const RowLookup& lookup) {
  LeftWorkJudgement judgement;
  // Checked before the loaded row: for a new application this stamp is the only link to a row. If
  // the Save did not commit, the loaded row still decides below.
  if (copy.saving) {
    const std::optional<StoredApplication> row = lookup(copy.saving->serialNo);
    if (row && copy.saving->proves(row->stamp)) {
      // The Save went through before the end: nothing of this copy is lost.
      if (copy.loaded) {
        judgement.kind = LeftWorkKind::AlreadyStored;
      } else {
        judgement.kind = LeftWorkKind::SavedMeanwhile;
        judgement.savedSerialNo = copy.saving->serialNo;
      }
      return judgement;
    }
  }
  if (copy.loaded) {
    const std::optional<StoredApplication> row = lookup(copy.loaded->serialNo);
    // The record is put in its stored form first, so that both digests cover the same form. The
    // row version is not compared: a row saved again with equal content still counts as stored.
    if (row && sameDatabase(*copy.loaded, row->stamp) && contentDigest(storedForm(copy.record)) == row->stamp.digest) {
      judgement.kind = LeftWorkKind::AlreadyStored;
      return judgement;
    }
  }
  return judgement;
}

LeftWorkQuestion leftWorkQuestion(const UnsavedWindow& copy, const LeftWorkJudgement& judgement, int moreWaiting) {
  LeftWorkQuestion question;
  if (judgement.kind == LeftWorkKind::SavedMeanwhile) {
    question.text = savedMeanwhileText(judgement.savedSerialNo) + u'\n' + description(copy, judgement.savedSerialNo);
    question.detail = QStringLiteral(
        "选择“打开”，窗口中显示已保存的这份申报资料；选择“不打开”，它仍保存在数据库中，可以通过查询找到。");
    question.choices = {kOpenSavedChoice, kLeaveSavedChoice};
  } else {
    question.text = (copy.reason == LeftBecause::ExitWithoutDatabase ? kLeftByExitText : kLeftByCrashText) + u'\n' +
                    description(copy, 0);
    question.detail = QStringLiteral(
        "选择“恢复”，它将放回窗口中，可以继续填写并保存；选择“放弃”，它将被永久删除；"
        "选择“以后再说”，它留到下次启动时再询问。");
    question.choices = {kRestoreChoice, kDiscardChoice, kLaterChoice};
  }
  // Counts the copies besides this one: 2 when three are waiting in all.
  if (moreWaiting > 0) {
    question.detail += QStringLiteral(
                           "\n另有%1份未保存的申报资料等待处理：这一份处理完后接着询问下一份；"
                           "窗口中放入一份申报资料后，其余的留到下次启动时询问。")
                           .arg(moreWaiting);
  }
  return question;
}

}  // namespace ondrevel
