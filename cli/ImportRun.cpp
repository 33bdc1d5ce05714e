#include "cli/ImportRun.h"

#include <functional>

#include "cli/TerminalText.h"
#include "db/Database.h"
#include "exchange/ExchangeFile.h"
#include "platform/Errors.h"
#include "platform/NativeFileName.h"

namespace ondrevel::cli {
namespace {

// After this many store failures in a row the database itself is the trouble
// (locked, full), not the files: the run stops instead of waiting on it for every
// remaining file. A value the database refuses is the file's own problem and does
// not count; a lost connection stops the run at once.
constexpr int kStoreFailuresBeforeStop = 3;

// Another run may save the same content at the same moment, and the database
// lets only one import hold it: when this one finds it held as it records the
// file, it saves nothing and reports the other's key, as for a file imported
// before. Should that application be deleted in between, the file is tried again.
constexpr int kClaimAttempts = 3;

// Saves one file's application unless its content was imported before (then
// `earlier` names the key it got); `beforeSaving` runs once, when it is about to be
// saved. Throws when the store fails outside the save.
SaveOutcome importOnce(const ApplicationRecord& record, const QString& digest, const QString& file, bool again,
                       ImportedFiles& importedFiles, RegisterStore& store, std::optional<int>& earlier,
                       const std::function<void()>& beforeSaving) {
  SaveOutcome outcome;
  for (int attempt = 1; attempt <= kClaimAttempts; ++attempt) {
    if (!again) earlier = importedFiles.find(digest);
    if (earlier) return outcome;
    if (attempt == 1) beforeSaving();
    bool heldElsewhere = false;
    // Always a new row (the companion never writes over a stored application),
    // and the record of this file in the same transaction.
    outcome = store.saveNew(record, [&](int serialNo) {
      if (again) {
        importedFiles.recordAgain(digest, shownFileName(file), serialNo);
      } else if (!importedFiles.claim(digest, shownFileName(file), serialNo)) {
        heldElsewhere = true;
        throw OndrevelError(QStringLiteral("同样内容的文件正由另一次导入保存，而它保存的申报资料随即又被删除"));
      }
    });
    if (!heldElsewhere) return outcome;
  }
  return outcome;
}

}  // namespace

ImportRun::ImportRun(Database& database, bool again)
    : m_database(database), m_importedFiles(database), m_store(database), m_submissionKeys(database), m_again(again) {
  m_importedFiles.ensureTable();
  // Without the keys (a server user who may not create their table) the files
  // are imported all the same; only no earlier application is named.
  if (!m_submissionKeys.available())
    printErr(QStringLiteral("注意：数据库中没有查找重复报送所需的表 SubmissionKey，也无法建立；"
                            "导入照常进行，但不查找重复报送\n"));
}

ItemOutcome ImportRun::importFile(const QString& file) {
  m_lastFailureWasTheDatabase = false;
  const QString shownName = oneLine(shownFileName(file));
  EntrustRegister reg;
  QByteArray content;  // the digest is of the very bytes that were parsed
  const ParseResult parsed = ParseExchangeFile(file, reg, nullptr, &content);
  QString refusal = parsed.ok() ? QString() : parsed.reason;
  std::optional<ApplicationRecord> record;
  QString digest;
  if (parsed.ok()) {
    try {
      record = asWindowHoldsIt(recordFromRegister(reg));
      digest = ImportedFiles::digestOf(content);
    } catch (const std::exception& error) {
      record.reset();
      refusal = messageOf(error);
    }
  }
  // As the window's Save: an application without its applicant is not stored.
  if (record && !hasSomethingToSave(*record)) {
    refusal = kNothingToSave;
    record.reset();
  }
  if (!record) {
    ++m_refused;
    ItemOutcome refused(ItemOutcome::Result::Failed, QStringLiteral("refused"),
                        QStringLiteral("%1: 导入不成功：%2\n").arg(shownName, oneLine(refusal)),
                        ItemOutcome::Stream::Err);
    refused.file = file;
    refused.reason = refusal;
    return refused;
  }

  std::optional<int> earlier;
  SaveOutcome outcome;
  QList<EarlierSubmission> resubmissionOf;
  int resubmissionCount = 0;
  try {
    // Looked up before the save, so that the application is never its own earlier one.
    outcome = importOnce(*record, digest, file, m_again, m_importedFiles, m_store, earlier, [&] {
      resubmissionOf = m_submissionKeys.earlier(*record, SubmissionKeys::kMostNamed, &resubmissionCount);
    });
  } catch (const std::exception& error) {
    outcome.error = messageOf(error);
  }
  if (earlier) {
    ItemOutcome skipped(ItemOutcome::Result::Skipped, QStringLiteral("already-imported"),
                        QStringLiteral("%1: 已导入，唯一编号 %2\n").arg(shownName).arg(*earlier));
    skipped.key = *earlier;
    skipped.file = file;
    return skipped;
  }
  if (outcome.status == SaveOutcome::Status::Saved) {
    m_storeFailuresInRow = 0;
    // Another run may have saved one of them again at the same moment: never itself.
    if (resubmissionOf.removeIf([&](const EarlierSubmission& e) { return e.serialNo == outcome.serialNo; }))
      --resubmissionCount;
    ItemOutcome imported(ItemOutcome::Result::Done, QStringLiteral("imported"),
                         QStringLiteral("%1: 唯一编号 %2%3\n")
                             .arg(shownName)
                             .arg(outcome.serialNo)
                             .arg(resubmissionOf.isEmpty()
                                      ? QString()
                                      : QStringLiteral("，可能是重新报送：") +
                                            earlierSubmissionsText(resubmissionOf, resubmissionCount)));
    imported.key = outcome.serialNo;
    imported.file = file;
    imported.resubmissionOf = resubmissionOf;
    imported.resubmissionCount = resubmissionCount;
    return imported;
  }
  ++m_notSaved;
  if (!outcome.valuesRefused) {
    ++m_storeFailuresInRow;
    m_connectionLost = m_database.connectionLost();
    m_lastFailureWasTheDatabase = true;
  }
  ItemOutcome notSaved(ItemOutcome::Result::Failed, QStringLiteral("not-saved"),
                       QStringLiteral("%1: 保存出错：%2\n").arg(shownName, oneLine(outcome.error)),
                       ItemOutcome::Stream::Err);
  notSaved.file = file;
  notSaved.reason = outcome.error;
  notSaved.stopsRun = m_connectionLost || m_storeFailuresInRow >= kStoreFailuresBeforeStop;
  return notSaved;
}

QString ImportRun::summary(const RunTally& tally) const {
  QString summary = QStringLiteral("%1个文件中导入了%2个").arg(tally.total).arg(tally.done);
  if (tally.skipped) summary += QStringLiteral("，%1个此前已导入").arg(tally.skipped);
  if (m_refused) summary += QStringLiteral("，%1个导入不成功").arg(m_refused);
  if (m_notSaved) summary += QStringLiteral("，%1个保存出错").arg(m_notSaved);
  if (tally.left()) summary += QStringLiteral("，%1个未读取").arg(tally.left());
  return summary;
}

QString ImportRun::stopReason() const {
  return m_connectionLost ? QStringLiteral("与数据库的连接已断开，已停止：")
                          : QStringLiteral("连续%1次保存出错，已停止：").arg(kStoreFailuresBeforeStop);
}

}  // namespace ondrevel::cli
