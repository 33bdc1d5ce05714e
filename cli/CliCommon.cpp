#include "cli/CliCommon.h"

#include <cstdio>

#include "cli/TerminalText.h"

namespace ondrevel::cli {

namespace {

void writeTo(std::FILE* stream, QByteArrayView bytes) {
  // An empty view may have no data at all, which fwrite must not be given.
  if (!bytes.isEmpty()) std::fwrite(bytes.data(), 1, size_t(bytes.size()), stream);
  std::fflush(stream);
}

}  // namespace

std::vector<Command>& commands() {
  // Built on the first call, so a file that registers during static initialisation finds the list
  // ready whatever the initialisation order.
  static std::vector<Command> list;
  return list;
}

void printOut(const QString& text) { writeOut(TerminalCharset::current().encode(text)); }

void printUtf8(const QString& text) { writeOut(text.toUtf8()); }

void writeOut(QByteArrayView bytes) { writeTo(stdout, bytes); }

void printErr(const QString& text) { writeTo(stderr, TerminalCharset::current().encode(text)); }

}  // namespace ondrevel::cli
