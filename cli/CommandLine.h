#pragma once
// A subcommand's options and arguments: parsing, the help it prints, and the keys
// it is given.
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

namespace ondrevel::cli {

// A mistake in how the companion was called: reported on stderr as one clear line
// (no stack trace), exit status 2.
struct UsageError {
  QString message;
};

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

// Puts the Qt parser's error texts ("unknown option" ...) into Chinese for this
// process; installed once, after the application object exists.
void installParserTexts();

// A key given on the command line: a whole number in the key's range; UsageError otherwise.
int serialNoArgument(const QString& text);
QList<int> serialNoArguments(const QStringList& texts);

}  // namespace ondrevel::cli
