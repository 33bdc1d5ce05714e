/*
 * Turns the command line into an exit status: the arguments are parsed once before the application
 * object exists and again after it, and the result is either answered as console text or handed to
 * runStartup, whose return value ends the process.
 */
#include <cstdio>

#include "app/CommandLine.h"
#include "app/Startup.h"
#include "platform/ErrorBox.h"

namespace {

void print(std::FILE* stream, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
  std::fflush(stream);
}

int answerWithoutWindow(const ondrevel::WindowCommandLine& line) {
  using Action = ondrevel::WindowCommandLine::Action;
  if (line.action == Action::Help) print(stdout, ondrevel::windowHelpText());
  if (line.action == Action::Version) print(stdout, ondrevel::windowVersionText());
  // Status 2 with the text on stderr sets this apart from help and version, which print to stdout
  // and return 0.
  if (line.action == Action::UsageError) {
    print(stderr, QStringLiteral("ondrevel: %1\n“ondrevel --help”显示用法。\n").arg(line.error));
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using Action = ondrevel::WindowCommandLine::Action;
  // --help and --version are answered before anything needs a display.
  QStringList raw;
  for (int i = 1; i < argc; ++i) raw << QString::fromLocal8Bit(argv[i]);
  const ondrevel::WindowCommandLine early = ondrevel::parseWindowCommandLine(raw);
  // A usage error is not answered yet: raw still holds options meant for Qt, such as -platform, so
  // only the second parse can judge it.
  if (early.action == Action::Help || early.action == Action::Version) return answerWithoutWindow(early);

  ondrevel::GuardedApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("ondrevel"));
  // What is left once Qt has taken its own options.
  const ondrevel::WindowCommandLine line = ondrevel::parseWindowCommandLine(app.arguments().mid(1));
  if (line.action != Action::Run) return answerWithoutWindow(line);
  ondrevel::StartupOptions options;
  // With an empty name runStartup sets no start file.
  options.importFile = line.file;
  return ondrevel::runStartup(app, options);
}
