#pragma once
#include <QString>

namespace ondrevel {

// The folder of the running executable with a trailing "/": config.ini, the skin
// and the print template are found by appending their relative names to it, so
// the program behaves the same whatever the working directory is.
QString programFolder();

// Tests point the program folder somewhere else (an empty text restores the real one).
void setProgramFolderOverride(const QString& folder);

}  // namespace ondrevel
