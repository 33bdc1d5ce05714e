#pragma once
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace ondrevel::cli {

// A failure the companion reports on stderr as one clear line (no stack trace).
struct UsageError {
  QString message;
};

struct Command {
  QString name;
  QString summary;
  std::function<int(const QStringList& args)> run;  // args without the command name
};

// Every subcommand registers itself here.
std::vector<Command>& commands();

// Messages, tables and tab-separated text, in the terminal's character set.
void printOut(const QString& text);  // stdout
void printErr(const QString& text);  // stderr
// JSON, which is UTF-8 whatever the terminal's character set.
void printUtf8(const QString& text);  // stdout
void writeOut(QByteArrayView bytes);  // stdout as it is

}  // namespace ondrevel::cli
