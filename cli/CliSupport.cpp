/*
 * Holds what the subcommands share in handling options, the terminal and the database.
 * parseCommandLine runs Qt's parser over a CommandLine, whose own record of options and arguments
 * supplies the help text and names unknown options; openDatabase then takes the parsed options.
 * Interrupts go through one flag: InterruptGuard installs the handler, the handler sets the flag,
 * and readStdinLine polls it. Help and table layout rest on charWidth, so that Chinese text lines
 * up.
 */
#include "cli/CliSupport.h"

#include "cli/TerminalText.h"

#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QTranslator>
#include <cerrno>
#include <limits>

#include "db/ConnectionReport.h"
#include "db/ConnectionSettings.h"
#include "db/Database.h"
#include "platform/Errors.h"
#include "platform/NativeFileName.h"
#include "platform/ProgramFolder.h"
#include "platform/ProgramInfo.h"

namespace ondrevel::cli {

// ---- Options and help ------------------------------------------------------------

CommandLine::CommandLine() {
  // Help is an ordinary recorded option here, so it heads the option list in helpText and
  // firstUnknownOption knows it. parseCommandLine acts on it.
  addOption({{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("显示本帮助。")});
}

// The Qt function of this name is not virtual: an option added through a base reference would work
// but be absent from the help. One that Qt refuses, such as a name already in use, is not
// recorded.
bool CommandLine::addOption(const QCommandLineOption& option) {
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
    for (const QString& n : option.names()) names << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
    QString left = names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty()) left += QStringLiteral(" <") + option.valueName() + u'>';
    options.append({left, option.description()});
  }
  QList<std::pair<QString, QString>> arguments;
  for (const Positional& p : m_positionals) arguments.append({p.name, p.description});
  int width = 0;
  // One width for both lists keeps options and arguments in line with each other. It is measured
  // in terminal columns, since 文件 has 2 characters but takes 4 columns.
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

// Looks for the first argument with an option name that was not declared and returns it whole, or
// an empty string when there is none.
QString CommandLine::firstUnknownOption(const QStringList& args) const {
  const auto option = [this](const QString& optionName) -> const QCommandLineOption* {
    for (const QCommandLineOption& o : m_options)
      if (o.names().contains(optionName)) return &o;
    return nullptr;
  };
  for (const QString& arg : args) {
    if (arg == QStringLiteral("--")) break;
    if (arg.size() < 2 || !arg.startsWith(u'-')) continue;
    if (arg.startsWith(QStringLiteral("--"))) {
      // Only the part before the first equals sign is the name: --db=a.db is looked up as db.
      if (!option(arg.mid(2).section(u'=', 0, 0))) return arg;
      continue;
    }
    // Short options may be written together ("-hv"); one that takes a value takes the rest.
    for (qsizetype i = 1; i < arg.size(); ++i) {
      // For -hx, h is known and the walk goes on to x, which is not, so the whole -hx is returned.
      const QCommandLineOption* known = option(arg.mid(i, 1));
      if (!known) return arg;
      if (!known->valueName().isEmpty()) break;
    }
  }
  return {};
}

// Relies on the subcommand declaring its argument under exactly this name; another wording loses
// the hint about names that begin with a dash.
bool CommandLine::takesFiles() const {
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
  // Uses lstat rather than stat, so a symbolic link whose target is gone still counts as an
  // existing name.
  if (::lstat(nativeFileName(unknown).constData(), &info) == 0)
    return QStringLiteral("未知选项“%1”；文件“%1”的名称以“-”开头，请写在“--”之后：ondrevel-cli %2 -- %1")
        .arg(shownFileName(unknown), name);
  if (parser.takesFiles())
    return QStringLiteral("未知选项“%1”（文件名以“-”开头时，请写在“--”之后）").arg(shownFileName(unknown));
  return QStringLiteral("未知选项“%1”").arg(shownFileName(unknown));
}

}  // namespace

// Returns false when the help was printed, and the caller then ends with success. Bad options
// throw first, so --help beside an unknown option gives the error.
bool parseCommandLine(CommandLine& parser, const QString& name, const QStringList& args) {
  if (!parser.parse(QStringList{QStringLiteral("ondrevel-cli ") + name} + args))
    throw UsageError{parser.unknownOptionNames().isEmpty() ? parser.errorText() : parseErrorText(parser, name, args)};
  if (parser.isSet(QStringLiteral("help"))) {
    printOut(parser.helpText(name));
    return false;
  }
  return true;
}

void addDatabaseOption(CommandLine& parser) {
  parser.addOption({QStringLiteral("db"), QStringLiteral("改用此本地数据库文件（默认由 config.ini 选定）。"),
                    QStringLiteral("文件")});
  parser.addOption({QStringLiteral("verbose"), QStringLiteral("在标准错误上说明所用的数据库。")});
}

QString localDatabasePath(const QString& path) {
  const QString folder = qEnvironmentVariable(kDataFolderVariable);
  // A relative folder would depend on the working directory again: not the window's.
  if (folder.isEmpty() || !QDir::isAbsolutePath(folder) || QDir::isAbsolutePath(path)) return path;
  return QDir(folder).filePath(path);
}

namespace {

// The texts of Qt's command-line parser that reach the user: its parse errors.
// Without the trailing full stop, as every other line of the companion.
class ParserTexts : public QTranslator {
 public:
  using QTranslator::QTranslator;
  // No translation file is loaded, so the base class would call itself empty; the texts are in
  // translate.
  bool isEmpty() const override { return false; }
  // An empty result tells Qt that this translator has no text, which leaves the English one. The
  // keys must match Qt's source texts to the letter.
  QString translate(const char* context, const char* source, const char*, int) const override {
    if (qstrcmp(context, "QCommandLineParser") != 0) return {};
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
  // Created once, on the first call, and owned by the application object, which must therefore
  // exist already.
  static ParserTexts* texts = new ParserTexts(QCoreApplication::instance());
  QCoreApplication::installTranslator(texts);
}

QString databaseDescription(const ConnectionSettings& settings) { return describeDatabase(settings); }

std::unique_ptr<Database> openDatabase(const QCommandLineParser& parser, Access access) {
  ConnectionSettings settings;
  if (parser.isSet(QStringLiteral("db"))) {
    settings.engine = DbEngine::Sqlite;
    settings.sqlitePath = parser.value(QStringLiteral("db"));
    if (settings.sqlitePath.isEmpty()) throw UsageError{QStringLiteral("--db 后面需要数据库文件名")};
  } else {
    settings = readConnectionSettings(programFolder());
    if (settings.isLocalFile()) settings.sqlitePath = localDatabasePath(settings.sqlitePath);
  }
  if (parser.isSet(QStringLiteral("verbose"))) printErr(QStringLiteral("数据库：%1\n").arg(databaseDescription(settings)));
  if (settings.isLocalFile()) {
    struct stat info {};
    if (::stat(QFile::encodeName(settings.sqlitePath).constData(), &info) != 0) {
      const int error = errno;
      // Behind a folder the user may not enter the file may well be there: only a
      // name that leads nowhere is missing, and only then does init-db help.
      if (error != ENOENT && error != ENOTDIR)
        throw OndrevelError(
            QStringLiteral("无法打开数据库文件“%1”：%2").arg(settings.sqlitePath, systemReason(error)));
      throw OndrevelError(QStringLiteral("数据库文件“%1”不存在（可用 ondrevel-cli init-db%2 创建）")
                              .arg(settings.sqlitePath,
                                   parser.isSet(QStringLiteral("db")) ? QStringLiteral(" --db <文件>") : QString()));
    }
    if (S_ISDIR(info.st_mode))
      throw OndrevelError(QStringLiteral("数据库“%1”是文件夹，不是文件").arg(settings.sqlitePath));
  }
  const QString what = settings.isLocalFile()
                           ? QStringLiteral("数据库“%1”").arg(settings.sqlitePath)
                           : QStringLiteral("%1服务器上的数据库").arg(engineName(settings.engine));
  std::unique_ptr<Database> database;
  try {
    database = Database::open(settings, access);
  } catch (const std::exception& error) {
    throw OndrevelError(QStringLiteral("无法打开%1：%2").arg(what, messageOf(error)));
  }
  try {
    database->requireProgramTables();
  } catch (const std::exception& error) {
    throw OndrevelError(QStringLiteral("%1：%2").arg(what, messageOf(error)));
  }
  return database;
}

// Read as 64 bits and then held against the range of int, so 2147483648 is refused rather than
// wrapped to a negative key. Negative numbers and surrounding blanks are accepted.
int serialNoArgument(const QString& text) {
  bool ok = false;
  const qlonglong value = text.trimmed().toLongLong(&ok);
  if (!ok || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    throw UsageError{QStringLiteral("“%1”不是唯一编号（唯一编号是整数）").arg(text)};
  return static_cast<int>(value);
}

// The first bad text throws, so the caller gets no keys at all when one of them is wrong.
QList<int> serialNoArguments(const QStringList& texts) {
  QList<int> keys;
  for (const QString& text : texts) keys << serialNoArgument(text);
  return keys;
}

// ---- Ctrl-C -------------------------------------------------------------------

namespace {

// A signal handler may write to a volatile sig_atomic_t; the handler does nothing more, because
// little else is permitted inside one.
volatile sig_atomic_t g_interrupted = 0;
// The earlier actions live in globals, one set in all, so guards must not be nested: an inner one
// would save onInterrupt over the original action.
struct sigaction g_previousInt;
struct sigaction g_previousTerm;
struct sigaction g_previousHangUp;

extern "C" void onInterrupt(int) { g_interrupted = 1; }

}  // namespace

InterruptGuard::InterruptGuard() {
  // Cleared before the handlers go in; done afterwards, it could wipe out a signal that had just
  // arrived.
  g_interrupted = 0;
  struct sigaction action = {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  // The first signal only asks the run to stop; the handler is then reset, so a
  // second one ends the process the ordinary way. Calls in progress (the
  // database's file writes) are resumed rather than failed.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(SIGINT, &action, &g_previousInt);
  sigaction(SIGTERM, &action, &g_previousTerm);
  // The terminal closed (a remote session dropped): the run may not go on
  // unattended, but the file being worked on is finished and reported first.
  sigaction(SIGHUP, &action, &g_previousHangUp);
}

InterruptGuard::~InterruptGuard() {
  sigaction(SIGINT, &g_previousInt, nullptr);
  sigaction(SIGTERM, &g_previousTerm, nullptr);
  sigaction(SIGHUP, &g_previousHangUp, nullptr);
}

bool InterruptGuard::interrupted() { return g_interrupted != 0; }

bool stdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }
bool stderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

// Gives nothing on an interrupt, a failed poll, or input that ends before any byte. An empty line
// comes back as an empty string, so the caller can tell the two apart.
std::optional<QString> readStdinLine() {
  QByteArray line;
  for (;;) {
    if (InterruptGuard::interrupted()) return std::nullopt;
    // The handlers ask for interrupted calls to be resumed, so a blocking read would sleep on
    // through Ctrl-C. Waiting at most 100 ms at a time lets the loop look at the flag again.
    pollfd in{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&in, 1, 100);
    if (ready < 0 && errno != EINTR) return std::nullopt;
    if (ready <= 0) continue;
    char c = 0;
    // One byte at a time, past stdio's buffers, so that whatever follows the line break stays for
    // the next reader of stdin.
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      return line.isEmpty() ? std::nullopt : std::optional<QString>(TerminalCharset::current().decode(line));
    if (c == '\n') break;
    line += c;
  }
  if (line.endsWith('\r')) line.chop(1);
  return TerminalCharset::current().decode(line);
}

// ---- Terminal columns -----------------------------------------------------------

namespace {

bool isWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Marks are tested before the wide ranges because some lie inside them: U+3099, a combining mark,
// is within 0x3041 to 0x33FF and must take no column.
int charWidth(char32_t c) {
  const QChar::Category category = QChar::category(c);
  if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing || (c >= 0x200B && c <= 0x200F))
    return 0;
  return isWide(c) ? 2 : 1;
}

}  // namespace

int displayWidth(const QString& text) {
  int width = 0;
  for (const char32_t c : text.toUcs4()) width += charWidth(c);
  return width;
}

// Text that is already too wide is returned uncut: padding 文件 to 6 adds 2 spaces, to 3 adds none.
QString padToWidth(const QString& text, int width) {
  const int have = displayWidth(text);
  return have >= width ? text : text + QString(width - have, u' ');
}

QString oneLine(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    // Tested before the control characters, so that tabs and line breaks turn into spaces rather
    // than escapes. Each gets a space of its own, so CR LF gives two.
    if ((c.unicode() >= 0x09 && c.unicode() <= 0x0D) || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
      out += u' ';
    else if (isControlCharacter(c))
      out += escapedControl(c);
    else if (isInvisibleFormatCharacter(c))
      out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
    else
      out += c;
  }
  return out;
}

QString tableCell(const QString& text, int maxWidth) {
  // A few characters for each column: characters of no width (combining marks) let
  // one column hold several.
  const qsizetype lookedAt = 4 * qsizetype(maxWidth);
  // Text beyond the first four units per column is not looked at, so a long memo costs little.
  // Such a text gets the ellipsis even when its head is narrow.
  const bool whole = text.size() <= lookedAt;
  const QString head = oneLine(whole ? text : text.left(lookedAt));
  if (whole && displayWidth(head) <= maxWidth) return head;
  // As many characters as leave a column for the "…".
  QString cell;
  int width = 0;
  for (const char32_t c : head.toUcs4()) {
    // With a width of 6, 委托生产 needs 8 columns: two characters take 4, a third would reach 6 and
    // exceed 5, so the cell is 委托….
    if (width + charWidth(c) > maxWidth - 1) break;
    cell += QString::fromUcs4(&c, 1);
    width += charWidth(c);
  }
  return cell + QStringLiteral("…");
}

// ---- Progress -----------------------------------------------------------------

ProgressBar::ProgressBar(int total) : m_total(total), m_enabled(total > 1 && stderrIsTerminal()) {}

ProgressBar::~ProgressBar() { clear(); }

void ProgressBar::show(int done) {
  if (!m_enabled) return;
  constexpr int kWidth = 30;
  // The product is taken in 64 bits so that a large count cannot overflow. For 7 of 20, 10 of the
  // 30 marks are filled and 35% is shown.
  const int filled = m_total > 0 ? int(qint64(done) * kWidth / m_total) : kWidth;
  const int percent = m_total > 0 ? int(qint64(done) * 100 / m_total) : 100;
  printErr(QStringLiteral("\r[%1%2] %3% %4/%5")
               .arg(QString(filled, u'#'), QString(kWidth - filled, u'.'))
               .arg(percent, 3)
               .arg(done)
               .arg(m_total));
  m_drawn = true;
}

void ProgressBar::clear() {
  // Without a drawn bar nothing is written, so a second call does nothing and a redirected stderr
  // gets no escape sequence.
  if (!m_drawn) return;
  printErr(QStringLiteral("\r\x1b[K"));
  m_drawn = false;
}

}  // namespace ondrevel::cli
