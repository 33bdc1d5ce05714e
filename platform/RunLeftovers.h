#pragma once
#include <QString>

namespace ondrevel {

// What one run of the program makes for itself and removes again (a partial file
// beside its target, a private office profile) carries the process id of the run
// in its name: "<prefix><pid>-<random><suffix>". A run that was killed cannot
// remove its own; a later run tells them by the id of a process that no longer
// runs, and removes them.

// A template for QTemporaryFile / QTemporaryDir in `folder`:
// "<folder>/<prefix><our pid>-XXXXXX<suffix>".
QString runOwnedTemplate(const QString& folder, const QString& prefix, const QString& suffix);

// Removes the entries of `folder` named "<prefix><pid>-<anything><suffix>" whose
// process no longer runs: files and links themselves (a link is never followed),
// folders with their contents. Gives the number removed; what cannot be removed
// is left.
int removeLeftoversOfEndedRuns(const QString& folder, const QString& prefix, const QString& suffix);

// A folder for this user's private run files, "<base>/<name>-<uid>" with base
// XDG_RUNTIME_DIR (else the temporary folder): made with access for the user
// only, and refused when it is a link, or belongs to or is open to anybody else.
// Throws OndrevelError.
QString privateRunFolder(const QString& name);

}  // namespace ondrevel
