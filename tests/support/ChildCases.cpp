/*
 * Runs programs in child processes under a time bound and plants unusual file system objects for
 * tests to meet. The test-level entry builds one command per case, each re-running this test
 * program with the case name in an environment variable that the child reads back. The commands go
 * through one polling loop, which starts children, collects their output through a pipe and reaps
 * them as they end. A child's state stays in one record from its start until its result is moved
 * out.
 */
#include "tests/support/ChildCases.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <csignal>

namespace ondrevel::testing {

namespace {

constexpr int kAtOnce = 4;

// Filled by start() and finished by ended(), which reaps the pid and closes the descriptor, so
// neither may be used once ended() has returned true.
struct Running {
  ChildResult result;
  pid_t pid = -1;
  int output = -1;  // read end of the child's stdout and stderr
  QByteArray bytes;
  QElapsedTimer clock;
};

// The program is started with everything it needs prepared before fork(): after it,
// only what is safe in a child of a threaded process runs.
bool start(const ChildCommand& command, Running& child) {
  std::vector<QByteArray> argumentBytes{QFile::encodeName(command.program)};
  for (const QString& argument : command.arguments) argumentBytes.push_back(QFile::encodeName(argument));
  // These pointers refer to the buffers in argumentBytes, which must not change or go away before
  // the exec. The closing null is what execvpe() needs to find the end.
  std::vector<char*> argv;
  for (QByteArray& argument : argumentBytes) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // The added entries replace this process's own of the same names.
  std::vector<QByteArray> environmentBytes;
  for (const QString& entry : command.environment) environmentBytes.push_back(entry.toLocal8Bit());
  // Names are compared whole, up to the first '='. With "ONDREVEL_TEST_CASE=a pipe" added, an
  // inherited ONDREVEL_TEST_CASE is dropped, so the child sees the name once.
  for (const QString& entry : QProcessEnvironment::systemEnvironment().toStringList()) {
    const QString name = entry.section(u'=', 0, 0);
    bool replaced = false;
    for (const QString& added : command.environment) replaced = replaced || added.section(u'=', 0, 0) == name;
    if (!replaced) environmentBytes.push_back(entry.toLocal8Bit());
  }
  std::vector<char*> envp;
  for (QByteArray& entry : environmentBytes) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const QByteArray folder = QFile::encodeName(command.workingFolder);

  int pipe[2];
  // Close-on-exec keeps children started later from holding this pipe's ends. The copies dup2()
  // makes on stdout and stderr don't carry the flag, so they survive the exec.
  if (::pipe2(pipe, O_CLOEXEC) != 0) return false;
  child.clock.start();
  child.pid = ::fork();
  if (child.pid == 0) {
    // A failed setup ends the child with 126 and a failed exec with 127, so both reach the parent
    // as ordinary non-zero exit codes.
    const int nothing = ::open("/dev/null", O_RDONLY);
    if (nothing < 0 || ::dup2(nothing, STDIN_FILENO) < 0 || ::dup2(pipe[1], STDOUT_FILENO) < 0 ||
        ::dup2(pipe[1], STDERR_FILENO) < 0 || (!folder.isEmpty() && ::chdir(folder.constData()) != 0))
      ::_exit(126);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipe[1]);
  if (child.pid < 0) {
    ::close(pipe[0]);
    return false;
  }
  // The read end must not block: drain() is called while the child may be silent, and a waiting
  // read would hold up the other children and their time bounds.
  child.output = pipe[0];
  ::fcntl(child.output, F_SETFL, O_NONBLOCK);
  return true;
}

// Takes what is in the pipe now. An empty pipe, its end and a read error all stop the loop alike.
void drain(Running& child) {
  char piece[4096];
  for (;;) {
    const ssize_t n = ::read(child.output, piece, sizeof piece);
    if (n <= 0) return;
    child.bytes.append(piece, qsizetype(n));
  }
}

// True once the child has ended (and its result is complete).
bool ended(Running& child, std::chrono::milliseconds timeout) {
  // Emptying the pipe on each poll matters: a child that filled it would block in write() and run
  // into the time bound.
  drain(child);
  int status = 0;
  struct rusage usage {};
  pid_t done = ::wait4(child.pid, &status, WNOHANG, &usage);
  // Zero from the non-blocking wait means the child still runs. After SIGKILL the second wait may
  // block, as it reaps the child and fills in status and usage. Such a child counts as both timed
  // out and crashed, with exit code -1.
  if (done == 0 && child.clock.elapsed() >= timeout.count()) {
    ::kill(child.pid, SIGKILL);
    child.result.timedOut = true;
    done = ::wait4(child.pid, &status, 0, &usage);
  }
  if (done != child.pid) return false;
  child.result.elapsedMs = child.clock.elapsed();
  child.result.peakKb = usage.ru_maxrss;
  child.result.crashed = WIFSIGNALED(status);
  child.result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Picks up what the child wrote between the first drain and its end.
  drain(child);
  ::close(child.output);
  child.result.output = QString::fromUtf8(child.bytes);
  return true;
}

// A device that reads as /dev/<name> does. Where this process may make device
// nodes (as root), one of its own in a private folder: a program that wrongly
// wrote through the link would then replace that node, never the system's.
QString device(const char* name, unsigned minor) {
  // Static, so the nodes outlast the call and links planted earlier keep their target until the
  // process ends. A later call for the same name finds its node and reuses it.
  static QTemporaryDir own;
  const QString node = own.filePath(QString::fromLatin1(name));
  if (typeAt(node) == S_IFCHR) return node;
  if (::geteuid() == 0 && ::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0666, makedev(1, minor)) == 0)
    return node;
  return QStringLiteral("/dev/") + QString::fromLatin1(name);
}

bool symlinkTo(const QString& target, const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
}

bool pipeAt(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

}  // namespace

// Results come in the order the children end, not the order given, so callers should match them by
// name. The time bound counts from each child's own start. With six children, four start at once
// and the other two follow as places become free.
std::vector<ChildResult> runBounded(const std::vector<ChildCommand>& children, std::chrono::milliseconds timeout) {
  std::vector<ChildResult> results;
  std::vector<Running> running;
  size_t next = 0;
  while (next < children.size() || !running.empty()) {
    while (int(running.size()) < kAtOnce && next < children.size()) {
      Running child;
      child.result.name = children[next].name;
      if (!start(children[next++], child)) {
        // The result keeps its default exit code of -1, so passed() is false for a child that
        // never ran.
        child.result.output = QStringLiteral("could not start the child process");
        results.push_back(child.result);
        continue;
      }
      running.push_back(std::move(child));
    }
    for (auto it = running.begin(); it != running.end();) {
      if (!ended(*it, timeout)) {
        ++it;
        continue;
      }
      results.push_back(std::move(it->result));
      it = running.erase(it);
    }
    ::usleep(5000);
  }
  return results;
}

std::vector<ChildResult> runInChildren(const QString& test, const QStringList& cases, std::chrono::milliseconds timeout,
                                       const QStringList& wrapper) {
  std::vector<ChildCommand> children;
  for (const QString& name : cases) {
    ChildCommand child;
    child.name = name;
    // The first word of the joined command becomes the program. With wrapper {"a", "b"} that is
    // "a", with "b", this test program and its options as arguments; with no wrapper it is this
    // test program itself.
    QStringList command = wrapper;
    command << QCoreApplication::applicationFilePath() << QStringLiteral("--gtest_filter=") + test
            << QStringLiteral("--gtest_also_run_disabled_tests");
    child.program = command.takeFirst();
    child.arguments = command;
    child.environment << QStringLiteral("ONDREVEL_TEST_CASE=") + name;
    children.push_back(child);
  }
  return runBounded(children, timeout);
}

QString childCase() { return qEnvironmentVariable("ONDREVEL_TEST_CASE"); }

const std::vector<Planting>& plantings() {
  static const std::vector<Planting> list = {
      {"a link to /dev/zero", "设备", "符号链接", false,
       [](const QString& path, qint64) { return symlinkTo(device("zero", 5), path); }},
      {"a pipe", "命名管道", "命名管道", false, [](const QString& path, qint64) { return pipeAt(path); }},
      {"a link to a pipe", "命名管道", "符号链接", false,
       [](const QString& path, qint64) {
         // The pipe has a fixed name beside the link, so planting this twice in one folder fails
         // at mkfifo() and returns false.
         const QString pipe = QFileInfo(path).absolutePath() + QStringLiteral("/planted-pipe");
         return pipeAt(pipe) && symlinkTo(pipe, path);
       }},
      {"a link to /dev/null", "设备", "符号链接", false,
       [](const QString& path, qint64) { return symlinkTo(device("null", 3), path); }},
      {"a folder", "文件夹", "文件夹", false, [](const QString& path, qint64) { return QDir().mkpath(path); }},
      {"a file over the limit", "过大", "过大", true,
       [](const QString& path, qint64 limit) {
         QDir().mkpath(QFileInfo(path).absolutePath());
         QFile file(path);
         return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.resize(limit + 1);  // sparse
       }},
  };
  return list;
}

unsigned typeAt(const QString& path) {
  struct stat info {};
  // lstat() reports a link as a link, whatever it leads to, and opens nothing, so asking about a
  // pipe cannot block.
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? unsigned(info.st_mode & S_IFMT) : 0u;
}

}  // namespace ondrevel::testing
