#include "cli/CliCommon.h"

#include <cstdio>

namespace ondrevel::cli {

std::vector<Command>& commands() {
  static std::vector<Command> list;
  return list;
}

void printOut(const QString& text) { writeOut(text.toUtf8()); }

void writeOut(QByteArrayView bytes) {
  // An empty view may have no data at all, which fwrite must not be given.
  if (bytes.isEmpty()) return;
  std::fwrite(bytes.data(), 1, size_t(bytes.size()), stdout);
  std::fflush(stdout);
}

void printErr(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, bytes.size(), stderr);
  std::fflush(stderr);
}

}  // namespace ondrevel::cli
