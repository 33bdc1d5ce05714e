#include "print/OfficeProcess.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "print/Automation.h"

extern char** environ;

namespace ondrevel::office {

namespace {

using Clock = std::chrono::steady_clock;

// The guard: a small shell of its own session, a child of ours, that waits on
// its end of a pipe whose other end only we hold. When we dismiss it, it reads a
// word and ends. When the pipe ends without a word (we have ended, however: the
// kernel closes our end), it ends the office's group: SIGTERM, up to ten seconds,
// then SIGKILL. A program of its own, so nothing that ends ours by its name
// ("pkill -f ondrevel-cli") ends the guard with it.
const char kGuardScript[] =
    "trap '' INT TERM HUP QUIT PIPE\n"
    "IFS= read -r word <&3\n"
    "[ \"$word\" = dismissed ] && exit 0\n"
    "kill -TERM -\"$1\" 2>/dev/null\n"
    "i=0\n"
    "while [ $i -lt 100 ] && kill -0 -\"$1\" 2>/dev/null; do sleep 0.1; i=$((i + 1)); done\n"
    "kill -KILL -\"$1\" 2>/dev/null\n";
constexpr char kDismissal[] = "dismissed\n";

// Starts a program in a session of its own with its standard streams on
// /dev/null, `keep` (if any) as its descriptor 3, the usual signal dispositions
// and mask, and `envp` as its environment. Gives errno's value on failure.
int spawnDetached(pid_t& pid, std::vector<char*>& argv, std::vector<char*>& envp, int keep = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (keep >= 0) posix_spawn_file_actions_adddup2(&actions, keep, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const int status = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return status;
}

}  // namespace

LaunchedOffices::~LaunchedOffices() {
  // Offices without a guard keep running (the user works on in them); a guarded
  // one stays guarded until this process ends.
  reapGuards(false);
}

pid_t LaunchedOffices::launch(const QString& program, const QStringList& arguments, const QStringList& environment,
                              bool endWithUs) {
  reapGuards(false);
  std::vector<QByteArray> argumentBytes{QFile::encodeName(program)};
  for (const QString& argument : arguments) argumentBytes.push_back(QFile::encodeName(argument));
  std::vector<char*> argv;
  for (QByteArray& bytes : argumentBytes) argv.push_back(bytes.data());
  argv.push_back(nullptr);

  std::vector<QByteArray> changed;  // "NAME=value", or "NAME" to remove
  for (const QString& entry : environment) changed.push_back(QFile::encodeName(entry));
  const auto replaced = [&changed](const char* entry) {
    if (qstrncmp(entry, "URE_BOOTSTRAP=", 14) == 0) return true;
    for (const QByteArray& own : changed) {
      const qsizetype equals = own.indexOf('=');
      const QByteArray name = (equals < 0 ? own : own.left(equals)) + '=';
      if (qstrncmp(entry, name.constData(), size_t(name.size())) == 0) return true;
    }
    return false;
  };
  std::vector<char*> envp;
  for (char** entry = environ; *entry; ++entry) {
    if (!replaced(*entry)) envp.push_back(*entry);
  }
  for (QByteArray& own : changed) {
    if (own.contains('=')) envp.push_back(own.data());
  }
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int status = spawnDetached(pid, argv, envp);
  if (status != 0) {
    throw AutomationError(
        QStringLiteral("无法启动 LibreOffice（%1）：%2").arg(program, QString::fromLocal8Bit(std::strerror(status))));
  }
  Office office{pid, 0, -1};
  if (endWithUs) {
    try {
      startGuard(office);
    } catch (...) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      throw;
    }
  }
  m_offices.push_back(office);
  return pid;
}

void LaunchedOffices::startGuard(Office& office) {
  int ends[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    throw AutomationError(QStringLiteral("无法启动 LibreOffice 的看护进程：%1").arg(QString::fromLocal8Bit(std::strerror(errno))));
  }
  QByteArray group = QByteArray::number(office.pid);
  char shell[] = "/bin/sh";
  char dashC[] = "-c";
  char script[sizeof kGuardScript];
  std::memcpy(script, kGuardScript, sizeof kGuardScript);
  char name[] = "office-guard";
  std::vector<char*> argv{shell, dashC, script, name, group.data(), nullptr};
  std::vector<char*> envp{nullptr};
  char path[] = "PATH=/usr/bin:/bin";
  envp.insert(envp.begin(), path);
  pid_t guard = 0;
  const int status = spawnDetached(guard, argv, envp, ends[0]);
  ::close(ends[0]);
  if (status != 0) {
    ::close(ends[1]);
    throw AutomationError(QStringLiteral("无法启动 LibreOffice 的看护进程：%1").arg(QString::fromLocal8Bit(std::strerror(status))));
  }
  office.guard = guard;
  office.guardPipe = ends[1];
}

std::optional<int> LaunchedOffices::reap(pid_t pid) {
  const auto found = std::find_if(m_offices.begin(), m_offices.end(), [pid](const Office& o) { return o.pid == pid; });
  if (found == m_offices.end()) return -1;
  // Looked at without collecting it: its process id stays ours until the guard
  // has been dismissed, so the guard can never signal a reused id.
  siginfo_t info{};
  int status = -1;
  if (::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
    if (info.si_pid == 0) return std::nullopt;
    status = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
  }
  // A guarded office goes whole: what its launcher left of the group goes too.
  if (found->guard > 0) ::kill(-pid, SIGKILL);
  dismissGuard(*found);
  ::waitpid(pid, nullptr, 0);
  m_offices.erase(found);
  return status;
}

void LaunchedOffices::reapAll() {
  std::vector<pid_t> pids;
  for (const Office& office : m_offices) pids.push_back(office.pid);
  for (const pid_t pid : pids) reap(pid);
  reapGuards(false);
}

pid_t LaunchedOffices::latest() {
  reapAll();
  return m_offices.empty() ? 0 : m_offices.back().pid;
}

void LaunchedOffices::stopAll() {
  reapAll();
  for (const Office& office : m_offices) {
    ::kill(-office.pid, SIGTERM);
    ::kill(-office.pid, SIGCONT);  // a stopped office could not end
  }
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    reapAll();
    if (m_offices.empty() || Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Whatever of each group is still there (the office proper under its launcher).
  for (Office& office : m_offices) {
    ::kill(-office.pid, SIGKILL);
    dismissGuard(office);
    ::waitpid(office.pid, nullptr, 0);
  }
  m_offices.clear();
  reapGuards(true);
}

void LaunchedOffices::dismissGuard(Office& office) {
  if (office.guardPipe >= 0) {
    (void)!::write(office.guardPipe, kDismissal, sizeof kDismissal - 1);
    ::close(office.guardPipe);
    office.guardPipe = -1;
  }
  if (office.guard > 0) m_guardsEnding.push_back(office.guard);
  office.guard = 0;
}

// Dismissed guards end at once; they are collected here so none stays a zombie.
void LaunchedOffices::reapGuards(bool wait) {
  const auto deadline = Clock::now() + std::chrono::seconds(wait ? 2 : 0);
  for (;;) {
    std::erase_if(m_guardsEnding, [](pid_t guard) {
      const pid_t done = ::waitpid(guard, nullptr, WNOHANG);
      return done == guard || done < 0;
    });
    if (m_guardsEnding.empty() || Clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

QStringList chineseMenusEnvironment(const QProcessEnvironment& environment) {
  // The office takes its menus' language from these, the first one set (and not empty).
  QString messages;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    messages = environment.value(QLatin1String(name));
    if (!messages.isEmpty()) break;
  }
  if (messages.startsWith(QLatin1String("zh"))) return {};
  QStringList changes;
  if (const QString all = environment.value(QStringLiteral("LC_ALL")); !all.isEmpty()) {
    for (const char* category : {"LC_CTYPE", "LC_NUMERIC", "LC_TIME", "LC_COLLATE", "LC_MONETARY", "LC_PAPER",
                                 "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"})
      changes << QLatin1String(category) + QLatin1Char('=') + all;
    changes << QStringLiteral("LC_ALL");
  }
  changes << QStringLiteral("LC_MESSAGES=zh_CN.UTF-8");
  return changes;
}

}  // namespace ondrevel::office
