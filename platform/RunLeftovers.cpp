/*
 * Names what a run creates after its process id, and clears away what ended runs left.
 * runOwnedTemplate() and removeLeftoversOfEndedRuns() must agree on the name's form, since the id
 * is read back from it; privateRunFolder() stands apart, keyed by user.
 */
#include "platform/RunLeftovers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/Errors.h"

namespace ondrevel {

namespace {

bool processRuns(qint64 pid) {
  // Zero and negative ids mean process groups to kill(), and a ten-digit one may exceed pid_t.
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
  // Signal 0 only tests; EPERM means the process exists but belongs to another user.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

QString runOwnedTemplate(const QString& folder, const QString& prefix, const QString& suffix) {
  return QDir(folder).filePath(
      QStringLiteral("%1%2-XXXXXX%3").arg(prefix).arg(QCoreApplication::applicationPid()).arg(suffix));
}

int removeLeftoversOfEndedRuns(const QString& folder, const QString& prefix, const QString& suffix) {
  const QRegularExpression pattern(QStringLiteral("^%1(\\d{1,10})-.+%2$")
                                       .arg(QRegularExpression::escape(prefix), QRegularExpression::escape(suffix)));
  const QDir dir(folder);
  int removed = 0;
  // System makes Qt list dangling links too; the wildcard only narrows, the pattern decides.
  const QStringList names =
      dir.entryList({prefix + QLatin1Char('*') + suffix}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& name : names) {
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch() || processRuns(match.captured(1).toLongLong())) continue;
    const QFileInfo entry(dir.filePath(name));
    // isDir() follows links, so a link to a folder is removed as a file and its target kept.
    const bool done = entry.isDir() && !entry.isSymLink() ? QDir(entry.filePath()).removeRecursively()
                                                          : QFile::remove(entry.filePath());
    if (done) ++removed;
  }
  return removed;
}

QString privateRunFolder(const QString& name) {
  QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (base.isEmpty() || !QFileInfo(base).isDir()) base = QDir::tempPath();
  const QString folder = QDir(base).filePath(QStringLiteral("%1-%2").arg(name).arg(::getuid()));
  const QByteArray path = QFile::encodeName(folder);
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
    throw OndrevelError(QStringLiteral("无法创建文件夹“%1”：%2").arg(folder, systemReason(errno)));
  struct stat info {};
  // mkdir() may have met an existing entry, so type, owner and mode are checked here; lstat() sees
  // a link as a link.
  if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 077) != 0)
    throw OndrevelError(QStringLiteral("文件夹“%1”不是当前用户的私有文件夹，拒绝使用").arg(folder));
  return folder;
}

}  // namespace ondrevel
