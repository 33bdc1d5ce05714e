/*
 * Turns a subcommand's raw arguments into parsed options, a printed help text or a UsageError.
 * Each option and positional registered is given to Qt's parser and also recorded here, and the
 * help and the search for an unknown option read those records. A command therefore registers
 * everything first, calls parseCommandLine, and reads values only when that returns true. Qt's own
 * error texts pass through an application-wide translator, which has to be installed before the
 * parse.
 */
#include "cli/CommandLine.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QTranslator>
#include <limits>

#include "cli/Console.h"
#include "cli/TerminalText.h"
#include "platform/NativeFileName.h"

namespace ondrevel::cli {

// Registered like any other option, so help heads the list and -h counts as known in
// firstUnknownOption.
CommandLine::CommandLine() {
  addOption({{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("显示本帮助。")});
}

bool CommandLine::addOption(const QCommandLineOption& option) {
  // Qt refuses an option without a name or with one already taken; recording it anyway would make
  // the help list something the parser does not accept.
  if (!QCommandLineParser::addOption(option)) return false;
  m_options << option;
  return true;
}

void CommandLine::addPositionalArgument(const QString& name, const QString& description, const QString& syntax) {
  QCommandLineParser::addPositionalArgument(name, description, syntax);
  m_positionals << Positional{name, description, syntax};
}

void CommandLine::setApplicationDescription(const QString& description) {
  QCommandLineParser::setApplicationDescription(description);
  m_description = description;
}

QString CommandLine::helpText(const QString& name) const {
  QString usage = QStringLiteral("用法：ondrevel-cli ") + name + QStringLiteral(" [选项]");
  for (const Positional& p : m_positionals) usage += u' ' + (p.syntax.isEmpty() ? p.name : p.syntax);

  // Each entry's first column, then the descriptions lined up in terminal columns.
  QList<std::pair<QString, QString>> options;
  for (const QCommandLineOption& option : m_options) {
    QStringList names;
    // The names h and help become "-h, --help".
    for (const QString& n : option.names()) names << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
    QString left = names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty()) left += QStringLiteral(" <") + option.valueName() + u'>';
    options.append({left, option.description()});
  }
  QList<std::pair<QString, QString>> arguments;
  for (const Positional& p : m_positionals) arguments.append({p.name, p.description});
  // One width serves both sections: beside "-h, --help" (10 columns), an argument named 文件 (4
  // columns) is padded with six blanks.
  int width = 0;
  for (const auto& entry : options + arguments) width = std::max(width, displayWidth(entry.first));
  const auto section = [width](const QString& title, const QList<std::pair<QString, QString>>& entries) {
    QString text = u'\n' + title + u'\n';
    for (const auto& [left, description] : entries)
      text += QStringLiteral("  ") + padToWidth(left, width) + QStringLiteral("  ") + description + u'\n';
    return text;
  };

  QString text = usage + u'\n';
  if (!m_description.isEmpty()) text += u'\n' + m_description + u'\n';
  text += section(QStringLiteral("选项："), options);
  if (!arguments.isEmpty()) text += section(QStringLiteral("参数："), arguments);
  return text;
}

QString CommandLine::firstUnknownOption(const QStringList& args) const {
  const auto option = [this](const QString& optionName) -> const QCommandLineOption* {
    for (const QCommandLineOption& o : m_options)
      if (o.names().contains(optionName)) return &o;
    return nullptr;
  };
  for (const QString& arg : args) {
    if (arg == QStringLiteral("--")) break;
    // A lone "-" is an ordinary argument, not an option.
    if (arg.size() < 2 || !arg.startsWith(u'-')) continue;
    if (arg.startsWith(QStringLiteral("--"))) {
      // Only the part before "=" is looked up: "--db=x.db" is checked as "db".
      if (!option(arg.mid(2).section(u'=', 0, 0))) return arg;
      continue;
    }
    // Short options may be written together ("-hv"); one that takes a value takes the rest.
    for (qsizetype i = 1; i < arg.size(); ++i) {
      const QCommandLineOption* known = option(arg.mid(i, 1));
      if (!known) return arg;
      // The remaining characters are this option's value, so they must not be looked up as option
      // letters.
      if (!known->valueName().isEmpty()) break;
    }
  }
  return {};
}

bool CommandLine::takesFiles() const {
  // The positional's displayed name is the marker, so renaming it in a command also drops the
  // file-name hint from that command's errors.
  for (const Positional& p : m_positionals)
    if (p.name == QStringLiteral("文件")) return true;
  return false;
}

namespace {

// Qt's parser names an unknown "-name.xml" letter by letter, as short options
// written together. The argument is named whole instead; when it is a file, or
// the subcommand takes files, the way to give such a name is said too.
QString parseErrorText(const CommandLine& parser, const QString& name, const QStringList& args) {
  const QString unknown = parser.firstUnknownOption(args);
  if (unknown.isEmpty()) return parser.errorText();
  struct stat info {};
  // lstat does not follow links, so a dangling symbolic link still counts as a file. Both values
  // go into one arg() call, which keeps a "%2" inside a file name from being replaced in turn.
  if (::lstat(nativeFileName(unknown).constData(), &info) == 0)
    return QStringLiteral("未知选项“%1”；文件“%1”的名称以“-”开头，请写在“--”之后：ondrevel-cli %2 -- %1")
        .arg(shownFileName(unknown), name);
  if (parser.takesFiles())
    return QStringLiteral("未知选项“%1”（文件名以“-”开头时，请写在“--”之后）").arg(shownFileName(unknown));
  return QStringLiteral("未知选项“%1”").arg(shownFileName(unknown));
}

}  // namespace

bool parseCommandLine(CommandLine& parser, const QString& name, const QStringList& args) {
  // Qt skips the first element as the program's name, so one is put in front of the arguments.
  // parse() returns its failure, where process() would end the program itself.
  if (!parser.parse(QStringList{QStringLiteral("ondrevel-cli ") + name} + args))
    throw UsageError{parser.unknownOptionNames().isEmpty() ? parser.errorText() : parseErrorText(parser, name, args)};
  // Reached only after a clean parse: --help together with an unknown option is still a usage
  // error.
  if (parser.isSet(QStringLiteral("help"))) {
    printOut(parser.helpText(name));
    return false;
  }
  return true;
}

namespace {

// The texts of Qt's command-line parser that reach the user: its parse errors.
// Without the trailing full stop, as every other line of the companion.
class ParserTexts : public QTranslator {
 public:
  using QTranslator::QTranslator;
  // The base class reports empty until a translation file is loaded; the texts here come from code
  // instead.
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* source, const char*, int) const override {
    if (qstrcmp(context, "QCommandLineParser") != 0) return {};
    // The keys must equal Qt's source texts to the character, full stop included; otherwise the
    // lookup returns a null string and the text stays untranslated. Qt fills in %1 afterwards.
    static const std::pair<const char*, const char*> kTexts[] = {
        {"Unknown option '%1'.", "未知选项“%1”"},
        {"Unknown options: %1.", "未知选项：%1"},
        {"Missing value after '%1'.", "“%1”后面缺少值"},
        {"Unexpected value after '%1'.", "“%1”不接受值"},
    };
    for (const auto& [english, chinese] : kTexts)
      if (qstrcmp(source, english) == 0) return QString::fromUtf8(chinese);
    return {};
  }
};

}  // namespace

void installParserTexts() {
  // The application object becomes the parent and deletes the translator.
  static ParserTexts* texts = new ParserTexts(QCoreApplication::instance());
  QCoreApplication::installTranslator(texts);
}

int serialNoArgument(const QString& text) {
  bool ok = false;
  // Read as 64 bits first, so that 2147483648 is refused by the range check instead of wrapping to
  // a negative key. Surrounding blanks are accepted, as are negative numbers; empty text or "1.5"
  // fails the conversion.
  const qlonglong value = text.trimmed().toLongLong(&ok);
  if (!ok || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    throw UsageError{QStringLiteral("“%1”不是唯一编号（唯一编号是整数）").arg(text)};
  return static_cast<int>(value);
}

QList<int> serialNoArguments(const QStringList& texts) {
  QList<int> keys;
  // Order and duplicates are kept; the first bad key throws, so no partial list is returned.
  for (const QString& text : texts) keys << serialNoArgument(text);
  return keys;
}

}  // namespace ondrevel::cli
