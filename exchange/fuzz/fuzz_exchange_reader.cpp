// Feeds arbitrary bytes to the exchange file reader. Besides the sanitizers'
// findings it checks what the import relies on: a refused file always says why,
// an accepted file always gives a record (its dates are readable), and a record
// read from a file survives being written and read again unchanged. Every input is
// answered within the run's timeout: a shape that makes the parser slow is a finding.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <optional>

#include "exchange/ExchangeFile.h"
#include "platform/Errors.h"

using namespace ondrevel;

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// The record written and read again; nothing when the written file is larger than
// an exchange file may be (line breaks in single-line values go out as CR LF, so a
// file at the limit can come back larger), in which case the reading must say so.
std::optional<ApplicationRecord> readBack(const ApplicationRecord& record) {
  EntrustRegister reg;
  const QByteArray bytes = exchangeFileBytes(record);
  const ParseResult result = ParseExchangeBytes(bytes, reg);
  if (bytes.size() > kMaxExchangeFileSize) {
    if (result.ok()) fail("a file over the size limit was read");
    return std::nullopt;
  }
  if (!result.ok()) {
    std::fprintf(stderr, "%s\n", result.reason.toUtf8().constData());
    fail("an exported record is not read back");
  }
  return recordFromRegister(reg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  EntrustRegister reg;
  const ParseResult result = ParseExchangeBytes(bytes, reg);
  if (!result.ok()) {
    if (result.reason.isEmpty()) fail("a refused file without a reason");
    return 0;
  }
  ApplicationRecord record;
  try {
    record = recordFromRegister(reg);
  } catch (const std::exception&) {
    fail("an accepted file whose record cannot be formed");
  }
  for (const FieldDef& def : fieldCatalogue()) {
    const QString& text = reg[def.id];
    if (def.kind == FieldKind::LongText && !text.contains(u'\r') && !text.contains(u'\n') &&
        EncodeMemoText(DecodeMemoText(text)) != text)
      fail("memo transforms do not reverse");
  }
  try {
    // The first pass makes the record canonical (trimmed, line breaks as CR LF);
    // from then on writing and reading must change nothing.
    const std::optional<ApplicationRecord> once = readBack(record);
    if (once && readBack(*once) != once) fail("a written record reads back different");
  } catch (const OndrevelError& error) {
    std::fprintf(stderr, "%s\n", error.message().toUtf8().constData());
    fail("a record read from a file cannot be written");
  }
  return 0;
}
