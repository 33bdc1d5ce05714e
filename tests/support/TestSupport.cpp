/*
 * Test doubles and scoped overrides that put scripted behaviour behind the program's global hooks
 * for messages, file choice, process end, clock and folders. Constructors install and destructors
 * undo, so an object's lifetime bounds its effect. Except for the working directory, undoing
 * clears the hook instead of restoring an earlier value, so two objects of one kind must not
 * overlap. The free functions prepare program files, send key events and read the test
 * environment.
 */
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTest>
#include <QWidget>

#include "platform/Clock.h"
#include "platform/ProgramFolder.h"

namespace ondrevel::testing {

FakeMessages::FakeMessages() { setMessageService(this); }
FakeMessages::~FakeMessages() { setMessageService(nullptr); }

MessageAnswer FakeMessages::show(const MessageRequest& request) {
  // Recorded before the callback runs, so onShow already finds this box in `shown` and can still
  // queue an answer for it.
  shown.push_back(request);
  if (onShow) onShow(request);
  // Boxes with only Ok take nothing from the script: with answers {No}, an Ok box followed by a
  // question still gives No to the question.
  if (request.buttons == MessageButtons::Ok) return MessageAnswer::Ok;
  if (answers.empty()) return defaultAnswer;
  const MessageAnswer answer = answers.front();
  answers.pop_front();
  return answer;
}

int FakeMessages::choose(const MessageRequest& request) {
  shown.push_back(request);
  if (onShow) onShow(request);
  // Three choices give index 2; a request without choices gives -1.
  if (choices.empty()) return int(request.choices.size()) - 1;
  const int choice = choices.front();
  choices.pop_front();
  return choice;
}

QStringList FakeMessages::texts() const {
  QStringList list;
  for (const auto& r : shown) list << r.text;
  return list;
}

FakeFileChooser::FakeFileChooser() { setFileChooser(this); }
FakeFileChooser::~FakeFileChooser() { setFileChooser(nullptr); }

std::optional<QString> FakeFileChooser::choose(QFileDialog& dialog) {
  ++shownCount;
  lastNameFilters = dialog.nameFilters();
  lastDefaultSuffix = dialog.defaultSuffix();
  lastSelectedFiles = dialog.selectedFiles();
  lastDirectory = dialog.directory().absolutePath();
  if (answers.empty()) return std::nullopt;
  auto answer = answers.front();
  answers.pop_front();
  // A scripted cancel is an empty optional: it uses up its turn but leaves the dialog's selection
  // alone.
  if (answer) dialog.selectFile(*answer);
  return answer;
}

FakeProcessEnder::FakeProcessEnder() { setProcessEnder(this); }
FakeProcessEnder::~FakeProcessEnder() { setProcessEnder(nullptr); }
// Throwing keeps control from returning to the caller, as a real process end would.
void FakeProcessEnder::endProcess(int status) { throw ProcessExitRequested{status}; }

ScopedClock::ScopedClock(const QDateTime& now) {
  setClockOverride([now] { return now; });
}
ScopedClock::~ScopedClock() { setClockOverride({}); }

ScopedProgramFolder::ScopedProgramFolder(const QString& folder) { setProgramFolderOverride(folder); }
ScopedProgramFolder::~ScopedProgramFolder() { setProgramFolderOverride(QString()); }

// The old directory is read in the initializer, before setCurrent changes it.
ScopedWorkingDirectory::ScopedWorkingDirectory(const QString& folder) : m_previous(QDir::currentPath()) {
  QDir::setCurrent(folder);
}
ScopedWorkingDirectory::~ScopedWorkingDirectory() { QDir::setCurrent(m_previous); }

QString builtProgramFolder() {
  QString folder = qEnvironmentVariable("ONDREVEL_PROGRAM_DIR");
  // The trailing slash lets callers append names such as "config.ini" directly.
  if (!folder.endsWith(u'/')) folder += u'/';
  return folder;
}

static void copyTree(const QString& from, const QString& to) {
  QDir source(from);
  if (!source.exists()) return;
  QDir().mkpath(to);
  for (const QFileInfo& info : source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QString target = to + u'/' + info.fileName();
    if (info.isDir()) {
      copyTree(info.filePath(), target);
    } else {
      // QFile::copy refuses to overwrite, so an existing target has to go first. Files found only
      // in the target stay.
      QFile::remove(target);
      QFile::copy(info.filePath(), target);
    }
  }
}

void copyProgramFiles(const QString& folder) {
  const QString built = builtProgramFolder();
  QDir().mkpath(folder);
  QFile::remove(folder + QStringLiteral("/config.ini"));
  QFile::copy(built + QStringLiteral("config.ini"), folder + QStringLiteral("/config.ini"));
  copyTree(built + QStringLiteral("skin"), folder + QStringLiteral("/skin"));
  copyTree(built + QStringLiteral("dot"), folder + QStringLiteral("/dot"));
}

bool writeTextFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  // A short write counts as failure too.
  return file.write(bytes) == bytes.size();
}

void typeText(QWidget* widget, const QString& text) {
  for (const QChar c : text) {
    // Printable ASCII goes through keyClick; the rest, including control characters such as
    // newline, is sent as text with an unknown key.
    if (c.unicode() < 0x80 && c.isPrint()) {
      QTest::keyClick(widget, c.toLatin1());
    } else {
      QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
      QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
  }
}

// A variable set to an empty string counts as not configured.
bool testServerConfigured() { return !qEnvironmentVariableIsEmpty("ONDREVEL_TEST_PGHOST"); }

bool testServerRequired() { return !qEnvironmentVariableIsEmpty("ONDREVEL_TEST_REQUIRE_PG"); }

}  // namespace ondrevel::testing
