// export: the exchange file of saved applications, the same bytes the window's
// Export writes after the application has been opened from the search dialog.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "cli/CliDatabase.h"
#include "cli/Commands.h"
#include "cli/ItemRun.h"
#include "cli/SafeFileName.h"
#include "cli/SearchOptions.h"
#include "cli/TerminalText.h"
#include "cli/WholeFile.h"
#include "db/Database.h"
#include "db/RegisterStore.h"
#include "exchange/ExchangeFile.h"
#include "platform/Errors.h"
#include "platform/Gb.h"

namespace ondrevel::cli {

int exportApplications(const QStringList& args) {
  CommandLine parser;
  parser.setApplicationDescription(QStringLiteral(
      "把每份已保存的申报资料写成交换文件，放在 --output 指定的文件夹中（默认为\n"
      "当前文件夹）。文件以受理编号命名，没有受理编号的以唯一编号命名。不加 --force\n"
      "时绝不替换已有文件；加 --force 时替换的是该名字本身（符号链接也只替换链接，\n"
      "不写入它指向的文件）。文件写完整后才以其名字出现，中断的运行留下的临时文件\n"
      "由下一次运行清除。每写出一个文件输出一行“唯一编号 N：路径”。\n"
      "申报资料由唯一编号或与 list 相同的选择条件指定。\n"
      "退出状态：有任何一份导出不成功时为 1。"));
  addDatabaseOption(parser);
  parser.addOption({{QStringLiteral("o"), QStringLiteral("output")},
                    QStringLiteral("存放交换文件的文件夹（不存在时自动创建）。"), QStringLiteral("文件夹"),
                    QStringLiteral(".")});
  parser.addOption({QStringLiteral("force"), QStringLiteral("替换已有文件。")});
  addSearchOptions(parser);
  addReportOptions(parser);
  parser.addPositionalArgument(QStringLiteral("唯一编号"), QStringLiteral("已保存申报资料的唯一编号。"),
                               QStringLiteral("[唯一编号...]"));
  if (!parseCommandLine(parser, QStringLiteral("export"), args)) return 0;
  const ApplicationChoice choice = applicationChoiceFrom(parser);
  const bool force = parser.isSet(QStringLiteral("force"));

  const QString folder = parser.value(QStringLiteral("output"));
  // A file in the folder's place is told apart here, so the user reads that the name is taken by
  // something else and not merely that the folder could not be made.
  if (QFileInfo(folder).exists() && !QFileInfo(folder).isDir())
    throw OndrevelError(QStringLiteral("“%1”不是文件夹").arg(folder));
  // Creates missing parents too, and succeeds when the folder is already there.
  if (!QDir().mkpath(folder)) throw OndrevelError(QStringLiteral("无法创建文件夹“%1”").arg(folder));
  const QDir out(folder);
  // Comes after the folder is known to exist and before this run writes anything of its own.
  removeLeftovers(folder);

  auto database = openDatabase(parser);
  const QList<int> keys = choice.keysIn(*database);
  if (keys.isEmpty()) {
    if (!parser.isSet(QStringLiteral("quiet"))) printErr(QStringLiteral("没有符合条件的申报资料\n"));
    return 0;
  }
  RegisterStore store(*database);
  // Kept outside the function below, so that one object names the files of the whole run.
  RunFileNames fileNames;
  ItemRun batch(ItemRun::Progress::Hidden, reportOptions(parser));
  batch.run(keys, [&](int key) -> ItemOutcome {
    try {
      // The record exactly as the window holds it after opening this application.
      std::optional<ApplicationRecord> record = store.load(key);
      // The form is applied only to a record that was found; a missing one stays empty and is
      // reported by the next line.
      if (record) record = asWindowHoldsIt(*record);
      if (!record) throw OndrevelError(QStringLiteral("没有此唯一编号的申报资料"));
      // Asked for only once the record exists, so an unknown key takes no name. The key goes along
      // as the name to use when there is no serial number.
      const QString base = fileNames.next(record->text(FieldId::SerialNumber), key);
      const QString path = out.filePath(base + QStringLiteral(".xml"));
      // The whole content is built in memory first; if that throws, nothing has been written under
      // the name.
      const QByteArray bytes = exchangeFileBytes(*record);
      // Without `force` an existing file is not replaced. An exception from here skips the outcome
      // below, so no path is printed for a file that was not written.
      writeWholeFile(path, bytes, force);
      ItemOutcome outcome(ItemOutcome::Result::Done, QStringLiteral("exported"),
                          QStringLiteral("唯一编号 %1：%2\n").arg(key).arg(oneLine(QDir::cleanPath(path))));
      outcome.key = key;
      outcome.file = path;
      // Written, as asked; but the one who sends it should know no import reads it.
      if (bytes.size() > kMaxExchangeFileSize)
        outcome.warnings = QStringLiteral("唯一编号 %1：警告：文件有%2 KB，超过了导入所能读取的%3 KB，不能再导入\n")
                               .arg(key)
                               .arg((bytes.size() + 1023) / 1024)
                               .arg(kMaxExchangeFileSize / 1024);
      // An oversized file still counts as exported and carries only a warning. Its size is rounded
      // up and the limit down, 2049 bytes showing as 3 KB, so the size shown is always the larger
      // number.
      return outcome;
    } catch (const std::exception& error) {
      // The failure is kept to this key: it becomes the item's outcome and does not unwind the
      // batch.
      return applicationFailed(key, QStringLiteral("导出不成功"), messageOf(error));
    }
  });
  // Unlike delete, this also tells how many were left, from the tally of the run.
  return batch.end([](const RunTally& tally) {
    return QStringLiteral("已中断：%1份申报资料中有%2份未导出\n").arg(tally.total).arg(tally.left());
  });
}

}  // namespace ondrevel::cli
