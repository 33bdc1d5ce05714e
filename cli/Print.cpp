// print: a saved application filled into the print template by the window's own
// print code, in a headless office of its own, stored as PDF.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstring>

#include "cli/CliSupport.h"
#include "db/Database.h"
#include "db/RegisterStore.h"
#include "platform/Errors.h"
#include "print/PrintApplication.h"

namespace ondrevel::cli {
namespace {

// Puts the finished PDF in place in one step: replacing `target` only with --force,
// otherwise failing if a file of that name appeared meanwhile.
void putInPlace(const QString& finished, const QString& target, bool force) {
  const QByteArray from = QFile::encodeName(finished);
  const QByteArray to = QFile::encodeName(target);
  if (force) {
    if (::rename(from.constData(), to.constData()) != 0)
      throw OndrevelError(QStringLiteral("无法保存PDF文件“%1”：%2").arg(target, QString::fromLocal8Bit(std::strerror(errno))));
    return;
  }
  if (::link(from.constData(), to.constData()) != 0) {
    const int error = errno;
    if (error == EEXIST) throw OndrevelError(QStringLiteral("文件“%1”已存在（加 --force 可替换）").arg(target));
    throw OndrevelError(QStringLiteral("无法保存PDF文件“%1”：%2").arg(target, QString::fromLocal8Bit(std::strerror(error))));
  }
  ::unlink(from.constData());
}

int printToPdf(const QStringList& args) {
  CommandLine parser;
  parser.setApplicationDescription(QStringLiteral(
      "把一份已保存的申报资料填入打印模板（程序文件夹中的 dot/Ondrevel.dot），\n"
      "由自行启动的无界面 LibreOffice 打印，保存为PDF文件。\n"
      "不加 --force 时绝不替换已有文件。"));
  addDatabaseOption(parser);
  parser.addOption({QStringLiteral("pdf"), QStringLiteral("要写出的PDF文件。"), QStringLiteral("PDF文件")});
  parser.addOption({QStringLiteral("force"), QStringLiteral("替换已有文件。")});
  parser.addPositionalArgument(QStringLiteral("唯一编号"), QStringLiteral("已保存申报资料的唯一编号。"),
                               QStringLiteral("唯一编号"));
  if (!parseCommandLine(parser, QStringLiteral("print"), args)) return 0;
  if (parser.positionalArguments().size() != 1) throw UsageError{QStringLiteral("print 只接受一个唯一编号")};
  const int key = serialNoArgument(parser.positionalArguments().front());
  const QString target = parser.value(QStringLiteral("pdf"));
  if (target.isEmpty()) throw UsageError{QStringLiteral("必须用 --pdf <PDF文件> 指定要写出的文件")};
  const bool force = parser.isSet(QStringLiteral("force"));
  const QFileInfo targetInfo(target);
  if (targetInfo.isDir()) throw OndrevelError(QStringLiteral("“%1”是文件夹").arg(target));
  if (targetInfo.exists() && !force) throw OndrevelError(QStringLiteral("文件“%1”已存在（加 --force 可替换）").arg(target));
  if (!targetInfo.absoluteDir().exists())
    throw OndrevelError(QStringLiteral("“%1”所在的文件夹不存在").arg(target));

  std::optional<ApplicationRecord> record;
  {
    auto database = openDatabase(parser);
    RegisterStore store(*database);
    record = store.load(key);
  }
  if (!record) throw OndrevelError(QStringLiteral("没有唯一编号为%1的申报资料").arg(key));
  record = asWindowHoldsIt(*record);

  // The office writes beside the target under a name of its own; only a complete
  // PDF takes the target's name.
  QTemporaryFile partial(targetInfo.absoluteDir().filePath(QStringLiteral(".ondrevel-print-XXXXXX.pdf")));
  if (!partial.open()) throw OndrevelError(QStringLiteral("无法在“%1”所在的文件夹中写入：%2").arg(target, partial.errorString()));
  partial.close();

  // A Ctrl-C waits for the print to end, so the office it started is ended too.
  InterruptGuard interrupt;
  try {
    printApplicationToPdf(*record, printTemplatePath(), partial.fileName());
  } catch (const std::exception& error) {
    throw OndrevelError(QStringLiteral("打印唯一编号为%1的申报资料出错：%2").arg(key).arg(oneLine(messageOf(error))));
  }
  if (InterruptGuard::interrupted()) {
    printErr(QStringLiteral("已中断：没有保存任何文件\n"));
    return kExitInterrupted;
  }
  if (QFileInfo(partial.fileName()).size() == 0)
    throw OndrevelError(QStringLiteral("打印唯一编号为%1的申报资料没有得到PDF文件").arg(key));
  // Temporary files are private; the PDF gets the permissions of any new file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(QFile::encodeName(partial.fileName()).constData(), 0666 & ~mask);
  putInPlace(partial.fileName(), target, force);
  printOut(QStringLiteral("唯一编号 %1：%2\n").arg(key).arg(target));
  return 0;
}

const bool registered = [] {
  commands().push_back({QStringLiteral("print"), QStringLiteral("把已保存的申报资料打印成PDF文件"), printToPdf});
  return true;
}();

}  // namespace
}  // namespace ondrevel::cli
