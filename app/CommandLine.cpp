/*
 * Turns the arguments into one WindowCommandLine and supplies the help and version texts. A loop
 * sorts the arguments into options and files. The checks after it look for an unknown option
 * first, then for too many files, and last turn the single file into an absolute path.
 */
#include "app/CommandLine.h"

#include <QFileInfo>
#include <QUrl>

#include "platform/ProgramInfo.h"

namespace ondrevel {

WindowCommandLine parseWindowCommandLine(const QStringList& arguments) {
  WindowCommandLine line;
  QStringList files;
  bool optionsEnded = false;
  for (const QString& argument : arguments) {
    if (!optionsEnded && argument == QStringLiteral("--")) {
      // From here on a leading dash means nothing special: `-- -a.xml` names the file -a.xml.
      optionsEnded = true;
    } else if (!optionsEnded && (argument == QStringLiteral("--help") || argument == QStringLiteral("-h"))) {
      // Returns at once, so help wins over an unknown option before it: `--bad --help` gives Help.
      return {WindowCommandLine::Action::Help, {}, {}};
    } else if (!optionsEnded && argument == QStringLiteral("--version")) {
      return {WindowCommandLine::Action::Version, {}, {}};
    } else if (!optionsEnded && argument.startsWith(u'-') && argument.size() > 1) {
      // The loop goes on, because a later --help or --version still wins. Of several unknown
      // options the last one is reported. A lone "-" is too short to match and counts as a file.
      line.action = WindowCommandLine::Action::UsageError;
      line.error = QStringLiteral("未知选项“%1”").arg(argument);
    } else {
      files << argument;
    }
  }
  if (line.action == WindowCommandLine::Action::UsageError) return line;
  if (files.size() > 1) {
    line.action = WindowCommandLine::Action::UsageError;
    line.error = QStringLiteral("只能给出一个文件（给出了%1个）").arg(files.size());
    return line;
  }
  if (!files.isEmpty()) {
    // A desktop that hands over a URL instead of a path (%u) is understood too.
    const QUrl url(files.front());
    const QString path = url.isLocalFile() ? url.toLocalFile() : files.front();
    if (path.isEmpty()) {
      line.action = WindowCommandLine::Action::UsageError;
      line.error = QStringLiteral("文件名是空的");
      return line;
    }
    // A relative path is resolved against the folder current at this moment; whether the file
    // exists is not checked.
    line.file = QFileInfo(path).absoluteFilePath();
  }
  return line;
}

QString windowHelpText() {
  return QStringLiteral(
      "用法：ondrevel [选项] [文件]\n"
      "\n"
      "Ondrevel电子填报系统：填写药品委托生产申请表，保存在数据库中，查询、打开和删除，\n"
      "导出和导入企业委托生产电子申报资料XML文件，并通过 LibreOffice Writer 打印申请表。\n"
      "给出文件时，程序启动后即导入该文件，如同按下“导入”按钮；把文件拖放到窗口上也一样。\n"
      "\n"
      "选项：\n"
      "  -h, --help  显示本帮助。\n"
      "  --version   显示版本号。\n"
      "\n"
      "参数：\n"
      "  文件        启动后导入的电子申报资料XML文件。\n"
      "\n"
      "数据库由程序文件夹中的 config.ini 选定（本地数据库文件 dbs/EntDBS.db 相对于当前文件夹，\n"
      "或 server.ini 指定的服务器）；从桌面菜单或启动器 ondrevel 启动时，程序在用户自己的数据\n"
      "文件夹 ~/.local/share/ondrevel 中运行，首次启动时创建数据库。按 F1 显示程序的版本、所用的\n"
      "数据库以及恢复文件和设置文件的位置。\n");
}

QString windowVersionText() { return QStringLiteral("ondrevel %1\n").arg(programVersion()); }

}  // namespace ondrevel
