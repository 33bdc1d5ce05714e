#pragma once
// Starting the office as a process and ending it. Knows nothing of UNO.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include <sys/types.h>

namespace ondrevel::office {

// The offices one backend launched and that may still run. Each runs in a
// session (and process group) of its own, without a terminal, so a Ctrl-C at the
// terminal does not reach it and it can be ended as one group: the office's
// launcher script hands over to oosplash, which starts the real soffice.bin.
class LaunchedOffices {
 public:
  LaunchedOffices() = default;
  ~LaunchedOffices();
  LaunchedOffices(const LaunchedOffices&) = delete;
  LaunchedOffices& operator=(const LaunchedOffices&) = delete;

  // Starts `program` with `arguments`, its standard streams on /dev/null, in our
  // environment changed by `environment` ("NAME=value" sets NAME, "NAME" alone
  // removes it) and without
  // URE_BOOTSTRAP (ours is for the in-process runtime). With
  // `endWithUs`, a guard process ends the office's whole group as soon as this
  // process ends, however it ends (SIGKILL included): a signal sent to the
  // launcher when its parent dies would not reach the office it starts in turn.
  // Throws AutomationError when the program cannot be started.
  pid_t launch(const QString& program, const QStringList& arguments, const QStringList& environment,
               bool endWithUs);

  // The exit status of a launched office once it has ended (128 + signal when a
  // signal ended it), nothing while it runs.
  std::optional<int> reap(pid_t office);
  // Collects every launched office that has ended.
  void reapAll();
  // Process id (= process group) of the office launched last that still runs, else 0.
  pid_t latest();

  // Ends every launched office: SIGTERM to its group, up to ten seconds to end,
  // then SIGKILL to whatever of the group is left.
  void stopAll();

 private:
  struct Office {
    pid_t pid = 0;
    pid_t guard = 0;     // the guard process, 0 when none
    int guardPipe = -1;  // our end of the pipe the guard watches
  };
  void startGuard(Office& office);
  void dismissGuard(Office& office);
  void reapGuards(bool wait);

  std::vector<Office> m_offices;
  std::vector<pid_t> m_guardsEnding;  // guards told to end, not yet collected
};

// How to change `environment` (entries for LaunchedOffices::launch) so that an
// office started in it shows its menus and dialogs in Chinese, as the program
// does whatever the desktop's language: nothing where the messages' locale is a
// Chinese one already; else LC_MESSAGES=zh_CN.UTF-8, with an LC_ALL, which
// would override it, given to each other category instead. A language the user
// chose in the office's own options still wins.
QStringList chineseMenusEnvironment(const QProcessEnvironment& environment);

}  // namespace ondrevel::office
