// delete: saved applications removed by key, each in its own transaction, after
// the search dialog's question (unless --yes).
#include "cli/CliSupport.h"
#include "db/Database.h"
#include "db/RegisterStore.h"
#include "platform/Errors.h"
#include "platform/Gb.h"

namespace ondrevel::cli {
namespace {

bool isYes(const QString& answer) {
  const QString a = answer.trimmed().toLower();
  return a == QStringLiteral("y") || a == QStringLiteral("yes") || a == QStringLiteral("是");
}

int deleteApplications(const QStringList& args) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Deletes saved applications. Asks for each one on the terminal unless --yes is\n"
      "given; without a terminal to ask on, --yes is required. Exit status 1 when any\n"
      "SerialNo names no application or a delete failed."));
  addDatabaseOption(parser);
  parser.addOption({{QStringLiteral("y"), QStringLiteral("yes")}, QStringLiteral("Delete without asking.")});
  parser.addPositionalArgument(QStringLiteral("serialnos"), QStringLiteral("Keys of saved applications."),
                               QStringLiteral("SERIALNO..."));
  if (!parseCommandLine(parser, QStringLiteral("delete"), args)) return 0;
  const QList<int> keys = serialNoArguments(parser.positionalArguments());
  if (keys.isEmpty()) throw UsageError{QStringLiteral("no SerialNo given")};
  const bool ask = !parser.isSet(QStringLiteral("yes"));
  if (ask && !stdinIsTerminal())
    throw UsageError{QStringLiteral("refusing to delete without confirmation: stdin is not a terminal "
                                    "to ask on (give --yes to delete without asking)")};

  auto database = openDatabase(parser);
  RegisterStore store(*database);
  InterruptGuard interrupt;

  int failed = 0;
  int done = 0;
  for (const int key : keys) {
    if (InterruptGuard::interrupted()) break;
    ++done;
    try {
      const std::optional<ApplicationRecord> record = store.load(key);
      if (!record) throw OndrevelError(QStringLiteral("no application has this SerialNo"));
      if (ask) {
        const QString name = trimControlAndBlanks(record->text(FieldId::EntName));
        printErr(QStringLiteral("是否删除[%1]企业的委托生产申报资料? (唯一编号 %2) [y/N] ").arg(oneLine(name)).arg(key));
        const std::optional<QString> answer = readStdinLine();
        if (!answer) printErr(QStringLiteral("\n"));
        if (InterruptGuard::interrupted()) break;
        if (!answer || !isYes(*answer)) {
          printErr(QStringLiteral("SerialNo %1: kept\n").arg(key));
          continue;
        }
      }
      if (!store.remove(key)) throw OndrevelError(QStringLiteral("no application has this SerialNo"));
      printOut(QStringLiteral("SerialNo %1: deleted\n").arg(key));
    } catch (const std::exception& error) {
      ++failed;
      printErr(QStringLiteral("SerialNo %1: not deleted: %2\n").arg(key).arg(oneLine(messageOf(error))));
    }
  }
  if (InterruptGuard::interrupted()) {
    printErr(QStringLiteral("interrupted: the applications not yet confirmed were kept\n"));
    return kExitInterrupted;
  }
  return failed ? 1 : 0;
}

const bool registered = [] {
  commands().push_back({QStringLiteral("delete"), QStringLiteral("delete saved applications"), deleteApplications});
  return true;
}();

}  // namespace
}  // namespace ondrevel::cli
