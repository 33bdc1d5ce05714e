#pragma once
// What the subcommands share beyond the registry: their option parsing, the
// database they open, keys given on the command line, Ctrl-C between items, and
// text that lines up in a terminal.
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "cli/CliCommon.h"
#include "record/ApplicationRecord.h"

#include "db/Database.h"

namespace ondrevel::cli {

// Exit statuses beyond 0 (success), 1 (a failure) and 2 (a usage error).
inline constexpr int kExitInterrupted = 130;  // as a shell reports a Ctrl-C

// A subcommand's options. Qt's parser does the parsing; the help is written here,
// because Qt's own lines up its columns by characters, not by the terminal columns
// that Chinese descriptions and placeholders take, and it offers --help-all with
// Qt's own options, which mean nothing to a user of the companion.
class CommandLine : public QCommandLineParser {
 public:
  CommandLine();
  // These hide the parser's own so that the help knows every option and argument.
  bool addOption(const QCommandLineOption& option);
  void addPositionalArgument(const QString& name, const QString& description, const QString& syntax = QString());
  void setApplicationDescription(const QString& description);
  // The help of the subcommand `name`: usage line, description, options, arguments.
  QString helpText(const QString& name) const;
  // The first of `args` (before a "--") that is written as an option but names
  // none of this subcommand's, whole; empty when there is none.
  QString firstUnknownOption(const QStringList& args) const;
  // Whether the subcommand's arguments are file names.
  bool takesFiles() const;

 private:
  QString m_description;
  QList<QCommandLineOption> m_options;
  struct Positional {
    QString name;
    QString description;
    QString syntax;
  };
  QList<Positional> m_positionals;
};

// Parses `args` for the subcommand `name`. Returns false when --help was asked
// for and has been printed; throws UsageError on a bad option.
bool parseCommandLine(CommandLine& parser, const QString& name, const QStringList& args);

// The --db FILE and --verbose options of every subcommand that uses the database.
void addDatabaseOption(CommandLine& parser);

// Where the local database file of these settings is looked for: its name as
// given (relative to the working directory), or, when the launcher of an
// installed program names the user's data folder (ONDREVEL_DATA_FOLDER, an
// absolute path) and the name is relative, that name in the data folder, where
// the window keeps its database. A name given with --db is never moved.
QString localDatabasePath(const QString& path);

// The database as the program chooses it (config.ini in the program folder; the
// local file dbs/EntDBS.db under the working directory, or the server), or the
// local file named by --db. A missing local file is refused with a hint rather
// than the driver's bare "unable to open", a database without the program's tables
// (an empty file, another program's) as such. Commands that only read open it
// for reading: a local file is then never written. With --verbose, says on
// stderr which database it opens. Throws OndrevelError.
// Which database the settings name, as the user may look for it: a local file by
// its absolute path, a server by engine, host, port, database and user (never a
// password).
QString databaseDescription(const ConnectionSettings& settings);

std::unique_ptr<Database> openDatabase(const QCommandLineParser& parser, Access access = Access::ReadOnly);

// Puts the Qt parser's error texts ("unknown option" ...) into Chinese for this
// process; installed once, after the application object exists.
void installParserTexts();

// A key given on the command line: a whole number in the key's range; UsageError otherwise.
int serialNoArgument(const QString& text);
QList<int> serialNoArguments(const QStringList& texts);

// While one of these lives, the first Ctrl-C (SIGINT), SIGTERM or SIGHUP only sets a flag,
// so the item being worked on (one file, one transaction) is finished and the run
// stops before the next one; a second signal ends the process at once.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
  static bool interrupted();
};

bool stdinIsTerminal();
bool stderrIsTerminal();

// Reads one line from stdin (without its line end); nothing at end of input or
// when interrupted. Waits in short steps so that a Ctrl-C is seen at once.
std::optional<QString> readStdinLine();

// Columns a text takes in a terminal: two for East Asian wide and full-width
// characters, none for combining marks, one otherwise.
int displayWidth(const QString& text);
// `text` followed by blanks up to `width` terminal columns.
QString padToWidth(const QString& text, int width);

// A value on one line for a terminal: line breaks and tabs become blanks, other
// control characters (ESC, DEL, C1 controls) and the invisible format characters
// that reorder text (U+202E) their visible escaped form.
QString oneLine(const QString& text);

// A value for one cell of a table on the terminal: on one line, and cut with "…" when
// it would take more than `maxWidth` columns. However long the value, no more of it
// is looked at than can show.
QString tableCell(const QString& text, int maxWidth);

// A progress bar on stderr, drawn only when stderr is a terminal.
class ProgressBar {
 public:
  explicit ProgressBar(int total);
  ~ProgressBar();
  void show(int done);
  // Erases the bar so that a line can be printed; the next show() draws it again.
  void clear();

 private:
  int m_total;
  bool m_enabled;
  bool m_drawn = false;
};

}  // namespace ondrevel::cli
