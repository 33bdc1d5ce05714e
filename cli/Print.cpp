// print: saved applications filled into the print template by the window's own
// print code, in one private headless office for the whole run, each stored as
// a PDF file. The office client lives in the print plug-in, loaded here only.
#include <QDir>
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
#include "platform/Errors.h"
#include "print/PdfPrinter.h"

namespace ondrevel::cli {
namespace {

// A PDF the office finished: its header at the start and its end-of-file mark
// near the end (a full disk or a killed office leaves neither whole).
bool isWholePdf(const QByteArray& pdf) {
  // The mark is looked for in the last 1024 bytes, not at the very end, because line ends or other
  // bytes may follow it. A shorter file is searched whole.
  return pdf.startsWith("%PDF-") && pdf.right(1024).contains("%%EOF");
}

// One run's printer, made at the first application that gets as far as printing.
class PrintRun {
 public:
  PrintRun(PdfPrinterSettings settings, bool replace) : m_settings(std::move(settings)), m_replace(replace) {}

  // Prints one application to `target`, which takes the PDF only whole; gives the
  // reason when it did not. `officeUnavailable` is set when no office can be had.
  QString print(const ApplicationRecord& record, const QString& target, bool& officeUnavailable) {
    // Checked before the printer is made, so a target that may not be replaced costs no office
    // start.
    if (!m_replace && QFileInfo::exists(target))
      return QStringLiteral("文件“%1”已存在（加 --force 可替换）").arg(target);
    // The printer is kept for the following applications. If loading throws, m_printer stays null
    // and the flag tells the caller to give up the run, since the next application would meet the
    // same trouble.
    if (!m_printer) {
      try {
        m_printer = loadPdfPrinter(m_settings);
      } catch (const std::exception& error) {
        officeUnavailable = true;
        return messageOf(error);
      }
    }
    // Only loading is guarded by a catch in this method. An exception from printing or writing
    // goes on to the caller, which reports it for this one application and continues.
    const PdfPrintOutcome outcome = m_printer->print(record);
    if (!outcome.printed) {
      officeUnavailable = outcome.officeUnavailable;
      return outcome.failure;
    }
    // The check comes before writeWholeFile, so an incomplete PDF never reaches the target, not
    // even with --force.
    if (!isWholePdf(outcome.pdf)) return QStringLiteral("LibreOffice 没有写出完整的PDF文件");
    writeWholeFile(target, outcome.pdf, m_replace);
    // The caller takes an empty string for success, so a failing path has to give some text.
    return {};
  }

  void finish() {
    // There is no printer when no application got as far as needing one, for example when each
    // target already existed.
    if (m_printer) m_printer->finish();
  }

 private:
  PdfPrinterSettings m_settings;
  bool m_replace;
  std::unique_ptr<PdfPrinter> m_printer;
};

}  // namespace

int printApplications(const QStringList& args) {
  CommandLine parser;
  parser.setApplicationDescription(QStringLiteral(
      "把已保存的申报资料填入打印模板（程序文件夹中的 dot/Ondrevel.dot），由自行\n"
      "启动的无界面 LibreOffice 打印，保存为PDF文件。整批只用一个 LibreOffice，\n"
      "结束时关闭它。申报资料由唯一编号或与 list 相同的选择条件指定。\n"
      "--pdf-dir 中的文件像 export 一样以受理编号命名，没有受理编号的以唯一编号\n"
      "命名。PDF文件只在完整时出现；不加 --force 时绝不替换已有文件。每打印一份\n"
      "输出一行“唯一编号 N：路径”；某份打印不成功时报告原因并继续。Ctrl-C 打印完\n"
      "当前一份后停止。\n"
      "退出状态：有任何一份打印不成功时为 1。"));
  addDatabaseOption(parser);
  parser.addOption({QStringLiteral("pdf"), QStringLiteral("要写出的PDF文件（只用于一个唯一编号）。"),
                    QStringLiteral("PDF文件")});
  parser.addOption({QStringLiteral("pdf-dir"), QStringLiteral("存放PDF文件的文件夹（不存在时自动创建）。"),
                    QStringLiteral("文件夹")});
  parser.addOption({QStringLiteral("force"), QStringLiteral("替换已有文件。")});
  addSearchOptions(parser);
  parser.addOption({QStringLiteral("office"), QStringLiteral("改用此 LibreOffice 程序（soffice）。"),
                    QStringLiteral("程序")});
  parser.addOption({QStringLiteral("timeout"),
                    QStringLiteral("LibreOffice 启动及每次应答的最长等待秒数（默认启动45秒、应答20秒）。"),
                    QStringLiteral("秒")});
  addReportOptions(parser);
  parser.addPositionalArgument(QStringLiteral("唯一编号"), QStringLiteral("已保存申报资料的唯一编号。"),
                               QStringLiteral("[唯一编号...]"));
  if (!parseCommandLine(parser, QStringLiteral("print"), args)) return 0;

  const QStringList given = parser.positionalArguments();
  const bool selection = anySearchOption(parser);
  if (!given.isEmpty() && selection) throw UsageError{QStringLiteral("唯一编号与选择条件不能同时使用")};
  if (given.isEmpty() && !selection) throw UsageError{QStringLiteral("没有给出唯一编号或选择条件")};
  QList<int> keys = serialNoArguments(given);
  const SearchConditions conditions = selection ? searchConditionsFrom(parser) : SearchConditions{};
  const QString pdf = parser.value(QStringLiteral("pdf"));
  const QString pdfDir = parser.value(QStringLiteral("pdf-dir"));
  if (!pdf.isEmpty() && !pdfDir.isEmpty()) throw UsageError{QStringLiteral("--pdf 与 --pdf-dir 不能同时使用")};
  if (pdf.isEmpty() && pdfDir.isEmpty())
    throw UsageError{QStringLiteral("必须用 --pdf <PDF文件> 或 --pdf-dir <文件夹> 指定要写出的文件")};
  if (!pdf.isEmpty() && (selection || keys.size() != 1))
    throw UsageError{QStringLiteral("--pdf 只用于一个唯一编号，多份申报资料请用 --pdf-dir")};
  const bool force = parser.isSet(QStringLiteral("force"));

  PdfPrinterSettings settings;
  settings.templatePath = printTemplatePath();
  settings.officeProgram = parser.value(QStringLiteral("office"));
  if (parser.isSet(QStringLiteral("timeout"))) {
    bool ok = false;
    const int seconds = parser.value(QStringLiteral("timeout")).trimmed().toInt(&ok);
    if (!ok || seconds < 1 || seconds > 3600) throw UsageError{QStringLiteral("--timeout 应为1至3600之间的秒数")};
    settings.startTimeoutMs = settings.callTimeoutMs = seconds * 1000;
  }

  QString folder;
  if (!pdf.isEmpty()) {
    const QFileInfo target(pdf);
    if (target.isDir()) throw OndrevelError(QStringLiteral("“%1”是文件夹").arg(pdf));
    if (target.exists() && !force) throw OndrevelError(QStringLiteral("文件“%1”已存在（加 --force 可替换）").arg(pdf));
    if (!target.absoluteDir().exists()) throw OndrevelError(QStringLiteral("“%1”所在的文件夹不存在").arg(pdf));
    folder = target.absolutePath();
  } else {
    if (QFileInfo(pdfDir).exists() && !QFileInfo(pdfDir).isDir())
      throw OndrevelError(QStringLiteral("“%1”不是文件夹").arg(pdfDir));
    if (!QDir().mkpath(pdfDir)) throw OndrevelError(QStringLiteral("无法创建文件夹“%1”").arg(pdfDir));
    folder = QFileInfo(pdfDir).absoluteFilePath();
  }
  // What a killed run left half-written here.
  removeLeftovers(folder);

  auto database = openDatabase(parser);
  if (selection) {
    keys = selectedKeys(*database, conditions);
    if (keys.isEmpty()) {
      if (!parser.isSet(QStringLiteral("quiet"))) printErr(QStringLiteral("没有符合条件的申报资料\n"));
      return 0;
    }
  }
  RegisterStore store(*database);
  ItemRun batch(ItemRun::Progress::Bar, reportOptions(parser));
  PrintRun run(settings, force);
  RunFileNames fileNames;
  batch.run(keys, [&](int key) -> ItemOutcome {
    QString failure;
    QString path;
    bool officeUnavailable = false;
    try {
      // The record exactly as the window holds it after opening this application.
      std::optional<ApplicationRecord> record = store.load(key);
      if (!record) throw OndrevelError(QStringLiteral("没有唯一编号为%1的申报资料").arg(key));
      record = asWindowHoldsIt(*record);
      path = pdf.isEmpty()
                 ? QDir(pdfDir).filePath(fileNames.next(record->text(FieldId::SerialNumber), key) + QStringLiteral(".pdf"))
                 : pdf;
      failure = run.print(*record, path, officeUnavailable);
    } catch (const std::exception& error) {
      failure = messageOf(error);
    }
    if (failure.isEmpty()) {
      const QString shown = pdf.isEmpty() ? QDir::cleanPath(path) : pdf;
      ItemOutcome printed(ItemOutcome::Result::Done, QStringLiteral("printed"),
                          QStringLiteral("唯一编号 %1：%2\n").arg(key).arg(oneLine(shown)));
      printed.key = key;
      printed.file = shown;
      return printed;
    }
    // Without an office nothing more prints: the run stops rather than fail each of the rest.
    ItemOutcome outcome = applicationFailed(key, QStringLiteral("打印不成功"), failure);
    outcome.stopsRun = officeUnavailable;
    return outcome;
  });
  run.finish();
  return batch.end(
      [](const RunTally& tally) {
        return QStringLiteral("已中断：%1份申报资料中有%2份未打印\n").arg(tally.total).arg(tally.left());
      },
      [](const RunTally& tally) { return QStringLiteral("已停止：其余%1份申报资料未打印\n").arg(tally.left()); });
}

}  // namespace ondrevel::cli
