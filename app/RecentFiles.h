#pragma once
#include <QString>

namespace ondrevel {

// The desktop's list of recently used files (the freedesktop recently-used list,
// $XDG_DATA_HOME/recently-used.xbel), where file dialogs and file managers show
// the exchange files the program has imported or exported.
QString recentFilesPath();

// Adds `path` with the exchange file type and the program as the application
// that used it, through GLib's reader and writer of that list. The list is
// replaced whole or not at all and keeps the entries of other programs; one that
// is not a regular file, is too large or cannot be read as such a list is left
// as it is. False when the file was not added; never throws, never blocks.
bool addRecentFile(const QString& path);

}  // namespace ondrevel
