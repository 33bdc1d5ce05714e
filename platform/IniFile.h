#pragma once
#include <QString>

namespace ondrevel {

// Reads one value the way the Windows profile reader does: section and key names
// match without regard to case, the first matching key wins, the value loses its
// surrounding blanks and one pair of surrounding quotes. A missing file, section
// or key gives `fallback`. Never throws; a malformed line is simply skipped.
QString readIniValue(const QString& path, const QString& section, const QString& key,
                     const QString& fallback = QString());

// The same on text already in memory (for callers that read the file once).
QString readIniValueFromText(const QString& text, const QString& section, const QString& key,
                             const QString& fallback = QString());

// Writes (or replaces) one value, keeping every other line of the file as it was.
// Returns false when the file cannot be written.
bool writeIniValue(const QString& path, const QString& section, const QString& key,
                   const QString& value);

}  // namespace ondrevel
