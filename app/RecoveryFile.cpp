#include "app/RecoveryFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

#include "platform/Clock.h"
#include "platform/Errors.h"

namespace ondrevel {
namespace {

const QString kKind = QStringLiteral("ondrevel-unsaved-window");
constexpr int kFormat = 1;
// Far beyond any window's content (an imported file is at most a few MB); a
// bigger file is no recovery file of this program.
constexpr qint64 kMaxRecoveryFileSize = qint64(256) << 20;

QString lockPathOf(const QString& recoveryPath) {
  return recoveryPath.left(recoveryPath.size() - QStringLiteral(".json").size()) + QStringLiteral(".lock");
}

// A lock that counts as held while the process it names runs, however long.
std::unique_ptr<QLockFile> lockFile(const QString& path) {
  auto lock = std::make_unique<QLockFile>(path);
  lock->setStaleLockTime(0);
  return lock;
}

// The folder holds applications' data: only the user may look in.
void makePrivateFolder(const QString& folder) {
  if (!QDir().mkpath(folder))
    throw OndrevelError(QStringLiteral("无法创建恢复文件夹“%1”").arg(QDir::toNativeSeparators(folder)));
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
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
    if (QFileInfo::exists(path)) continue;
    auto lock = lockFile(lockPathOf(path));
    if (lock->tryLock(0)) {
      m_path = path;
      m_lock = std::move(lock);
      return;
    }
    if (lock->error() == QLockFile::PermissionError)
      throw OndrevelError(QStringLiteral("无权在恢复文件夹“%1”中写入").arg(QDir::toNativeSeparators(m_folder)));
  }
  throw OndrevelError(QStringLiteral("无法在恢复文件夹“%1”中建立文件").arg(QDir::toNativeSeparators(m_folder)));
}

void RecoveryFile::write(const UnsavedWindow& window) {
  if (!m_lock) takeName();
  QSaveFile file(m_path);
  if (!file.open(QIODevice::WriteOnly))
    throw OndrevelError(QStringLiteral("无法写入恢复文件“%1”：%2").arg(QDir::toNativeSeparators(m_path), file.errorString()));
  file.write(recoveryText(window));
  if (!file.commit())
    throw OndrevelError(QStringLiteral("无法写入恢复文件“%1”：%2").arg(QDir::toNativeSeparators(m_path), file.errorString()));
}

void RecoveryFile::remove() {
  if (!m_path.isEmpty()) QFile::remove(m_path);
}

bool RecoveryFile::exists() const { return !m_path.isEmpty() && QFileInfo::exists(m_path); }

// ---- Files left by earlier runs -----------------------------------------------------

LeftRecovery::LeftRecovery(QString path, std::unique_ptr<QLockFile> lock, UnsavedWindow window)
    : m_path(std::move(path)), m_lock(std::move(lock)), m_window(std::move(window)) {}

LeftRecovery::~LeftRecovery() = default;

void LeftRecovery::remove() {
  QFile::remove(m_path);
  m_lock.reset();
}

std::unique_ptr<LeftRecovery> LeftRecovery::claimNewest(const QString& folder) {
  const QDir dir(folder);
  if (!dir.exists()) return nullptr;
  // Lock files of runs that are gone and that guard no file any more.
  for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("window-*.lock")}, QDir::Files)) {
    const QString recovery = info.path() + u'/' + info.completeBaseName() + QStringLiteral(".json");
    if (QFileInfo::exists(recovery)) continue;
    auto lock = lockFile(info.filePath());
    if (lock->tryLock(0)) lock->unlock();
  }
  for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("window-*.json")}, QDir::Files, QDir::Time)) {
    auto lock = lockFile(lockPathOf(info.filePath()));
    if (!lock->tryLock(0)) continue;  // its window is still running
    QFile file(info.filePath());
    if (!file.exists()) continue;  // taken by another window meanwhile
    std::optional<UnsavedWindow> window;
    if (file.size() <= kMaxRecoveryFileSize && file.open(QIODevice::ReadOnly)) window = recoveryFromText(file.readAll());
    file.close();
    if (window) return std::unique_ptr<LeftRecovery>(new LeftRecovery(info.filePath(), std::move(lock), *window));
    QFile::rename(info.filePath(), info.filePath() + QStringLiteral(".unreadable"));
  }
  return nullptr;
}

}  // namespace ondrevel
