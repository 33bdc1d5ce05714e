#pragma once
// One connection to a running office over UNO: the local UNO runtime, the bridge
// and the thread that makes every call through it, each call waited for within a
// bound. Private to the office backend (it is the only code that sees UNO).
#include <QString>

#include <rtl/ustring.hxx>

#include <com/sun/star/connection/XConnection.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/uno/Exception.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "print/Automation.h"

namespace ondrevel::office {

namespace uno = com::sun::star::uno;
namespace css = com::sun::star;
using rtl::OUString;

OUString toOUString(const QString& text);
QString fromOUString(const OUString& text);
// The file: URL of a local path (made absolute).
QString fileUrl(const QString& path);
// The text of the UNO exception being handled, without the office's source position.
QString caughtExceptionText(const uno::Exception& error);

// A thread that makes the UNO calls, so that the caller can stop waiting. Tasks
// run one at a time, in the order posted.
class Worker {
 public:
  Worker();
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void post(std::function<void()> task);

 private:
  struct Shared;
  static void run(Shared& shared);
  std::shared_ptr<Shared> m_shared;
};

// One connection to an office: the bridge, the office's desktop, and the worker
// that calls through them.
class Session {
 public:
  Session(QString pipeName, int callTimeoutMs);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Connects within `timeoutMs`; throws AutomationError when no office answers.
  void connect(int timeoutMs);

  const uno::Reference<css::frame::XDesktop2>& desktop() const { return m_desktop; }
  // The office's own component context (its services and singletons).
  const uno::Reference<uno::XComponentContext>& context() const { return m_context; }
  void setCallTimeout(int timeoutMs) { m_callTimeoutMs = timeoutMs; }

  // Whether the office still answers on this connection (it may have been closed
  // by the user, or have crashed, since the last print). An office that does not
  // answer at all is reported at once (AutomationError): a new connection to it
  // would only wait as long again.
  bool alive();
  // Whether the connection has been given up (a call overran its bound, or the
  // office went away under a call).
  bool broken() const { return m_broken; }

  // Runs `call` on the worker and waits for it at most the call bound. UNO
  // failures come back as AutomationError with the office's text.
  template <class F>
  auto run(F call, int timeoutMs = -1) -> decltype(call());

  // The calls run and waited for so far in this process, on every session.
  static std::uint64_t callsWaitedFor() { return s_callsWaitedFor; }

  // Runs `task` on the worker without waiting for it (nothing when the
  // connection is broken); a failure in it is dropped.
  void post(std::function<void()> task);

  // Lets go of office references on the worker, where every call to the office is made.
  template <class Held>
  void release(Held held) {
    m_worker.post([held = std::move(held)]() mutable { held = Held(); });
  }

  // What the objects keep for as long as the connection lasts, made at the first
  // ask (one Held for the session; calling thread only). Office references in it
  // are touched on the worker only and let go with the connection.
  template <class Held>
  std::shared_ptr<Held> kept() {
    if (!m_kept) {
      auto held = std::make_shared<Held>();
      track(held);
      m_kept = held;
    }
    return std::static_pointer_cast<Held>(m_kept);
  }

  // Remembers the references an object holds, to let go of them if the connection breaks.
  template <class Held>
  void track(const std::shared_ptr<Held>& held) {
    std::weak_ptr<Held> weak = held;
    trackClearing(weak, [weak] {
      if (const std::shared_ptr<Held> live = weak.lock()) *live = Held();
    });
  }

 private:
  struct Pending;
  void trackClearing(std::weak_ptr<void> held, std::function<void()> clear);
  [[noreturn]] void timedOut(int timeoutMs);
  void abandon();

  // The connection as soon as it is open, for abandon().
  class Opened {
   public:
    void set(const uno::Reference<css::connection::XConnection>& connection);
    uno::Reference<css::connection::XConnection> take();

   private:
    std::mutex m_mutex;
    uno::Reference<css::connection::XConnection> m_connection;
  };

  QString m_pipeName;
  std::atomic<int> m_callTimeoutMs;
  std::atomic<bool> m_broken{false};
  std::atomic<bool> m_timedOut{false};
  std::shared_ptr<Opened> m_opened = std::make_shared<Opened>();
  uno::Reference<css::lang::XComponent> m_bridge;
  uno::Reference<css::frame::XDesktop2> m_desktop;
  uno::Reference<uno::XComponentContext> m_context;
  std::shared_ptr<void> m_kept;
  // Touched on the calling thread only; what they clear, on the worker only.
  std::vector<std::pair<std::weak_ptr<void>, std::function<void()>>> m_tracked;
  std::size_t m_pruneAt = 256;
  static inline std::atomic<std::uint64_t> s_callsWaitedFor{0};
  Worker m_worker;  // last member: destroyed (and stopped) first
};

using SessionRef = std::shared_ptr<Session>;

// The live session with the office on `pipeName`, connecting within
// `connectTimeoutMs` when there is none. One connection per office for the whole
// process: the UNO runtime shares the proxies of one remote object among all
// bridges to the same office, so a second bridge would lend its objects to the
// first, and ending either would break the other. It ends when nothing refers to
// the office any more.
SessionRef sharedSession(const QString& pipeName, int callTimeoutMs, int connectTimeoutMs);
// The session on `pipeName` if one is held, without connecting.
SessionRef existingSession(const QString& pipeName);

// ---------------------------------------------------------------------------

struct Session::Pending {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::exception_ptr error;
};

template <class F>
auto Session::run(F call, int timeoutMs) -> decltype(call()) {
  using Result = decltype(call());
  if (m_broken) throw AutomationError(QStringLiteral("与 LibreOffice 的连接已中断。"));
  if (timeoutMs < 0) timeoutMs = m_callTimeoutMs;

  struct State : Pending {
    std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value{};
  };
  auto state = std::make_shared<State>();
  ++s_callsWaitedFor;
  m_worker.post([state, call = std::move(call)]() mutable {
    try {
      try {
        if constexpr (std::is_void_v<Result>) {
          call();
        } else {
          state->value.emplace(call());
        }
      } catch (const uno::Exception& error) {
        throw AutomationError(caughtExceptionText(error));
      }
    } catch (...) {
      state->error = std::current_exception();
    }
    std::lock_guard lock(state->mutex);
    state->finished = true;
    state->done.notify_all();
  });

  std::unique_lock lock(state->mutex);
  if (!state->done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return state->finished; })) {
    lock.unlock();
    timedOut(timeoutMs);
  }
  if (state->error) std::rethrow_exception(state->error);
  if constexpr (!std::is_void_v<Result>) return std::move(*state->value);
}

}  // namespace ondrevel::office
