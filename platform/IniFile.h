#pragma once
#include <QString>

namespace ondrevel {

// Reads one value the way the Windows profile reader does: section and key names
// match without regard to case, the first matching key wins, the value loses its
// surrounding blanks and one pair of surrounding quotes. A missing file, section
// or key gives `fallback`; a malformed line is simply skipped. Something else than
// a settings file under the name (a pipe, a device, a folder, a file over
// kMaxSettingsFileSize, one the user may not read) throws OndrevelError naming it.
QString readIniValue(const QString& path, const QString& section, const QString& key,
                     const QString& fallback = QString());

// The whole text of a settings file, for reading several values from one reading:
// empty when there is no file of that name; throws as readIniValue does.
QString readIniFile(const QString& path);

// The same on text already in memory (for callers that read the file once).
QString readIniValueFromText(const QString& text, const QString& section, const QString& key,
                             const QString& fallback = QString());

// Writes (or replaces) one value, keeping every other line of the file as it was.
// Returns false when the file cannot be written, or cannot be read (then nothing
// is written).
bool writeIniValue(const QString& path, const QString& section, const QString& key,
                   const QString& value);

}  // namespace ondrevel
