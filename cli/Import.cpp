// import: exchange files saved as new applications, each read exactly as the
// window's Import reads it and saved exactly as the window's first Save of an
// imported application saves it.

#include "cli/CliDatabase.h"
#include "cli/Commands.h"
#include "cli/ItemRun.h"
#include "cli/TerminalText.h"
#include "db/Database.h"
#include "db/ImportedFiles.h"
#include "db/RegisterStore.h"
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
// `earlier` names the key it got). Throws when the store fails outside the save.
SaveOutcome importOnce(const ApplicationRecord& record, const QString& digest, const QString& file, bool again,
                       ImportedFiles& importedFiles, RegisterStore& store, std::optional<int>& earlier) {
  SaveOutcome outcome;
  for (int attempt = 1; attempt <= kClaimAttempts; ++attempt) {
    if (!again) earlier = importedFiles.find(digest);
    if (earlier) return outcome;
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

// One import run over its files: what it saves them with, and how far the
// database lets it go.
class ImportRun {
 public:
  ImportRun(Database& database, bool again)
      : m_database(database), m_importedFiles(database), m_store(database), m_again(again) {
    m_importedFiles.ensureTable();
  }

  ItemOutcome importFile(const QString& file) {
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
    try {
      outcome = importOnce(*record, digest, file, m_again, m_importedFiles, m_store, earlier);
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
      ItemOutcome imported(ItemOutcome::Result::Done, QStringLiteral("imported"),
                           QStringLiteral("%1: 唯一编号 %2\n").arg(shownName).arg(outcome.serialNo));
      imported.key = outcome.serialNo;
      imported.file = file;
      return imported;
    }
    ++m_notSaved;
    if (!outcome.valuesRefused) {
      ++m_storeFailuresInRow;
      m_connectionLost = m_database.connectionLost();
    }
    ItemOutcome notSaved(ItemOutcome::Result::Failed, QStringLiteral("not-saved"),
                         QStringLiteral("%1: 保存出错：%2\n").arg(shownName, oneLine(outcome.error)),
                         ItemOutcome::Stream::Err);
    notSaved.file = file;
    notSaved.reason = outcome.error;
    notSaved.stopsRun = m_connectionLost || m_storeFailuresInRow >= kStoreFailuresBeforeStop;
    return notSaved;
  }

  // What became of the run's files, for its last line.
  QString summary(const RunTally& tally) const {
    QString summary = QStringLiteral("%1个文件中导入了%2个").arg(tally.total).arg(tally.done);
    if (tally.skipped) summary += QStringLiteral("，%1个此前已导入").arg(tally.skipped);
    if (m_refused) summary += QStringLiteral("，%1个导入不成功").arg(m_refused);
    if (m_notSaved) summary += QStringLiteral("，%1个保存出错").arg(m_notSaved);
    if (tally.left()) summary += QStringLiteral("，%1个未读取").arg(tally.left());
    return summary;
  }

  // Why the run stopped before its last file.
  QString stopReason() const {
    return m_connectionLost ? QStringLiteral("与数据库的连接已断开，已停止：")
                            : QStringLiteral("连续%1次保存出错，已停止：").arg(kStoreFailuresBeforeStop);
  }

 private:
  Database& m_database;
  ImportedFiles m_importedFiles;
  RegisterStore m_store;
  bool m_again;
  int m_refused = 0;
  int m_notSaved = 0;
  int m_storeFailuresInRow = 0;
  bool m_connectionLost = false;
};

}  // namespace

int importFiles(const QStringList& args) {
  CommandLine parser;
  parser.setApplicationDescription(QStringLiteral(
      "把交换文件导入为新的申报资料，每个文件在各自的事务中保存。\n"
      "每保存一个文件，在标准输出上输出一行“文件: 唯一编号 N”；导入不成功的文件\n"
      "（包括没有委托方企业名称EntName、无资料可保存的文件）在标准错误上说明原因，\n"
      "其余文件照常导入。按 Ctrl-C 会先做完当前文件再停止。\n"
      "数据库记下每个导入文件内容的摘要：内容相同的文件已导入过的，输出\n"
      "“文件: 已导入，唯一编号 N”并跳过（加 --again 则照样导入），所以中断后\n"
      "可以用同样的文件重新运行。\n"
      "退出状态：0 全部导入或已导入，1 有文件导入不成功或保存出错，130 已中断。"));
  addDatabaseOption(parser);
  parser.addOption({QStringLiteral("again"), QStringLiteral("已导入过的文件也再导入一次。")});
  parser.addPositionalArgument(QStringLiteral("文件"), QStringLiteral("交换文件（.xml）。"),
                               QStringLiteral("文件..."));
  if (!parseCommandLine(parser, QStringLiteral("import"), args)) return 0;
  const QStringList files = parser.positionalArguments();
  if (files.isEmpty()) throw UsageError{QStringLiteral("没有给出要导入的文件")};

  const bool again = parser.isSet(QStringLiteral("again"));

  auto database = openDatabase(parser, Access::ReadWrite);
  ImportRun importRun(*database, again);
  ItemRun batch(ItemRun::Progress::Bar);
  batch.run(files, [&](const QString& file) { return importRun.importFile(file); });
  return batch.end([&](const RunTally& tally) { return QStringLiteral("已中断：") + importRun.summary(tally) + u'\n'; },
                   [&](const RunTally& tally) { return importRun.stopReason() + importRun.summary(tally) + u'\n'; },
                   [&](const RunTally& tally) { return importRun.summary(tally) + u'\n'; });
}

}  // namespace ondrevel::cli
