#include "app/FunctionRecovery.h"

#include <QTimer>
#include <QWidget>

#include "app/RecoveryOffer.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"

namespace {

const QString kQuestionTitle = QStringLiteral("询问");
const QString kWarningTitle = QStringLiteral("警告");

}  // namespace

FunctionRecovery::FunctionRecovery(RecoveryWindow& window, QWidget* owner)
    : m_window(window), m_owner(owner), m_file(std::make_unique<ondrevel::RecoveryFile>()) {
  setObjectName(QStringLiteral("recovery"));
  m_timer = new QTimer(this);
  m_timer->setInterval(kInterval);
  connect(m_timer, &QTimer::timeout, this, &FunctionRecovery::keep);
  m_timer->start();
}

// A normal end: the file goes with its lock (RecoveryFile), unless the exit left it.
FunctionRecovery::~FunctionRecovery() = default;

void FunctionRecovery::keep() {
  if (!m_keeping) return;
  const ondrevel::UnsavedWindow now = m_window.unsavedWindow();
  if (m_settled && now.sameContent(*m_settled)) {
    // Changed back to what was saved: nothing to keep.
    if (m_kept) m_file->remove();
    m_kept.reset();
    return;
  }
  if (m_kept && *m_kept == now) return;
  try {
    m_file->write(now);
    m_kept = now;
  } catch (const std::exception& error) {
    // Said once: the window goes on working, only without its safety copy.
    if (m_toldFailure) return;
    m_toldFailure = true;
    ondrevel::showMessage(m_owner, recoveryFailedMessage(ondrevel::messageOf(error)), kWarningTitle,
                          ondrevel::MessageIcon::Warning);
  }
}

void FunctionRecovery::settle(const std::optional<ondrevel::UnsavedWindow>& now) {
  m_referencePending = !now;
  m_settled = now;
  m_kept.reset();
  m_file->remove();
}

void FunctionRecovery::takeReference(const ondrevel::UnsavedWindow& now) {
  m_referencePending = false;
  m_settled = now;
}

void FunctionRecovery::unsettle() {
  m_settled.reset();
  m_kept.reset();
}

bool FunctionRecovery::hasUnsavedWork() {
  // Read first: reading builds the later pages, which settles a pending reference.
  const ondrevel::UnsavedWindow now = m_window.unsavedWindow();
  return !m_settled || !now.sameContent(*m_settled);
}

void FunctionRecovery::keepSaving(const ondrevel::UnsavedWindow& copy) {
  if (!m_keeping) return;
  try {
    m_file->write(copy);
  } catch (const std::exception&) {
  }
  m_kept.reset();
}

void FunctionRecovery::saveNotCommitted() {
  m_kept.reset();
  keep();
}

std::optional<bool> FunctionRecovery::askExitWithUnsavableWork() {
  m_leaveAtExit = false;
  if (!m_keeping || !hasUnsavedWork() || m_window.canSaveNow()) return std::nullopt;
  ondrevel::UnsavedWindow copy = m_window.unsavedWindow();
  copy.reason = ondrevel::LeftBecause::ExitWithoutDatabase;
  QString failure;
  try {
    m_file->write(copy);
    m_kept = copy;
  } catch (const std::exception& error) {
    failure = ondrevel::messageOf(error);
  }
  const QString question = failure.isEmpty() ? kExitUnsavedQuestion : exitCopyFailedQuestion(failure);
  const bool yes = ondrevel::showMessage(m_owner, question, kQuestionTitle, ondrevel::MessageIcon::Warning,
                                         ondrevel::MessageButtons::YesNo) == ondrevel::MessageAnswer::Yes;
  m_leaveAtExit = yes && failure.isEmpty();
  if (!yes) m_kept.reset();  // the window goes on: its next copy is a plain one again
  return yes;
}

void FunctionRecovery::windowClosed() {
  m_keeping = false;
  if (m_leaveAtExit) {
    // Kept for the next start, which offers it and says why.
    m_file->leaveForLaterStart();
  } else {
    // A normal exit: what the window held unsaved is given up.
    m_file->remove();
  }
  m_kept.reset();
}

void FunctionRecovery::offerLeftWork() {
  std::vector<std::unique_ptr<ondrevel::LeftRecovery>> waiting = ondrevel::claimAllLeft();
  int remaining = int(waiting.size());
  for (const std::unique_ptr<ondrevel::LeftRecovery>& left : waiting) {
    --remaining;
    if (offer(*left, remaining)) break;
  }
}

// One copy: whether the window now holds it.
bool FunctionRecovery::offer(ondrevel::LeftRecovery& left, int moreWaiting) {
  const ondrevel::UnsavedWindow& copy = left.window();
  const ondrevel::RowLookup lookup = [this](int serialNo) -> std::optional<ondrevel::StoredApplication> {
    try {
      return m_window.storedApplication(serialNo);
    } catch (const std::exception&) {
      return std::nullopt;  // the database cannot vouch for anything
    }
  };
  const ondrevel::LeftWorkJudgement judgement = ondrevel::judgeLeftWork(copy, lookup);
  if (judgement.kind == ondrevel::LeftWorkKind::AlreadyStored) {
    left.remove();
    return false;
  }
  const ondrevel::LeftWorkQuestion question = ondrevel::leftWorkQuestion(copy, judgement, moreWaiting);
  const int choice = ondrevel::askChoice(m_owner, question.text, question.detail, kQuestionTitle,
                                         ondrevel::MessageIcon::Question, question.choices);
  if (judgement.kind == ondrevel::LeftWorkKind::SavedMeanwhile) {
    if (choice == ondrevel::kOpenSaved) m_window.openSaved(judgement.savedSerialNo);
    left.remove();  // it is in the database
    return choice == ondrevel::kOpenSaved;
  }
  switch (choice) {
    case ondrevel::kRestore:
      m_window.restoreUnsaved(copy);
      keep();
      // Only once the window's own file holds it does the old one go.
      if (m_kept) left.remove();
      return true;
    case ondrevel::kDiscard: left.remove(); return false;
    default: return false;  // later: it stays, released for another start
  }
}
