// Writes the tables of hand-written exchange files (tests/exchange/ExchangeTables.h)
// into a folder, as seeds for the fuzz run beside the committed corpus: the hostile
// shapes at full size, the longest values, every character, every encoding. Files
// longer than the fuzz run's input limit are left out. Prints that limit (one byte
// more than an exchange file may have, so the size refusal is reached too).
//   fuzz_exchange_seeds FOLDER
#include <QDir>
#include <QFile>
#include <cstdio>

#include "tests/exchange/ExchangeTables.h"

using namespace ondrevel;
using namespace ondrevel::testing;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_exchange_seeds FOLDER\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  const qint64 maxLength = kMaxExchangeFileSize + 1;
  for (const TableFile& file : boundedShapes() + longValues() + characterFiles() + encodingFiles()) {
    if (file.bytes.size() > maxLength) continue;
    QFile out(folder + u'/' + file.name);
    if (!out.open(QIODevice::WriteOnly) || out.write(file.bytes) != file.bytes.size()) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(out.fileName()));
      return 1;
    }
  }
  std::printf("%lld\n", static_cast<long long>(maxLength));
  return 0;
}
