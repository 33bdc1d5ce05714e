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

Worker::Worker() : m_thread([this] { run(); }) {}

// Runs what was posted before, then ends. The session sees to it that no task
// can stay stuck here: it cuts the connection that a call waits on.
Worker::~Worker() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_all();
  m_thread.join();
}

void Worker::post(std::function<void()> task) {
  {
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
  }
  m_changed.notify_all();
}

bool Worker::idleWithin(std::chrono::milliseconds bound) {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, bound, [this] { return m_tasks.empty() && !m_running; });
}

void Worker::run() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
    if (m_tasks.empty()) return;  // stopping, and nothing left to release
    std::function<void()> task = std::move(m_tasks.front());
    m_tasks.pop_front();
    m_running = true;
    lock.unlock();
    try {
      task();
    } catch (...) {
      // Nobody waits for it: the waited-for calls carry their failures themselves.
    }
    task = nullptr;  // references captured by the task are released here, on this thread
    lock.lock();
    m_running = false;
    m_changed.notify_all();
  }
}

// ---------------------------------------------------------------------------

void Session::Opened::set(const uno::Reference<css::connection::XConnection>& connection) {
  std::lock_guard lock(m_mutex);
  if (m_cut) {
    connection->close();
    return;
  }
  m_connection = connection;
}

void Session::Opened::cut() {
  std::lock_guard lock(m_mutex);
  m_cut = true;
  try {
    if (m_connection.is()) m_connection->close();
  } catch (const uno::Exception&) {
  }
  m_connection.clear();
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
  // A write posted to an office that stopped answering would hold the worker,
  // and so this caller, for ever: past the call bound the connection is cut.
  if (!m_worker.idleWithin(std::chrono::milliseconds(m_callTimeoutMs.load()))) m_opened->cut();
}

void Session::connect(int timeoutMs) {
  struct Connection {
    uno::Reference<css::lang::XComponent> bridge;
    uno::Reference<css::frame::XDesktop2> desktop;
    uno::Reference<uno::XComponentContext> context;
  };
  // The task leaves the raw connection where a timeout can cut it, which frees
  // the task from a handshake that never ends.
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
    waitFor([desktop = m_desktop] { desktop->getCurrentFrame(); }, m_callTimeoutMs);
    return true;
  } catch (const AutomationError&) {
    if (!m_broken) abandon(kOfficeGoneMessage);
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
  abandon(QStringLiteral("与 LibreOffice 的连接已中断。"));
  throw AutomationError(QStringLiteral("LibreOffice 在 %1 秒内没有响应。").arg((timeoutMs + 999) / 1000));
}

// An object of the call was disposed: the office itself when its bridge is gone
// (the user quit it, it crashed), which the office's own text says only in
// English ("Binary URP bridge disposed during call"); otherwise something inside
// a running office, such as a document closed meanwhile, told as the office tells it.
void Session::failedDisposed(const DisposedCall& error) {
  if (!m_desktop.is() && !m_broken) throw error;  // still connecting: the caller tells why it could not
  bool officeGone = m_broken;
  if (!officeGone) {
    try {
      waitFor([desktop = m_desktop] { desktop->getCurrentFrame(); }, m_callTimeoutMs);
    } catch (const AutomationError&) {
      if (m_timedOut) throw;  // not gone: it no longer answers, and that is what the user is told
      officeGone = true;
    }
  }
  if (!officeGone) throw error;
  if (!m_broken) abandon(kOfficeGoneMessage);
  throw AutomationError(kOfficeGoneMessage);
}

// A call overran its bound (the office is busy or hung), or the office is gone.
// Cut the connection so a stuck call returns and later calls fail at once; the
// next print attaches afresh. The runtime hands proxies of a dead connection to a
// new connection to the same office for as long as they are referenced, so every
// reference made through this one is let go as soon as the worker is free.
void Session::abandon(const QString& reason) {
  m_brokenReason = reason;
  m_broken = true;
  m_opened->cut();
  m_worker.post([tracked = std::move(m_tracked), desktop = m_desktop, context = m_context, bridge = m_bridge]() mutable {
    for (const auto& entry : tracked) entry.second();
    desktop.clear();
    context.clear();
    try {
      if (bridge.is()) bridge->dispose();
    } catch (const uno::Exception&) {
    }
    bridge.clear();
  });
  m_tracked.clear();
  // Not the last references: the task above holds its own.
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
