// Keeping the bridge to the office alive: the local UNO runtime, the connection
// and its worker thread, and giving a connection up when the office stops answering.
#include "print/OfficeSession.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/exc_hlp.hxx>

#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <csignal>
#include <map>
#include <thread>

#ifndef ONDREVEL_OFFICE_PROGRAM_DIR
#define ONDREVEL_OFFICE_PROGRAM_DIR "/usr/lib/libreoffice/program"
#endif

namespace ondrevel::office {

OUString toOUString(const QString& text) {
  return OUString(reinterpret_cast<const sal_Unicode*>(text.utf16()), static_cast<sal_Int32>(text.size()));
}

QString fromOUString(const OUString& text) {
  return QString(reinterpret_cast<const QChar*>(text.getStr()), text.getLength());
}

QString fileUrl(const QString& path) {
  return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
}

// The office appends the source position ("at ./sw/source/...:1620"), which tells
// the user nothing; an exception with no text of its own is named by its type.
QString caughtExceptionText(const uno::Exception& error) {
  static const QRegularExpression sourcePosition(QStringLiteral("\\s*at \\./\\S+:\\d+\\s*$"));
  QString text = fromOUString(error.Message);
  text.remove(sourcePosition);
  text = text.trimmed();
  if (text.isEmpty()) text = fromOUString(cppu::getCaughtException().getValueTypeName());
  return text;
}

namespace {

// Bootstraps the local UNO runtime once; it lives as long as the process.
uno::Reference<uno::XComponentContext> localContext() {
  static std::once_flag once;
  static uno::Reference<uno::XComponentContext> context;
  static QString failure;
  std::call_once(once, [] {
    // The office may go away while a connection still writes to it (the user quits
    // it, it crashes, a broken connection is cut): that must be an error of the
    // call, never the end of this program.
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) ::signal(SIGPIPE, SIG_IGN);
    // Without it the runtime looks for its ini beside our executable and fails.
    if (qEnvironmentVariableIsEmpty("URE_BOOTSTRAP")) {
      qputenv("URE_BOOTSTRAP", "vnd.sun.star.pathname:" ONDREVEL_OFFICE_PROGRAM_DIR "/fundamentalrc");
    }
    try {
      context = cppu::defaultBootstrap_InitialComponentContext();
    } catch (const uno::Exception& error) {
      failure = caughtExceptionText(error);
    }
  });
  if (!context.is()) {
    throw AutomationError(QStringLiteral("UNO 运行环境初始化失败：%1").arg(failure));
  }
  return context;
}

}  // namespace

// ---------------------------------------------------------------------------

struct Worker::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  bool stopping = false;
  bool finished = false;
};

Worker::Worker() : m_shared(std::make_shared<Shared>()) {
  std::thread([shared = m_shared] { run(*shared); }).detach();
}

Worker::~Worker() {
  {
    std::lock_guard lock(m_shared->mutex);
    m_shared->stopping = true;
  }
  m_shared->wake.notify_all();
  // An idle worker ends at once. One stuck in a call that never returns is left
  // behind (it owns its state), rather than freezing the caller.
  std::unique_lock lock(m_shared->mutex);
  m_shared->wake.wait_for(lock, std::chrono::seconds(2), [&] { return m_shared->finished; });
}

void Worker::post(std::function<void()> task) {
  {
    std::lock_guard lock(m_shared->mutex);
    m_shared->tasks.push_back(std::move(task));
  }
  m_shared->wake.notify_all();
}

void Worker::run(Shared& shared) {
  std::unique_lock lock(shared.mutex);
  for (;;) {
    shared.wake.wait(lock, [&] { return shared.stopping || !shared.tasks.empty(); });
    if (shared.tasks.empty()) break;  // stopping, and nothing left to release
    std::function<void()> task = std::move(shared.tasks.front());
    shared.tasks.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // references captured by the task are released here, on this thread
    lock.lock();
  }
  shared.finished = true;
  shared.wake.notify_all();
}

// ---------------------------------------------------------------------------

void Session::Opened::set(const uno::Reference<css::connection::XConnection>& connection) {
  std::lock_guard lock(m_mutex);
  m_connection = connection;
}

uno::Reference<css::connection::XConnection> Session::Opened::take() {
  std::lock_guard lock(m_mutex);
  uno::Reference<css::connection::XConnection> connection = m_connection;
  m_connection.clear();
  return connection;
}

Session::Session(QString pipeName, int callTimeoutMs)
    : m_pipeName(std::move(pipeName)), m_callTimeoutMs(callTimeoutMs) {}

Session::~Session() {
  // Ends the connection (the office and its documents stay) on the worker, after
  // every reference released before it.
  m_worker.post([bridge = m_bridge, desktop = m_desktop, context = m_context, kept = m_kept]() mutable {
    kept.reset();
    desktop.clear();
    context.clear();
    try {
      if (bridge.is()) bridge->dispose();
    } catch (const uno::Exception&) {
    }
    bridge.clear();
  });
  // Not the last references: the task above holds its own.
  m_kept.reset();
  m_desktop.clear();
  m_context.clear();
  m_bridge.clear();
}

void Session::connect(int timeoutMs) {
  struct Connection {
    uno::Reference<css::lang::XComponent> bridge;
    uno::Reference<css::frame::XDesktop2> desktop;
    uno::Reference<uno::XComponentContext> context;
  };
  // The task must not reach into this object: after a timeout it may finish when
  // the session is gone. It leaves the raw connection where a timeout can close
  // it, which frees the task from a handshake that never ends.
  const Connection made = run(
      [pipe = toOUString(QStringLiteral("pipe,name=") + m_pipeName), opened = m_opened] {
        const uno::Reference<uno::XComponentContext> local = localContext();
        const uno::Reference<css::connection::XConnection> connection =
            css::connection::Connector::create(local)->connect(pipe);
        opened->set(connection);
        const uno::Reference<css::bridge::XBridge> bridge =
            css::bridge::BridgeFactory::create(local)->createBridge(OUString(), "urp", connection, nullptr);
        const uno::Reference<uno::XComponentContext> remote(bridge->getInstance("StarOffice.ComponentContext"),
                                                            uno::UNO_QUERY_THROW);
        return Connection{uno::Reference<css::lang::XComponent>(bridge, uno::UNO_QUERY_THROW),
                          css::frame::Desktop::create(remote), remote};
      },
      timeoutMs);
  m_bridge = made.bridge;
  m_desktop = made.desktop;
  m_context = made.context;
}

bool Session::alive() {
  if (m_broken) return false;
  try {
    run([desktop = m_desktop] { desktop->getCurrentFrame(); });
    return true;
  } catch (const AutomationError&) {
    if (!m_broken) abandon();
    if (m_timedOut) throw;
    return false;
  }
}

void Session::post(std::function<void()> task) {
  if (m_broken) return;
  m_worker.post([task = std::move(task)] {
    try {
      task();
    } catch (const std::exception&) {
    } catch (const uno::Exception&) {
    }
  });
}

void Session::trackClearing(std::weak_ptr<void> held, std::function<void()> clear) {
  if (m_broken) return;
  if (m_tracked.size() >= m_pruneAt) {
    std::erase_if(m_tracked, [](const auto& entry) { return entry.first.expired(); });
    m_pruneAt = std::max<std::size_t>(256, 2 * m_tracked.size());
  }
  m_tracked.emplace_back(std::move(held), std::move(clear));
}

void Session::timedOut(int timeoutMs) {
  m_timedOut = true;
  abandon();
  throw AutomationError(QStringLiteral("LibreOffice 在 %1 秒内没有响应。").arg((timeoutMs + 999) / 1000));
}

// A call overran its bound (the office is busy or hung), or the office is gone.
// Cut the connection so a stuck call returns and later calls fail at once; the
// next print attaches afresh. The runtime hands proxies of a dead connection to a
// new connection to the same office for as long as they are referenced, so every
// reference made through this one is let go as soon as the worker is free.
void Session::abandon() {
  m_broken = true;
  std::thread([bridge = m_bridge, opened = m_opened] {
    try {
      if (const uno::Reference<css::connection::XConnection> connection = opened->take(); connection.is()) {
        connection->close();
      }
      if (bridge.is()) bridge->dispose();
    } catch (const uno::Exception&) {
    }
  }).detach();
  m_worker.post([tracked = std::move(m_tracked), desktop = m_desktop, context = m_context, bridge = m_bridge]() mutable {
    for (const auto& entry : tracked) entry.second();
    desktop.clear();
    context.clear();
    bridge.clear();
  });
  m_tracked.clear();
  // Not the last references: the tasks above hold their own.
  m_desktop.clear();
  m_context.clear();
  m_bridge.clear();
}

// ---------------------------------------------------------------------------

namespace {

std::mutex g_sessionsMutex;
std::map<QString, std::weak_ptr<Session>> g_sessions;

}  // namespace

SessionRef sharedSession(const QString& pipeName, int callTimeoutMs, int connectTimeoutMs) {
  std::lock_guard lock(g_sessionsMutex);
  if (SessionRef existing = g_sessions[pipeName].lock()) {
    // The latest attach decides how long calls may wait.
    existing->setCallTimeout(callTimeoutMs);
    if (existing->alive()) return existing;
  }
  auto session = std::make_shared<Session>(pipeName, callTimeoutMs);
  session->connect(connectTimeoutMs);
  g_sessions[pipeName] = session;
  return session;
}

SessionRef existingSession(const QString& pipeName) {
  std::lock_guard lock(g_sessionsMutex);
  const auto found = g_sessions.find(pipeName);
  return found == g_sessions.end() ? nullptr : found->second.lock();
}

}  // namespace ondrevel::office
