// import: exchange files saved as new applications, each read exactly as the
// window's Import reads it and saved exactly as the window's first Save of an
// imported application saves it.
#include "cli/CliSupport.h"
#include "db/Database.h"
#include "db/RegisterStore.h"
#include "exchange/ExchangeFile.h"
#include "platform/Errors.h"

namespace ondrevel::cli {
namespace {

// After this many store failures in a row the database itself is the trouble
// (locked, full, gone), not the files: the run stops instead of waiting on it for
// every remaining file.
constexpr int kStoreFailuresBeforeStop = 3;

int importFiles(const QStringList& args) {
  CommandLine parser;
  parser.setApplicationDescription(QStringLiteral(
      "把交换文件导入为新的申报资料，每个文件在各自的事务中保存。\n"
      "每保存一个文件，在标准输出上输出一行“文件: 唯一编号 N”；导入不成功的文件，\n"
      "在标准错误上说明原因，其余文件照常导入。按 Ctrl-C 会先做完当前文件再停止。\n"
      "退出状态：0 全部导入，1 有文件导入不成功或保存出错，130 已中断。"));
  addDatabaseOption(parser);
  parser.addPositionalArgument(QStringLiteral("文件"), QStringLiteral("交换文件（.xml）。"),
                               QStringLiteral("文件..."));
  if (!parseCommandLine(parser, QStringLiteral("import"), args)) return 0;
  const QStringList files = parser.positionalArguments();
  if (files.isEmpty()) throw UsageError{QStringLiteral("没有给出要导入的文件")};

  auto database = openDatabase(parser);
  RegisterStore store(*database);
  InterruptGuard interrupt;
  ProgressBar progress(int(files.size()));

  int imported = 0;
  int refused = 0;
  int notSaved = 0;
  int storeFailuresInRow = 0;
  int done = 0;
  progress.show(0);
  for (const QString& file : files) {
    if (InterruptGuard::interrupted() || storeFailuresInRow >= kStoreFailuresBeforeStop) break;
    EntrustRegister reg;
    const ParseResult parsed = ParseExchangeFile(file, reg);
    QString refusal = parsed.ok() ? QString() : parsed.reason;
    std::optional<ApplicationRecord> record;
    if (parsed.ok()) {
      try {
        record = asWindowHoldsIt(recordFromRegister(reg));
      } catch (const std::exception& error) {
        refusal = messageOf(error);
      }
    }
    ++done;
    progress.clear();
    if (!record) {
      ++refused;
      printErr(QStringLiteral("%1: 导入不成功：%2\n").arg(file, oneLine(refusal)));
    } else {
      // An imported application has no key yet: the save inserts it.
      const SaveOutcome outcome = store.save(*record, QString());
      if (outcome.status == SaveOutcome::Status::Saved) {
        ++imported;
        storeFailuresInRow = 0;
        printOut(QStringLiteral("%1: 唯一编号 %2\n").arg(file).arg(outcome.serialNo));
      } else {
        ++notSaved;
        ++storeFailuresInRow;
        printErr(QStringLiteral("%1: 保存出错：%2\n").arg(file, oneLine(outcome.error)));
      }
    }
    progress.show(done);
  }
  progress.clear();

  const int left = int(files.size()) - done;
  QString summary = QStringLiteral("%1个文件中导入了%2个").arg(files.size()).arg(imported);
  if (refused) summary += QStringLiteral("，%1个导入不成功").arg(refused);
  if (notSaved) summary += QStringLiteral("，%1个保存出错").arg(notSaved);
  if (left) summary += QStringLiteral("，%1个未读取").arg(left);
  if (InterruptGuard::interrupted()) {
    printErr(QStringLiteral("已中断：") + summary + u'\n');
    return kExitInterrupted;
  }
  if (left) {
    printErr(QStringLiteral("连续%1次保存出错，已停止：").arg(kStoreFailuresBeforeStop) + summary + u'\n');
    return 1;
  }
  if (refused || notSaved) {
    printErr(summary + u'\n');
    return 1;
  }
  return 0;
}

const bool registered = [] {
  commands().push_back({QStringLiteral("import"), QStringLiteral("把交换文件导入为新的申报资料"), importFiles});
  return true;
}();

}  // namespace
}  // namespace ondrevel::cli
