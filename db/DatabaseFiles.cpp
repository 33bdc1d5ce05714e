/*
 * Checks the database path, then the log and shared-memory names beside it, and throws at the
 * first that exists but fails its check.
 */
#include "db/DatabaseFiles.h"

#include <QFileInfo>
#include <QStringList>

#include "platform/BoundedFile.h"
#include "platform/Errors.h"

namespace ondrevel {

void refuseSpecialDatabaseFiles(const QString& path) {
  const FileRead database = checkFileBounded(path, kAnySize);
  if (database.outcome == FileRead::Outcome::Missing) return;
  if (!database.ok()) throw OndrevelError(database.message);
  QStringList names{path};
  const QString real = QFileInfo(path).canonicalFilePath();
  // Through a link the side files may stand beside the target: with a.db leading to /data/b.db,
  // both a.db-wal and /data/b.db-wal are checked.
  if (!real.isEmpty() && real != QFileInfo(path).absoluteFilePath()) names << real;
  for (const QString& name : names)
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
      const FileRead beside = checkFileBounded(name + suffix, kAnySize, AtLink::Refuse);
      if (!beside.ok() && beside.outcome != FileRead::Outcome::Missing) throw OndrevelError(beside.message);
    }
}

}  // namespace ondrevel
