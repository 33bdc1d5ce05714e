#pragma once
// Cases that could hang or eat memory, run in processes of their own: a case that
// blocks for ever in open() or reads without end then fails, with its name, instead
// of holding or killing the whole suite. And the things planted under a file's name
// that such cases are made of.
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <vector>

namespace ondrevel::testing {

struct ChildResult {
  QString name;
  bool timedOut = false;
  bool crashed = false;  // ended by a signal (a kill at the time bound included)
  int exitCode = -1;
  qint64 elapsedMs = 0;
  qint64 peakKb = 0;  // the child's peak resident memory, as the system measured it
  QString output;     // its standard output and error, as they came
  bool passed() const { return !timedOut && !crashed && exitCode == 0; }
};

// One program to run: `environment` ("NAME=value") is added to this process's own.
struct ChildCommand {
  QString name;
  QString program;
  QStringList arguments;
  QString workingFolder;  // empty: this process's
  QStringList environment;
};

// Runs each of `children` (a few at once), stdin on /dev/null. One that runs
// longer than `timeout` is killed.
std::vector<ChildResult> runBounded(const std::vector<ChildCommand>& children, std::chrono::milliseconds timeout);

// Runs the test `test` ("Suite.DISABLED_Name": disabled, so that the ordinary run
// passes it by) of this test program once for each of `cases`, each in a process
// of its own with ONDREVEL_TEST_CASE set to the case, a few at once. A child that
// takes longer than `timeout` is killed. With `wrapper` (a command and its first
// arguments) each child is started through it.
std::vector<ChildResult> runInChildren(const QString& test, const QStringList& cases, std::chrono::milliseconds timeout,
                                       const QStringList& wrapper = {});

// In a child: its case (empty in the ordinary run).
QString childCase();

// Something other than the expected file, planted under its name.
struct Planting {
  const char* name;
  // How the program's message names what it found, when a link there is followed
  // and when it is not.
  const char* foundFollowing;
  const char* foundNotFollowing;
  bool needsLimit;  // only for a file with a size limit
  // Plants it at `path`; `limit` is the file's size limit. False when it cannot.
  std::function<bool(const QString& path, qint64 limit)> plant;
};

// A link to /dev/zero, a pipe, a link to a pipe, a link to /dev/null, a folder, and
// a file one byte over its limit. (The links lead to device nodes of the test's
// own where it may make them.)
const std::vector<Planting>& plantings();

// The type of what has the name (S_IFIFO, S_IFLNK...), 0 when nothing has it.
unsigned typeAt(const QString& path);

}  // namespace ondrevel::testing
