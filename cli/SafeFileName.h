#pragma once
#include <QString>

namespace ondrevel::cli {

// A file name made from text out of the data (an acceptance number): letters and
// digits of any script, "-", "_" and "." are kept, everything else (path
// separators, blanks, control and format characters, quotes, wildcards) becomes
// "_"; no leading "." or "-" (no hidden file, nothing that reads as an option, no
// "." or ".."), at most 200 bytes. Empty when nothing usable is left.
QString safeFileBase(const QString& text);

}  // namespace ondrevel::cli
