#include "app/RecoveryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <cerrno>

#include "platform/BoundedFile.h"
#include "platform/Clock.h"
#include "platform/Errors.h"
#include "platform/FileDescriptor.h"
#include "platform/FileWrite.h"
#include "platform/ProcessLock.h"

namespace ondrevel {
namespace {

const QString kKind = QStringLiteral("ondrevel-unsaved-window");
constexpr int kFormat = 1;
QString lockPathOf(const QString& recoveryPath) {
  return recoveryPath.left(recoveryPath.size() - QStringLiteral(".json").size()) + QStringLiteral(".lock");
}

QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

// The folder holds applications' data: only the user may look in. It is the
// user's own folder itself: a link with its name (to somewhere else, perhaps open
// to others) is refused, and its permissions are never changed through one.
void makePrivateFolder(const QString& folder) {
  const QByteArray name = QFile::encodeName(folder);
  QDir().mkpath(QFileInfo(folder).absolutePath());
  if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
    throw OndrevelError(QStringLiteral("无法创建恢复文件夹“%1”：%2").arg(shown(folder), systemReason(errno)));
  const FileDescriptor dir(::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) {
    const int error = errno;
    struct stat named {};
    if ((error == ELOOP || error == ENOTDIR) && ::lstat(name.constData(), &named) == 0)
      throw OndrevelError(QStringLiteral("恢复文件夹“%1”不是文件夹（是%2），拒绝使用")
                              .arg(shown(folder), S_ISREG(named.st_mode) ? QStringLiteral("文件") : fileKindText(named.st_mode)));
    throw OndrevelError(QStringLiteral("无法打开恢复文件夹“%1”：%2").arg(shown(folder), systemReason(error)));
  }
  struct stat info {};
  if (::fstat(dir.get(), &info) != 0)
    throw OndrevelError(QStringLiteral("无法打开恢复文件夹“%1”：%2").arg(shown(folder), systemReason(errno)));
  if (info.st_uid != ::geteuid())
    throw OndrevelError(QStringLiteral("恢复文件夹“%1”不属于当前用户，拒绝使用").arg(shown(folder)));
  if ((info.st_mode & 07777) != 0700 && ::fchmod(dir.get(), 0700) != 0)
    throw OndrevelError(QStringLiteral("无法设置恢复文件夹“%1”的权限：%2").arg(shown(folder), systemReason(errno)));
}

// Whether `folder` is a folder of this user's own, not a link: only then are the
// files in it offered.
bool isOwnFolder(const QString& folder) {
  struct stat info {};
  return ::lstat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::geteuid();
}

// The new name's entry in its folder survives a power cut too.
void syncFolder(const QString& folder) {
  const FileDescriptor dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

qint64 lineBreaks(const QString& text) {
  qint64 count = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'\n' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator ||
        (c == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n')))
      ++count;
  }
  return count;
}

// A left file as the window may take it back; nothing when it is no recovery file
// within the bounds, `*gone` when nothing has its name any more.
std::optional<UnsavedWindow> readLeftFile(const QString& path, bool* gone) {
  const FileRead read = readFileBounded(path, kMaxRecoveryFileSize, AtLink::Refuse);
  *gone = read.outcome == FileRead::Outcome::Missing;
  if (!read.ok()) return std::nullopt;
  std::optional<UnsavedWindow> window = recoveryFromText(read.bytes);
  if (!window) return std::nullopt;
  qint64 count = 0;
  for (const FieldDef& def : fieldCatalogue())
    if (def.kind != FieldKind::Date) count += lineBreaks(window->record.text(def.id));
  if (count > kMaxRecoveryLineBreaks) return std::nullopt;
  return window;
}

}  // namespace

QString recoveryFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/ondrevel/recovery");
}

// ---- The file's text ------------------------------------------------------------

namespace {

QJsonObject stampObject(const RowStamp& stamp) {
  return QJsonObject{
      {QStringLiteral("database"), stamp.database},
      {QStringLiteral("serialNo"), stamp.serialNo},
      {QStringLiteral("rowVersion"), QString::number(stamp.version)},
      {QStringLiteral("writeDate"), stamp.writeDate},
      {QStringLiteral("regDate"), stamp.regDate},
      {QStringLiteral("digest"), stamp.digest},
  };
}

std::optional<RowStamp> stampFrom(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  RowStamp stamp;
  stamp.database = object.value(QStringLiteral("database")).toString();
  stamp.serialNo = object.value(QStringLiteral("serialNo")).toInt();
  stamp.version = object.value(QStringLiteral("rowVersion")).toString().toLongLong();
  stamp.writeDate = object.value(QStringLiteral("writeDate")).toString();
  stamp.regDate = object.value(QStringLiteral("regDate")).toString();
  stamp.digest = object.value(QStringLiteral("digest")).toString();
  if (stamp.serialNo <= 0) return std::nullopt;
  return stamp;
}

const QString kExitWithoutDatabase = QStringLiteral("exit-without-database");

}  // namespace

QByteArray recoveryText(const UnsavedWindow& window) {
  QJsonObject fields;
  for (const FieldDef& def : fieldCatalogue()) {
    if (def.kind == FieldKind::Date) {
      const QDate date = window.record.date(def.id);
      fields.insert(def.nameText(), date.isValid() ? date.toString(Qt::ISODate) : QString());
    } else {
      fields.insert(def.nameText(), window.record.text(def.id));
    }
  }
  QJsonObject root;
  root.insert(QStringLiteral("kind"), kKind);
  root.insert(QStringLiteral("format"), kFormat);
  root.insert(QStringLiteral("written"), currentDateTime().toString(Qt::ISODate));
  // Read by earlier versions of the program, which apply the key only when this
  // names the database they are connected to: an identity never does, so they
  // bring the application back as a new one rather than over a row unproven.
  root.insert(QStringLiteral("database"),
              window.loaded ? QStringLiteral("identity:") + window.loaded->database : QString());
  root.insert(QStringLiteral("serialNo"), window.serialNo);
  root.insert(QStringLiteral("rowVersion"), QString::number(window.loaded ? window.loaded->version : 0));
  if (window.loaded) root.insert(QStringLiteral("loaded"), stampObject(*window.loaded));
  if (window.saving) root.insert(QStringLiteral("saving"), stampObject(*window.saving));
  if (window.reason == LeftBecause::ExitWithoutDatabase) root.insert(QStringLiteral("reason"), kExitWithoutDatabase);
  root.insert(QStringLiteral("page"), window.page);
  root.insert(QStringLiteral("fields"), fields);
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<UnsavedWindow> recoveryFromText(const QByteArray& text) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(text, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject root = document.object();
  if (root.value(QStringLiteral("kind")).toString() != kKind || root.value(QStringLiteral("format")).toInt() != kFormat)
    return std::nullopt;
  const QJsonObject fields = root.value(QStringLiteral("fields")).toObject();
  UnsavedWindow window;
  for (const FieldDef& def : fieldCatalogue()) {
    const QString value = fields.value(def.nameText()).toString();
    if (def.kind == FieldKind::Date)
      window.record.setDate(def.id, QDate::fromString(value, Qt::ISODate));
    else
      window.record.setText(def.id, value);
  }
  window.serialNo = root.value(QStringLiteral("serialNo")).toString();
  window.loaded = stampFrom(root.value(QStringLiteral("loaded")));
  if (!window.loaded && !window.serialNo.trimmed().isEmpty()) {
    // Kept by an earlier version, which knew the row only by its key and version
    // and the database by its place: nothing that proves the row.
    RowStamp unproven;
    unproven.serialNo = window.serialNo.trimmed().toInt();
    unproven.version = root.value(QStringLiteral("rowVersion")).toString().toLongLong();
    if (unproven.serialNo > 0) window.loaded = unproven;
  }
  window.saving = stampFrom(root.value(QStringLiteral("saving")));
  window.reason = root.value(QStringLiteral("reason")).toString() == kExitWithoutDatabase
                      ? LeftBecause::ExitWithoutDatabase
                      : LeftBecause::Running;
  window.page = root.value(QStringLiteral("page")).toInt();
  window.written = QDateTime::fromString(root.value(QStringLiteral("written")).toString(), Qt::ISODate);
  return window;
}

// ---- This window's file -----------------------------------------------------------

RecoveryFile::RecoveryFile(const QString& folder) : m_folder(folder) {}

RecoveryFile::~RecoveryFile() {
  if (!m_leave) remove();
  m_lock.reset();  // unlocking removes the lock file
}

// A name no other window uses, locked before anything is written under it.
void RecoveryFile::takeName() {
  makePrivateFolder(m_folder);
  const QString stem = QStringLiteral("%1/window-%2-%3")
                           .arg(m_folder)
                           .arg(QCoreApplication::applicationPid())
                           .arg(QDateTime::currentMSecsSinceEpoch());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString path = stem + (attempt ? QStringLiteral("-%1").arg(attempt) : QString()) + QStringLiteral(".json");
    struct stat named {};
    if (::lstat(QFile::encodeName(path).constData(), &named) == 0) continue;
    ProcessLock::Result lock = ProcessLock::take(lockPathOf(path));
    if (lock.lock) {
      m_path = path;
      m_lock = std::move(lock.lock);
      return;
    }
    if (lock.outcome == ProcessLock::Outcome::Failed)
      throw OndrevelError(
          QStringLiteral("无法在恢复文件夹“%1”中建立文件：%2").arg(shown(m_folder), systemReason(lock.error)));
  }
  throw OndrevelError(QStringLiteral("无法在恢复文件夹“%1”中建立文件").arg(QDir::toNativeSeparators(m_folder)));
}

void RecoveryFile::write(const UnsavedWindow& window) {
  if (!m_lock) takeName();
  // Whole or not at all: a full disk or a kill while writing leaves the previous
  // copy. The name itself is replaced; a link planted there is never followed.
  const Replacement written = replaceFileWholeAnywhere(m_path, recoveryText(window), ReplaceWhat::NameItself);
  if (written.outcome != Replacement::Outcome::Replaced)
    throw OndrevelError(QStringLiteral("无法写入恢复文件“%1”：%2").arg(shown(m_path), systemReason(written.error)));
  syncFolder(m_folder);
}

// Name and lock are kept, so a later write reuses the same path.
void RecoveryFile::remove() {
  if (!m_path.isEmpty()) QFile::remove(m_path);
}

bool RecoveryFile::exists() const { return !m_path.isEmpty() && QFileInfo::exists(m_path); }

// ---- Files left by earlier runs -----------------------------------------------------

LeftRecovery::LeftRecovery(QString path, std::unique_ptr<ProcessLock> lock, UnsavedWindow window)
    : m_path(std::move(path)), m_lock(std::move(lock)), m_window(std::move(window)) {}

// Without remove() the file stays on disk and its lock is released, so it can be claimed again.
LeftRecovery::~LeftRecovery() = default;

void LeftRecovery::remove() {
  QFile::remove(m_path);
  m_lock.reset();
}

std::unique_ptr<LeftRecovery> LeftRecovery::claimNewest(const QString& folder) {
  if (!isOwnFolder(folder)) return nullptr;
  const QDir dir(folder);
  // Whatever has such a name: pipes, devices, links and folders are no recovery
  // files or locks of this program, and go the way of unreadable ones.
  const QDir::Filters everything = QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;
  // Lock files of runs that are gone and that guard no file any more.
  for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("window-*.lock")}, everything)) {
    const QString recovery = info.path() + u'/' + info.completeBaseName() + QStringLiteral(".json");
    struct stat named {};
    if (::lstat(QFile::encodeName(recovery).constData(), &named) == 0) continue;
    ProcessLock::take(info.filePath());  // taken and let go at once: removed
  }
  for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("window-*.json")}, everything, QDir::Time)) {
    ProcessLock::Result lock = ProcessLock::take(lockPathOf(info.filePath()));
    if (!lock.lock) continue;  // its window is still running
    bool gone = false;
    const std::optional<UnsavedWindow> window = readLeftFile(info.filePath(), &gone);
    if (gone) continue;  // taken by another window meanwhile
    if (window) return std::unique_ptr<LeftRecovery>(new LeftRecovery(info.filePath(), std::move(lock.lock), *window));
    QFile::rename(info.filePath(), info.filePath() + QStringLiteral(".unreadable"));
  }
  return nullptr;
}

}  // namespace ondrevel
