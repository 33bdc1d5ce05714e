#pragma once
#include <QString>
#include <memory>

namespace ondrevel {

// A lock file held by this process for as long as it runs. The file names its
// holder (process id, program, host, as QLockFile writes them, so that earlier
// versions of the program read it), but what makes it held is the system's lock
// on it (flock, which QLockFile takes too): that goes with the process however it
// ends, so a lock file nobody holds is stale whatever it says, an empty or garbled
// one included. The name is never followed: a link, a pipe, a device or a folder
// under it is no lock, and is removed.
class ProcessLock {
 public:
  enum class Outcome {
    Taken,          // made, or taken over from a run that is gone
    HeldElsewhere,  // a running process holds it
    Failed,         // the system refused (`error` says why)
  };
  struct Result {
    std::unique_ptr<ProcessLock> lock;  // set when Taken
    Outcome outcome = Outcome::Failed;
    int error = 0;
  };
  static Result take(const QString& path);

  // Lets go and removes the file (unless something else has its name by now).
  ~ProcessLock();
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;

  QString path() const { return m_path; }

 private:
  ProcessLock(QString path, int fd) : m_path(std::move(path)), m_fd(fd) {}

  QString m_path;
  int m_fd;
};

}  // namespace ondrevel
