// ondrevel-cli: the program's operations for batches of applications.
#include <clocale>

#include <QCoreApplication>
#include <QStringView>

#include "cli/Commands.h"
#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/TerminalText.h"
#include "platform/Errors.h"
#include "platform/ProgramInfo.h"
#include "platform/QtTexts.h"

using namespace ondrevel::cli;

namespace {

struct Command {
  QStringView name;
  QStringView summary;
  int (*run)(const QStringList& args);  // args without the command's name
};

// Every subcommand, in the order the help lists them.
constexpr Command kCommands[] = {
    {u"init-db", u"创建数据库", initDatabase},
    {u"import", u"把交换文件导入为新的申报资料", importFiles},
    {u"export", u"把已保存的申报资料写成交换文件", exportApplications},
    {u"check", u"检查交换文件，不导入", checkFiles},
    {u"list", u"像查询窗口一样列出已保存的申报资料", listApplications},
    {u"report", u"按月份、省份、剂型等统计申报资料份数", reportApplications},
    {u"show", u"显示一份已保存申报资料的全部字段", showApplication},
    {u"delete", u"删除已保存的申报资料", deleteApplications},
    {u"print", u"把已保存的申报资料打印成PDF文件", printApplications},
};

QString usage() {
  QString text = QStringLiteral("用法：ondrevel-cli <命令> [选项] [参数]\n\n命令：\n");
  for (const Command& c : kCommands) text += QStringLiteral("  %1  %2\n").arg(c.name, -10).arg(c.summary);
  text += QStringLiteral(
      "\n“ondrevel-cli <命令> --help”显示该命令的详细说明，“ondrevel-cli --version”显示版本号。\n"
      "\n数据库由程序文件夹中的 config.ini 选定：本地数据库文件 dbs/EntDBS.db（相对于当前文件夹；\n"
      "安装的 ondrevel-cli 在没有 dbs 文件夹的文件夹中运行时，用窗口程序的数据库\n"
      "~/.local/share/ondrevel/dbs/EntDBS.db），或 server.ini 指定的服务器。用到数据库的命令\n"
      "加 --verbose 时说明所用的数据库，加 --db <文件> 时改用另一个本地数据库文件。\n");
  return text;
}

// Qt's own notes (driver and connection chatter) are for developers; users of the
// companion see its one clear line per problem. ONDREVEL_CLI_QT_MESSAGES=1 shows them.
void quietQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg || type == QtCriticalMsg || qEnvironmentVariableIsSet("ONDREVEL_CLI_QT_MESSAGES"))
    printErr(qFormatLogMessage(type, context, message) + u'\n');
}

// An error line as the terminal shows it: one line, never empty, the names and
// values it quotes without raw control characters.
QString reason(const QString& message) {
  const QString line = oneLine(message).trimmed();
  return line.isEmpty() ? QStringLiteral("出错了，但没有得到原因") : line;
}

}  // namespace

int main(int argc, char** argv) {
  // The locale's character set is the terminal's: what the companion writes and
  // the arguments it is given are in it.
  std::setlocale(LC_ALL, "");
  qInstallMessageHandler(quietQtMessages);
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("ondrevel-cli"));
  // The parser's own texts are asked before Qt's catalogue.
  ondrevel::installQtChineseTexts(app);
  installParserTexts();
  QStringList args = terminalArguments(argc, argv);
  if (args.size() == 1 && args.front() == QStringLiteral("--version")) {
    printOut(QStringLiteral("ondrevel-cli %1\n").arg(ondrevel::programVersion()));
    return 0;
  }
  if (args.isEmpty() || args.front() == QStringLiteral("--help") || args.front() == QStringLiteral("-h")) {
    (args.isEmpty() ? printErr : printOut)(usage());
    return args.isEmpty() ? 2 : 0;
  }
  const QString name = args.takeFirst();
  for (const Command& command : kCommands) {
    if (command.name != name) continue;
    try {
      return command.run(args);
    } catch (const UsageError& error) {
      printErr(QStringLiteral("ondrevel-cli %1: %2\n").arg(name, reason(error.message)));
      return 2;
    } catch (const std::exception& error) {
      printErr(QStringLiteral("ondrevel-cli %1: %2\n").arg(name, reason(ondrevel::messageOf(error))));
      return 1;
    }
  }
  printErr(QStringLiteral("ondrevel-cli: 未知命令“%1”\n\n").arg(oneLine(name)) + usage());
  return 2;
}
