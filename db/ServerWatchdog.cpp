#include "db/ServerWatchdog.h"

#include <sys/socket.h>

namespace ondrevel {

ServerWatchdog::ServerWatchdog(std::chrono::milliseconds limit) : m_limit(limit), m_thread([this] { run(); }) {}

ServerWatchdog::~ServerWatchdog() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_all();
  m_thread.join();
}

void ServerWatchdog::arm(int socket) {
  bool wake = false;
  {
    std::lock_guard lock(m_mutex);
    if (m_fired || socket < 0) return;
    m_socket = socket;
    m_deadline = std::chrono::steady_clock::now() + m_limit;
    // A thread that waits for an earlier request's deadline looks at this one's
    // when that passes (it comes later): woken only when it waits for none, so
    // that a request costs no switch to the thread and back.
    wake = m_idle;
  }
  if (wake) m_changed.notify_all();
}

void ServerWatchdog::disarm() {
  std::lock_guard lock(m_mutex);
  m_socket = -1;
}

bool ServerWatchdog::fired() const {
  std::lock_guard lock(m_mutex);
  return m_fired;
}

void ServerWatchdog::run() {
  std::unique_lock lock(m_mutex);
  while (!m_stopping) {
    if (m_socket < 0) {
      m_idle = true;
      m_changed.wait(lock);
      m_idle = false;
      continue;
    }
    if (std::chrono::steady_clock::now() < m_deadline) {
      // Until this request's deadline; a request armed meanwhile has a later one,
      // looked at then.
      const auto deadline = m_deadline;
      m_changed.wait_until(lock, deadline);
      continue;
    }
    // Under the lock, so the request cannot end and its socket be reused meanwhile.
    ::shutdown(m_socket, SHUT_RDWR);
    m_fired = true;
    m_socket = -1;
  }
}

}  // namespace ondrevel
