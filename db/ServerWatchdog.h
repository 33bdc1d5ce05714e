#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ondrevel {

// Bounds every request to a database server from outside the driver. A server
// that stops answering (a backend process stopped, a host that froze with its
// network still up) cannot enforce its own statement timeout, and the kernel keeps
// acknowledging the connection, so neither keep-alives nor the driver ever give
// up. While a request is in flight this thread waits; when the limit passes it
// shuts the connection's socket down, which makes the waiting driver call fail at
// once with a lost connection.
class ServerWatchdog {
 public:
  explicit ServerWatchdog(std::chrono::milliseconds limit);
  ~ServerWatchdog();
  ServerWatchdog(const ServerWatchdog&) = delete;
  ServerWatchdog& operator=(const ServerWatchdog&) = delete;

  // A request on `socket` begins; a negative socket is not watched.
  void arm(int socket);
  // The request has ended (answered or failed).
  void disarm();
  // Whether the socket was shut down because a request took too long.
  bool fired() const;

 private:
  void run();

  const std::chrono::milliseconds m_limit;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_stopping = false;
  bool m_fired = false;
  bool m_idle = false;  // the thread waits for no deadline
  int m_socket = -1;  // -1: no request in flight
  std::chrono::steady_clock::time_point m_deadline;
  std::thread m_thread;
};

}  // namespace ondrevel
