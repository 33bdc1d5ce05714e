#pragma once
#include <QDateTime>
#include <QString>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Dialogs.h"

namespace ondrevel::testing {

// Stands in for the person answering message boxes: records every box and answers
// questions from a script (Yes when the script is empty; the last choice of a box
// with the program's own choices). Installed for its lifetime.
class FakeMessages final : public MessageService {
 public:
  FakeMessages();
  ~FakeMessages() override;
  MessageAnswer show(const MessageRequest& request) override;
  int choose(const MessageRequest& request) override;

  std::vector<MessageRequest> shown;
  std::deque<MessageAnswer> answers;
  MessageAnswer defaultAnswer = MessageAnswer::Yes;
  // Indexes chosen in boxes with the program's own choices; when empty, the
  // last choice (the one that changes nothing).
  std::deque<int> choices;
  std::function<void(const MessageRequest&)> onShow;  // runs before the answer is given

  QStringList texts() const;
  void clear() { shown.clear(); }
};

// Stands in for the person choosing a file: returns the scripted names in turn
// (nothing = cancel) and remembers the dialogs it was shown.
class FakeFileChooser final : public FileChooser {
 public:
  FakeFileChooser();
  ~FakeFileChooser() override;
  std::optional<QString> choose(QFileDialog& dialog) override;

  std::deque<std::optional<QString>> answers;
  int shownCount = 0;
  QStringList lastNameFilters;
  QString lastDefaultSuffix;
  QStringList lastSelectedFiles;  // what the dialog proposed when shown
  QString lastDirectory;          // the folder the dialog opened in
};

// Thrown instead of ending the process, so a test can see the status.
struct ProcessExitRequested {
  int status;
};
class FakeProcessEnder final : public ProcessEnder {
 public:
  FakeProcessEnder();
  ~FakeProcessEnder() override;
  void endProcess(int status) override;
};

// Fixes "now" for its lifetime.
class ScopedClock {
 public:
  explicit ScopedClock(const QDateTime& now);
  ~ScopedClock();
};

// Points the program folder at `folder` for its lifetime.
class ScopedProgramFolder {
 public:
  explicit ScopedProgramFolder(const QString& folder);
  ~ScopedProgramFolder();
};

// Runs with another working directory for its lifetime.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const QString& folder);
  ~ScopedWorkingDirectory();

 private:
  QString m_previous;
};

// The folder where the build puts the program and its files (config.ini, skin/, dot/).
QString builtProgramFolder();

// Copies the built program folder's skin, config and template into `folder`.
void copyProgramFiles(const QString& folder);

// Writes `text` (UTF-8) to `path`, creating folders; returns false on failure.
bool writeTextFile(const QString& path, const QByteArray& bytes);

// The throwaway PostgreSQL of scripts/test.sh: configured when ONDREVEL_TEST_PGHOST
// (with PORT, USER and PASSWORD) is set. The test script also sets
// ONDREVEL_TEST_REQUIRE_PG, so that there a missing server fails the cases that
// need it instead of letting them pass as skipped.
bool testServerConfigured();
bool testServerRequired();

// Sends text as typed characters, one key event per character, so the control's
// own filters see it (QTest::keyClicks aborts on Chinese characters).
void typeText(QWidget* widget, const QString& text);

}  // namespace ondrevel::testing

// In a fixture's SetUp: the case needs the test PostgreSQL. Without one it is
// skipped, or fails when the run requires the server.
#define ONDREVEL_NEED_TEST_SERVER()                                                                  \
  do {                                                                                               \
    if (!::ondrevel::testing::testServerConfigured()) {                                              \
      ASSERT_FALSE(::ondrevel::testing::testServerRequired())                                        \
          << "the run requires the test PostgreSQL (ONDREVEL_TEST_REQUIRE_PG), but ONDREVEL_TEST_PGHOST " \
             "is not set";                                                                           \
      GTEST_SKIP() << "no test PostgreSQL (run scripts/test.sh)";                                    \
    }                                                                                                \
  } while (false)
