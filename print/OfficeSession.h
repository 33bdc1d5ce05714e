#pragma once
// One connection to a running office over UNO: the local UNO runtime, the bridge
// and the thread that makes every call through it, each call waited for within a
// bound. Private to the office backend (it is the only code that sees UNO).
#include <QString>

#include <rtl/ustring.hxx>

#include <com/sun/star/connection/XConnection.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/uno/Exception.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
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

// The one thread that makes a session's UNO calls, so that the caller can stop
// waiting. Tasks run one at a time, in the order posted; the session owns the
// thread and joins it when it ends, after the tasks posted before.
class Worker {
 public:
  Worker();
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void post(std::function<void()> task);
  // Whether every task posted so far has run within `bound`.
  bool idleWithin(std::chrono::milliseconds bound);

 private:
  void run();

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::function<void()>> m_tasks;
  bool m_running = false;  // a task is under way
  bool m_stopping = false;
  std::thread m_thread;  // last: started once the members it uses are made
};

// A UNO call that failed because an object it used was disposed: the office's
// bridge (the office went away) or a document (closed meanwhile).
class DisposedCall : public AutomationError {
 public:
  using AutomationError::AutomationError;
};

// One connection to an office: the bridge, the office's desktop, and the worker
// that calls through them.
class Session {
 public:
  Session(QString pipeName, int callTimeoutMs);
  // Ends the connection (the office and its documents stay) after the tasks
  // posted before; a task still under way after the call bound is ended by
  // cutting the connection, so the caller never waits longer than that.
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
  // failures come back as AutomationError with the office's text; an office
  // that went away under the call, with a text that says so.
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
  template <class F>
  auto waitFor(F call, int timeoutMs) -> decltype(call());
  void trackClearing(std::weak_ptr<void> held, std::function<void()> clear);
  [[noreturn]] void timedOut(int timeoutMs);
  [[noreturn]] void failedDisposed(const DisposedCall& error);
  void abandon(const QString& reason);

  // The raw connection as soon as it is open. Cutting it (from any thread) ends
  // every call waiting on it, a handshake that never ends included; one opened
  // after the cut is closed at once.
  class Opened {
   public:
    void set(const uno::Reference<css::connection::XConnection>& connection);
    void cut();

   private:
    std::mutex m_mutex;
    uno::Reference<css::connection::XConnection> m_connection;
    bool m_cut = false;
  };

  QString m_pipeName;
  std::atomic<int> m_callTimeoutMs;
  std::atomic<bool> m_broken{false};
  std::atomic<bool> m_timedOut{false};
  QString m_brokenReason;  // what later calls are told once it is broken
  std::shared_ptr<Opened> m_opened = std::make_shared<Opened>();
  uno::Reference<css::lang::XComponent> m_bridge;
  uno::Reference<css::frame::XDesktop2> m_desktop;
  uno::Reference<uno::XComponentContext> m_context;
  std::shared_ptr<void> m_kept;
  // Touched on the calling thread only; what they clear, on the worker only.
  std::vector<std::pair<std::weak_ptr<void>, std::function<void()>>> m_tracked;
  std::size_t m_pruneAt = 256;
  static inline std::atomic<std::uint64_t> s_callsWaitedFor{0};
  Worker m_worker;  // last member: destroyed (and joined) first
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

// What a call is told when the office went away under it (the user quit it, it
// crashed), and what every later call on that connection is told.
inline const QString kOfficeGoneMessage = QStringLiteral("LibreOffice 已退出，打印没有完成。请再打印一次。");

// ---------------------------------------------------------------------------

// Runs `call` with the office's failures as the automation layer's own.
template <class F>
auto callTranslated(F& call) -> decltype(call()) {
  try {
    return call();
  } catch (const css::lang::DisposedException& error) {
    throw DisposedCall(caughtExceptionText(error));
  } catch (const uno::Exception& error) {
    throw AutomationError(caughtExceptionText(error));
  }
}

template <class F>
auto Session::waitFor(F call, int timeoutMs) -> decltype(call()) {
  using Result = decltype(call());
  if (m_broken) throw AutomationError(m_brokenReason);
  // The task owns what it computes: after a timeout it may end long after the
  // caller stopped waiting, and what it made is then let go on the worker.
  auto task = std::make_shared<std::packaged_task<Result()>>(
      [call = std::move(call)]() mutable -> Result { return callTranslated(call); });
  std::future<Result> result = task->get_future();
  ++s_callsWaitedFor;
  m_worker.post([task] { (*task)(); });
  if (result.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready) timedOut(timeoutMs);
  return result.get();
}

template <class F>
auto Session::run(F call, int timeoutMs) -> decltype(call()) {
  try {
    return waitFor(std::move(call), timeoutMs < 0 ? m_callTimeoutMs.load() : timeoutMs);
  } catch (const DisposedCall& error) {
    failedDisposed(error);
  }
}

}  // namespace ondrevel::office
