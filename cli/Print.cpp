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
      throw OndrevelError(QStringLiteral("cannot store %1: %2").arg(target, QString::fromLocal8Bit(std::strerror(errno))));
    return;
  }
  if (::link(from.constData(), to.constData()) != 0) {
    const int error = errno;
    if (error == EEXIST) throw OndrevelError(QStringLiteral("%1 exists (--force replaces it)").arg(target));
    throw OndrevelError(QStringLiteral("cannot store %1: %2").arg(target, QString::fromLocal8Bit(std::strerror(error))));
  }
  ::unlink(from.constData());
}

int printToPdf(const QStringList& args) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Prints one saved application into the print template (dot/Ondrevel.dot in the\n"
      "program folder) with a headless LibreOffice of its own, and stores it as PDF.\n"
      "An existing file is never replaced without --force."));
  addDatabaseOption(parser);
  parser.addOption({QStringLiteral("pdf"), QStringLiteral("The PDF file to write."), QStringLiteral("OUT")});
  parser.addOption({QStringLiteral("force"), QStringLiteral("Replace an existing file.")});
  parser.addPositionalArgument(QStringLiteral("serialno"), QStringLiteral("Key of a saved application."),
                               QStringLiteral("SERIALNO"));
  if (!parseCommandLine(parser, QStringLiteral("print"), args)) return 0;
  if (parser.positionalArguments().size() != 1) throw UsageError{QStringLiteral("print takes one SerialNo")};
  const int key = serialNoArgument(parser.positionalArguments().front());
  const QString target = parser.value(QStringLiteral("pdf"));
  if (target.isEmpty()) throw UsageError{QStringLiteral("--pdf OUT is required")};
  const bool force = parser.isSet(QStringLiteral("force"));
  const QFileInfo targetInfo(target);
  if (targetInfo.isDir()) throw OndrevelError(QStringLiteral("%1 is a folder").arg(target));
  if (targetInfo.exists() && !force) throw OndrevelError(QStringLiteral("%1 exists (--force replaces it)").arg(target));
  if (!targetInfo.absoluteDir().exists())
    throw OndrevelError(QStringLiteral("the folder of %1 does not exist").arg(target));

  std::optional<ApplicationRecord> record;
  {
    auto database = openDatabase(parser);
    RegisterStore store(*database);
    record = store.load(key);
  }
  if (!record) throw OndrevelError(QStringLiteral("no application has the SerialNo %1").arg(key));
  record = asWindowHoldsIt(*record);

  // The office writes beside the target under a name of its own; only a complete
  // PDF takes the target's name.
  QTemporaryFile partial(targetInfo.absoluteDir().filePath(QStringLiteral(".ondrevel-print-XXXXXX.pdf")));
  if (!partial.open()) throw OndrevelError(QStringLiteral("cannot write in the folder of %1: %2").arg(target, partial.errorString()));
  partial.close();

  // A Ctrl-C waits for the print to end, so the office it started is ended too.
  InterruptGuard interrupt;
  try {
    printApplicationToPdf(*record, printTemplatePath(), partial.fileName());
  } catch (const std::exception& error) {
    throw OndrevelError(QStringLiteral("printing SerialNo %1 failed: %2").arg(key).arg(oneLine(messageOf(error))));
  }
  if (InterruptGuard::interrupted()) {
    printErr(QStringLiteral("interrupted: nothing stored\n"));
    return kExitInterrupted;
  }
  if (QFileInfo(partial.fileName()).size() == 0)
    throw OndrevelError(QStringLiteral("printing SerialNo %1 gave no PDF").arg(key));
  // Temporary files are private; the PDF gets the permissions of any new file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(QFile::encodeName(partial.fileName()).constData(), 0666 & ~mask);
  putInPlace(partial.fileName(), target, force);
  printOut(QStringLiteral("SerialNo %1: %2\n").arg(key).arg(target));
  return 0;
}

const bool registered = [] {
  commands().push_back({QStringLiteral("print"), QStringLiteral("print a saved application to PDF"), printToPdf});
  return true;
}();

}  // namespace
}  // namespace ondrevel::cli
