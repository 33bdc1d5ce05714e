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
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Imports exchange files as new applications, each in its own transaction.\n"
      "Prints \"FILE: SerialNo N\" on stdout for each file saved and the reason on stderr\n"
      "for each file refused; the other files go on. Ctrl-C finishes the current file\n"
      "and stops. Exit status: 0 all imported, 1 some refused or not saved, 130 interrupted."));
  addDatabaseOption(parser);
  parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Exchange files (.xml)."),
                               QStringLiteral("FILE..."));
  if (!parseCommandLine(parser, QStringLiteral("import"), args)) return 0;
  const QStringList files = parser.positionalArguments();
  if (files.isEmpty()) throw UsageError{QStringLiteral("no files given")};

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
      printErr(QStringLiteral("%1: refused: %2\n").arg(file, oneLine(refusal)));
    } else {
      // An imported application has no key yet: the save inserts it.
      const SaveOutcome outcome = store.save(*record, QString());
      if (outcome.status == SaveOutcome::Status::Saved) {
        ++imported;
        storeFailuresInRow = 0;
        printOut(QStringLiteral("%1: SerialNo %2\n").arg(file).arg(outcome.serialNo));
      } else {
        ++notSaved;
        ++storeFailuresInRow;
        printErr(QStringLiteral("%1: not saved: %2\n").arg(file, oneLine(outcome.error)));
      }
    }
    progress.show(done);
  }
  progress.clear();

  const int left = int(files.size()) - done;
  QString summary = QStringLiteral("imported %1 of %2 files").arg(imported).arg(files.size());
  if (refused) summary += QStringLiteral(", %1 refused").arg(refused);
  if (notSaved) summary += QStringLiteral(", %1 not saved").arg(notSaved);
  if (left) summary += QStringLiteral(", %1 not read").arg(left);
  if (InterruptGuard::interrupted()) {
    printErr(QStringLiteral("interrupted: ") + summary + u'\n');
    return kExitInterrupted;
  }
  if (left) {
    printErr(QStringLiteral("stopped after %1 failed saves in a row: ").arg(kStoreFailuresBeforeStop) + summary + u'\n');
    return 1;
  }
  if (refused || notSaved) {
    printErr(summary + u'\n');
    return 1;
  }
  return 0;
}

const bool registered = [] {
  commands().push_back({QStringLiteral("import"), QStringLiteral("save exchange files as new applications"), importFiles});
  return true;
}();

}  // namespace
}  // namespace ondrevel::cli
