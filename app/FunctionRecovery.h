#pragma once
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "app/RecoveryFile.h"

class QTimer;
class QWidget;

namespace ondrevel {
struct StoredApplication;
}

// What the recovery asks of the window it keeps: what the window holds now, what
// the database holds, whether a Save could reach it, and putting an earlier
// run's work back.
class RecoveryWindow {
 public:
  // What the window holds now (every page is built once this is asked).
  virtual ondrevel::UnsavedWindow unsavedWindow() = 0;
  // The saved application with a key, or nothing when no row has it; throws when
  // the database cannot be asked.
  virtual std::optional<ondrevel::StoredApplication> storedApplication(int serialNo) = 0;
  // Whether a Save could reach the database now.
  virtual bool canSaveNow() = 0;
  // Puts a copy an earlier run left into the window, key and page too.
  virtual void restoreUnsaved(const ondrevel::UnsavedWindow& copy) = 0;
  // Opens the saved application with a key in the window, as a search does.
  virtual void openSaved(int serialNo) = 0;

 protected:
  ~RecoveryWindow() = default;
};

// The main window's crash recovery. While the window holds changes that are not
// saved, they are kept in its recovery file (on the timer, on every page change,
// and in each Save just before the commit); a Save, a Clear, a Load, an Import and
// a normal exit remove the file. An exit while the work cannot be saved (the
// server is gone) says so and leaves the file for the next start. Once the window
// is first shown, the copies that earlier runs left are offered, one by one.
class FunctionRecovery : public QObject {
  Q_OBJECT
 public:
  static constexpr int kInterval = 3000;  // milliseconds between two looks at the window

  // `owner` owns the questions and the warnings.
  FunctionRecovery(RecoveryWindow& window, QWidget* owner);
  ~FunctionRecovery() override;

  const ondrevel::RecoveryFile& file() const { return *m_file; }

  // From the window's first showing on, its work is kept.
  void start() { m_keeping = true; }
  bool isKeeping() const { return m_keeping; }

  // Brings the recovery file up to date with the window.
  void keep();
  // The window holds nothing unsaved: `now` is the reference what it holds is
  // compared with, and the recovery file goes. Without `now` (the window cannot
  // be read yet without building its later pages) the reference is put off until
  // takeReference().
  void settle(const std::optional<ondrevel::UnsavedWindow>& now);
  bool awaitsReference() const { return m_referencePending; }
  void takeReference(const ondrevel::UnsavedWindow& now);
  // Forgets the reference: what the window holds now is unsaved (a restore).
  void unsettle();

  // Inside a Save's transaction, just before the commit: `copy` says what the row
  // will be once committed. A copy that cannot be written leaves the previous one,
  // and the Save goes on: the database is what matters now.
  void keepSaving(const ondrevel::UnsavedWindow& copy);
  // The Save that keepSaving() announced was not committed after all: the copy
  // goes back to plain unsaved work.
  void saveNotCommitted();

  // The question of an exit while the window holds work that cannot be saved now
  // (the server is gone): the work is kept for the next start first, and the
  // question says so. Nothing (and no question) when nothing is at risk: the
  // window asks its usual question.
  std::optional<bool> askExitWithUnsavableWork();
  // The window closes: a normal exit gives up what is unsaved; an exit the
  // question above let through leaves the copy for the next start.
  void windowClosed();

  // The copies earlier runs left, newest first, one question each, until one is
  // put into the window (the rest wait for a later start). A copy whose content
  // the database holds already goes without a word.
  void offerLeftWork();

 private:
  bool offer(ondrevel::LeftRecovery& left, int moreWaiting);
  bool hasUnsavedWork();

  RecoveryWindow& m_window;
  QWidget* m_owner;
  std::unique_ptr<ondrevel::RecoveryFile> m_file;
  QTimer* m_timer = nullptr;
  bool m_keeping = false;  // from the first showing until a normal exit
  bool m_toldFailure = false;
  // What the window held after its last Save, Clear, Load or Import (nothing
  // after a restore, which is unsaved), and what the recovery file holds.
  std::optional<ondrevel::UnsavedWindow> m_settled;
  std::optional<ondrevel::UnsavedWindow> m_kept;
  bool m_referencePending = false;
  bool m_leaveAtExit = false;  // the exit leaves the recovery file for the next start
};

// Exit while the work cannot be saved; the last line is the usual question.
inline const QString kExitUnsavedQuestion = QStringLiteral(
    "无法连接数据库，窗口中未保存的申报资料现在无法保存。\n"
    "退出后这些资料保留在恢复副本中，下次启动时可以恢复。\n"
    "是否退出该系统？");
inline QString exitCopyFailedQuestion(const QString& reason) {
  return QStringLiteral("无法连接数据库，窗口中未保存的申报资料现在无法保存，恢复副本也无法写入，") +
         QStringLiteral("退出后这些资料将会丢失。出错信息[") + reason + QStringLiteral("]\n是否仍然退出该系统？");
}
inline QString recoveryFailedMessage(const QString& reason) {
  return QStringLiteral("无法保存恢复文件，程序意外退出时未保存的修改将会丢失。出错信息[") + reason + u']';
}
