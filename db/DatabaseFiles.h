#pragma once
#include <QString>

namespace ondrevel {

// SQLite would wait for ever for a writer on a pipe, read a device without end and
// take a folder for a file it cannot open; it keeps its write-ahead log and shared
// memory beside the file the name leads to, and never makes them links. Throws
// OndrevelError naming the first of the three that is not a regular file, before
// the driver opens anything. A missing database is left to the driver, which
// makes no new one and says so.
void refuseSpecialDatabaseFiles(const QString& path);

}  // namespace ondrevel
