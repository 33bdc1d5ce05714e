// import: exchange files saved as new applications, each read exactly as the
// window's Import reads it and saved exactly as the window's first Save of an
// imported application saves it; given at once, or as they arrive in a watched
// folder.

#include "cli/CliDatabase.h"
#include "cli/Commands.h"
#include "cli/FileList.h"
#include "cli/ImportRun.h"
#include "cli/InboxWatch.h"
#include "cli/ItemRun.h"
#include "db/Database.h"

namespace ondrevel::cli {

// Wrong combinations of options are refused before the database is opened in either branch, so a
// mistyped command changes nothing.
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
      "受理编号与已保存的申报资料相同，或药品批准文号、委托方企业名称和受托方企业\n"
      "名称都相同（不计空白、大小写和全角半角）的，照常保存，并在其行上注明“可能是\n"
      "重新报送”及此前的唯一编号。\n"
      "用 --watch 时监视文件夹：文件完整后（改名移入该文件夹，或在 --settle 秒内\n"
      "没有变化且没有程序正在写它）即导入，然后移到 --done 文件夹，导入不成功的\n"
      "移到 --rejected 文件夹并在旁边写下原因（“文件名.reason.txt”）；名称以“.”开头\n"
      "的文件不理会。数据库出错时文件留在原处，稍后再试。Ctrl-C、SIGTERM 或 SIGHUP 在做完\n"
      "当前文件后停止；重新启动时接着处理，已导入的文件不会再导入。\n"
      "退出状态：0 全部导入或已导入，1 有文件导入不成功或保存出错，130 已中断。"));
  addDatabaseOption(parser);
  parser.addOption({QStringLiteral("again"), QStringLiteral("已导入过的文件也再导入一次。")});
  addFileListOptions(parser);
  addReportOptions(parser);
  parser.addOption({QStringLiteral("watch"), QStringLiteral("监视此文件夹，导入放进来的文件。"), QStringLiteral("文件夹")});
  parser.addOption({QStringLiteral("done"), QStringLiteral("与 --watch 一起用：已导入的文件移到此文件夹。"),
                    QStringLiteral("文件夹")});
  parser.addOption({QStringLiteral("rejected"),
                    QStringLiteral("与 --watch 一起用：导入不成功的文件移到此文件夹。"), QStringLiteral("文件夹")});
  parser.addOption({QStringLiteral("settle"),
                    QStringLiteral("与 --watch 一起用：文件多少秒没有变化才算写完（默认3秒）。"), QStringLiteral("秒")});
  parser.addPositionalArgument(QStringLiteral("文件"), QStringLiteral("交换文件（.xml）；“-”为从标准输入读取的文件名。"),
                               QStringLiteral("文件..."));
  if (!parseCommandLine(parser, QStringLiteral("import"), args)) return 0;
  const bool again = parser.isSet(QStringLiteral("again"));
  RunReport report = reportOptions(parser);
  report.importMembers = true;

  if (parser.isSet(QStringLiteral("watch"))) {
    // The folders are worked out first, so a problem with them is reported ahead of the checks
    // below.
    const InboxFolders folders = inboxFoldersFrom(parser);
    if (!parser.positionalArguments().isEmpty() || parser.isSet(QStringLiteral("files-from")))
      throw UsageError{QStringLiteral("--watch 不与要导入的文件一起用")};
    if (again) throw UsageError{QStringLiteral("--watch 不与 --again 一起用：放进文件夹的同一文件只导入一次")};
    auto database = openDatabase(parser, Access::ReadWrite);
    // False stands for `again`, which has just been refused: content imported before is skipped,
    // so a restarted watch doesn't save it twice.
    ImportRun importRun(*database, false);
    return watchInbox(folders, importRun, report);
  }
  // Reached only without --watch. These options would have no effect here, so they are refused
  // rather than passed over.
  for (const char* name : {"done", "rejected", "settle"})
    if (parser.isSet(QString::fromLatin1(name)))
      throw UsageError{QStringLiteral("--%1 只与 --watch 一起用").arg(QString::fromLatin1(name))};

  // Tells a command that names no source of files, which is wrong usage, from one whose list turns
  // out empty, which ends with 0 below. It comes before givenFiles(), which may wait on standard
  // input.
  if (parser.positionalArguments().isEmpty() && !parser.isSet(QStringLiteral("files-from")))
    throw UsageError{QStringLiteral("没有给出要导入的文件")};
  // A list that names no file (a find that found nothing) is an empty batch.
  const QStringList files = givenFiles(parser);
  // Returns before a connection is made, so an empty list succeeds even when the database can't be
  // reached.
  if (files.isEmpty()) return 0;

  auto database = openDatabase(parser, Access::ReadWrite);
  // One object serves the whole batch because it counts across files: three store failures in a
  // row stop the run, and a successful save sets that count back to 0. It holds a reference to the
  // database, so it is declared after it.
  ImportRun importRun(*database, again);
  ItemRun batch(ItemRun::Progress::Bar, report);
  // A file that can't be read or saved comes back as an outcome, so the files after it still get
  // their turn unless the outcome asks the run to stop.
  batch.run(files, [&](const QString& file) { return importRun.importFile(file); });
  // The three functions word a run that was interrupted, one stopped by database failures and one
  // that reached its end. Each takes its figures from the tally and from importRun's own counts of
  // refused and unsaved files; with 10 files, 6 imported, 1 skipped, 1 refused and 2 left, the
  // summary names those five numbers and leaves out the save errors, which are 0.
  return batch.end([&](const RunTally& tally) { return QStringLiteral("已中断：") + importRun.summary(tally) + u'\n'; },
                   [&](const RunTally& tally) { return importRun.stopReason() + importRun.summary(tally) + u'\n'; },
                   [&](const RunTally& tally) { return importRun.summary(tally) + u'\n'; });
}

}  // namespace ondrevel::cli
