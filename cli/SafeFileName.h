#pragma once
#include <QSet>
#include <QString>

namespace ondrevel::cli {

// A file name made from text out of the data (an acceptance number): letters and
// digits of any script, "-", "_" and "." are kept, everything else (path
// separators, blanks, control and format characters, quotes, wildcards) becomes
// "_"; no leading "." or "-" (no hidden file, nothing that reads as an option, no
// "." or ".."), at most 200 bytes. Empty when nothing usable is left.
QString safeFileBase(const QString& text);

// The names (without extension) of the files one run writes for saved
// applications: the acceptance number made safe, else "SerialNo-<key>"; a name
// this run has given already (letter case aside) gets "-SerialNo-<key>" added,
// so two applications with one acceptance number keep a file each.
class RunFileNames {
 public:
  QString next(const QString& acceptanceNumber, int key);

 private:
  QSet<QString> m_given;
};

}  // namespace ondrevel::cli
