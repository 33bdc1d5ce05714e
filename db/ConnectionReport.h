#pragma once
#include <QString>

#include "db/ConnectionSettings.h"

namespace ondrevel {

// What the user is told about the database connection: which database the
// settings name, and, when it cannot be opened at start-up, which file was
// tried, why, and what to do.

// A local file by its absolute path, a server by engine, host, port, database
// and user (never a password).
QString describeDatabase(const ConnectionSettings& settings);

// What follows the driver's own message when the connection of `settings`
// failed: the database tried, the system's reason as far as it can be found
// out (in Chinese), and the remedy (ondrevel-cli init-db for a missing local
// file, the launcher that makes the user's own, the settings files for a server).
QString connectionFailureAdvice(const ConnectionSettings& settings, const QString& programFolder);

// The system's reason for an errno value in Chinese: the system's own
// translation where it has one, the program's own for the usual reasons a file
// cannot be opened, otherwise the system's text.
QString chineseSystemReason(int error);

}  // namespace ondrevel
