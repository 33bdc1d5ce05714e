#pragma once
#include <QString>
#include <QStringList>

namespace ondrevel {

// The window program's command line: `ondrevel [FILE]`, where FILE is an
// exchange file that the started window imports as its Import button does (the
// desktop's entry passes the file a user opens), and --help and --version,
// which show no window.
struct WindowCommandLine {
  enum class Action { Run, Help, Version, UsageError };
  Action action = Action::Run;
  QString file;   // absolute; empty: nothing to import
  QString error;  // UsageError: what is wrong, in Chinese
};

// Parses the arguments after the program's name. Qt's own options (-platform,
// -style ...) are taken by the application object, so these are looked at both
// before it exists (--help and --version must not need a display) and after.
WindowCommandLine parseWindowCommandLine(const QStringList& arguments);

QString windowHelpText();
QString windowVersionText();

}  // namespace ondrevel
