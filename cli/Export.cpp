// export: the exchange file of saved applications, the same bytes the window's
// Export writes after the application has been opened from the search dialog.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "cli/CliSupport.h"
#include "cli/SafeFileName.h"
#include "db/Database.h"
#include "db/RegisterStore.h"
#include "exchange/ExchangeFile.h"
#include "platform/Errors.h"
#include "platform/Gb.h"

namespace ondrevel::cli {
namespace {

// Creates `path` only if no file of that name exists (checked and created in one
// step), so a file appearing meanwhile is never overwritten either. A failed write
// leaves nothing behind.
void writeNewFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
    if (QFileInfo::exists(path)) throw OndrevelError(QStringLiteral("%1 exists (--force replaces it)").arg(path));
    throw OndrevelError(QStringLiteral("cannot create %1: %2").arg(path, file.errorString()));
  }
  const bool written = file.write(bytes) == bytes.size() && file.flush();
  const QString error = file.errorString();
  file.close();
  if (!written || file.error() != QFileDevice::NoError) {
    file.remove();
    throw OndrevelError(QStringLiteral("cannot write %1: %2").arg(path, error));
  }
}

int exportApplications(const QStringList& args) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Writes the exchange file of each saved application into FOLDER (default: the\n"
      "current folder), named after its acceptance number (受理编号), or after its\n"
      "SerialNo when it has none. An existing file is never replaced without --force.\n"
      "Prints \"SerialNo N: PATH\" for each file written. Exit status 1 when any failed."));
  addDatabaseOption(parser);
  parser.addOption({{QStringLiteral("o"), QStringLiteral("output")},
                    QStringLiteral("Folder for the files (created when missing)."), QStringLiteral("FOLDER"),
                    QStringLiteral(".")});
  parser.addOption({QStringLiteral("force"), QStringLiteral("Replace existing files.")});
  parser.addPositionalArgument(QStringLiteral("serialnos"), QStringLiteral("Keys of saved applications."),
                               QStringLiteral("SERIALNO..."));
  if (!parseCommandLine(parser, QStringLiteral("export"), args)) return 0;
  const QList<int> keys = serialNoArguments(parser.positionalArguments());
  if (keys.isEmpty()) throw UsageError{QStringLiteral("no SerialNo given")};
  const bool force = parser.isSet(QStringLiteral("force"));

  const QString folder = parser.value(QStringLiteral("output"));
  if (QFileInfo(folder).exists() && !QFileInfo(folder).isDir())
    throw OndrevelError(QStringLiteral("%1 is not a folder").arg(folder));
  if (!QDir().mkpath(folder)) throw OndrevelError(QStringLiteral("cannot create the folder %1").arg(folder));
  const QDir out(folder);

  auto database = openDatabase(parser);
  RegisterStore store(*database);
  InterruptGuard interrupt;

  int failed = 0;
  QSet<QString> namesThisRun;
  int done = 0;
  for (const int key : keys) {
    if (InterruptGuard::interrupted()) break;
    ++done;
    try {
      // The record exactly as the window holds it after opening this application.
      std::optional<ApplicationRecord> record = store.load(key);
      if (record) record = asWindowHoldsIt(*record);
      if (!record) throw OndrevelError(QStringLiteral("no application has this SerialNo"));
      QString base = safeFileBase(trimControlAndBlanks(record->text(FieldId::SerialNumber)));
      if (base.isEmpty()) base = QStringLiteral("SerialNo-%1").arg(key);
      // Two applications of one run with the same acceptance number keep both files.
      if (namesThisRun.contains(base.toLower())) base += QStringLiteral("-SerialNo-%1").arg(key);
      namesThisRun.insert(base.toLower());
      const QString path = out.filePath(base + QStringLiteral(".xml"));
      if (force)
        writeExchangeFile(path, *record);
      else
        writeNewFile(path, exchangeFileBytes(*record));
      printOut(QStringLiteral("SerialNo %1: %2\n").arg(key).arg(QDir::cleanPath(path)));
    } catch (const std::exception& error) {
      ++failed;
      printErr(QStringLiteral("SerialNo %1: not exported: %2\n").arg(key).arg(oneLine(messageOf(error))));
    }
  }
  if (InterruptGuard::interrupted()) {
    printErr(QStringLiteral("interrupted: %1 of %2 applications not exported\n").arg(keys.size() - done).arg(keys.size()));
    return kExitInterrupted;
  }
  return failed ? 1 : 0;
}

const bool registered = [] {
  commands().push_back({QStringLiteral("export"), QStringLiteral("write exchange files of saved applications"),
                        exportApplications});
  return true;
}();

}  // namespace
}  // namespace ondrevel::cli
