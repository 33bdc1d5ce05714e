#pragma once
// Files the companion writes for its user appear under their final names only
// whole, even when the run is killed: the bytes go to a file without a name first
// and are made durable, and only then take the target's name in one step (a file
// replaced gets a temporary name for the moment before the rename; where the file
// system has no files without a name, the bytes go to a temporary file beside the
// target). A killed run can leave only such a temporary file, which the next run
// in that folder removes.
#include <QByteArray>
#include <QString>
#include <functional>

namespace ondrevel::cli {

// Writes `bytes` to `target` as above. Without `replace` nothing that has the
// target's name is ever touched (a file, a folder, a symbolic link, dangling or
// not): OndrevelError says it exists. With `replace` a file or symbolic link of
// that name is itself replaced; a link's target is never written through, and a
// file replaced keeps its permissions. Throws OndrevelError with the system's reason.
void writeWholeFile(const QString& target, const QByteArray& bytes, bool replace);

// The same for a file that another library writes by its name (a workbook): `write`
// is given the temporary name beside `target` and writes the whole file there
// (it throws, or returns, when it has), which then takes the target's name as
// above. A name that exists is refused before anything is written (without
// `replace`), so a long run does not end in that refusal.
void writeWholeFileBy(const QString& target, bool replace, const std::function<void(const QString& path)>& write);

// Removes from `folder` the temporary files that killed runs of the companion
// left: those of this user that no running process holds any more.
void removeLeftovers(const QString& folder);

}  // namespace ondrevel::cli
