// The office side of the automation layer: Word's calls carried to LibreOffice
// Writer over UNO. This is the only file that sees UNO.
#include "print/OfficeBackend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/exc_hlp.hxx>
#include <rtl/ustring.hxx>

#include <com/sun/star/awt/XTopWindow.hpp>
#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/connection/XConnection.hpp>
#include <com/sun/star/container/NoSuchElementException.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/text/XBookmarksSupplier.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/text/XTextViewCursorSupplier.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <thread>
#include <vector>

#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#ifndef ONDREVEL_OFFICE_PROGRAM_DIR
#define ONDREVEL_OFFICE_PROGRAM_DIR "/usr/lib/libreoffice/program"
#endif

namespace ondrevel {

namespace uno = com::sun::star::uno;
namespace css = com::sun::star;
using rtl::OUString;

namespace {

using Clock = std::chrono::steady_clock;

const QString kWordProgId = QStringLiteral("Word.Application");
constexpr std::int32_t kWdExportFormatPdf = 17;

OUString toOUString(const QString& text) {
  return OUString(reinterpret_cast<const sal_Unicode*>(text.utf16()), static_cast<sal_Int32>(text.size()));
}

QString fromOUString(const OUString& text) {
  return QString(reinterpret_cast<const QChar*>(text.getStr()), text.getLength());
}

QString fileUrl(const QString& path) {
  return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
}

// The text of a caught UNO exception. The office appends the source position
// ("at ./sw/source/...:1620"), which tells the user nothing; an exception with no
// text of its own is named by its type.
QString caughtExceptionText(const uno::Exception& error) {
  static const QRegularExpression sourcePosition(QStringLiteral("\\s*at \\./\\S+:\\d+\\s*$"));
  QString text = fromOUString(error.Message);
  text.remove(sourcePosition);
  text = text.trimmed();
  if (text.isEmpty()) text = fromOUString(cppu::getCaughtException().getValueTypeName());
  return text;
}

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

// ---------------------------------------------------------------------------
// A thread that makes the UNO calls, so that the caller can stop waiting.

class Worker {
 public:
  Worker() : m_shared(std::make_shared<Shared>()) {
    std::thread([shared = m_shared] { run(*shared); }).detach();
  }
  ~Worker() {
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
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void post(std::function<void()> task) {
    {
      std::lock_guard lock(m_shared->mutex);
      m_shared->tasks.push_back(std::move(task));
    }
    m_shared->wake.notify_all();
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
    bool finished = false;
  };

  static void run(Shared& shared) {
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

  std::shared_ptr<Shared> m_shared;
};

// ---------------------------------------------------------------------------
// One connection to an office: the bridge and the worker that calls through it.

class Session {
 public:
  Session(QString pipeName, int callTimeoutMs) : m_pipeName(std::move(pipeName)), m_callTimeoutMs(callTimeoutMs) {}

  ~Session() {
    // Ends the connection (the office and its documents stay) on the worker,
    // after every reference released before it.
    m_worker.post([bridge = m_bridge, desktop = m_desktop]() mutable {
      desktop.clear();
      try {
        if (bridge.is()) bridge->dispose();
      } catch (const uno::Exception&) {
      }
      bridge.clear();
    });
    // Not the last references: the task above holds its own.
    m_desktop.clear();
    m_bridge.clear();
  }

  // Connects within `timeoutMs`; throws AutomationError when no office answers.
  void connect(int timeoutMs) {
    struct Connection {
      uno::Reference<css::lang::XComponent> bridge;
      uno::Reference<css::frame::XDesktop2> desktop;
    };
    // The task must not reach into this object: after a timeout it may finish
    // when the session is gone. It leaves the raw connection where a timeout can
    // close it, which frees the task from a handshake that never ends.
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
                            css::frame::Desktop::create(remote)};
        },
        timeoutMs);
    m_bridge = made.bridge;
    m_desktop = made.desktop;
  }

  const uno::Reference<css::frame::XDesktop2>& desktop() const { return m_desktop; }
  void setCallTimeout(int timeoutMs) { m_callTimeoutMs = timeoutMs; }

  // Whether the office still answers on this connection (it may have been closed
  // by the user, or have crashed, since the last print).
  // An office that does not answer at all is reported at once: a new connection
  // to it would only wait as long again.
  bool alive() {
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

  // Runs `call` on the worker and waits for it at most the call bound. UNO
  // failures come back as AutomationError with the office's text.
  template <class F>
  auto run(F call, int timeoutMs = -1) -> decltype(call()) {
    using Result = decltype(call());
    if (m_broken) throw AutomationError(QStringLiteral("与 LibreOffice 的连接已中断。"));
    if (timeoutMs < 0) timeoutMs = m_callTimeoutMs;

    struct Pending {
      std::mutex mutex;
      std::condition_variable done;
      bool finished = false;
      std::exception_ptr error;
      std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value{};
    };
    auto pending = std::make_shared<Pending>();
    m_worker.post([pending, call = std::move(call)]() mutable {
      try {
        try {
          if constexpr (std::is_void_v<Result>) {
            call();
          } else {
            pending->value.emplace(call());
          }
        } catch (const uno::Exception& error) {
          throw AutomationError(caughtExceptionText(error));
        }
      } catch (...) {
        pending->error = std::current_exception();
      }
      std::lock_guard lock(pending->mutex);
      pending->finished = true;
      pending->done.notify_all();
    });

    std::unique_lock lock(pending->mutex);
    if (!pending->done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pending->finished; })) {
      m_timedOut = true;
      abandon();
      throw AutomationError(QStringLiteral("LibreOffice 在 %1 秒内没有响应。").arg((timeoutMs + 999) / 1000));
    }
    if (pending->error) std::rethrow_exception(pending->error);
    if constexpr (!std::is_void_v<Result>) return std::move(*pending->value);
  }

  // Lets go of office references on the worker, where every call to the office is made.
  template <class Held>
  void release(Held held) {
    m_worker.post([held = std::move(held)]() mutable { held = Held(); });
  }

  // Remembers the references an object holds, to let go of them if the connection breaks.
  template <class Held>
  void track(const std::shared_ptr<Held>& held) {
    if (m_broken) return;
    if (m_tracked.size() >= m_pruneAt) {
      std::erase_if(m_tracked, [](const auto& entry) { return entry.first.expired(); });
      m_pruneAt = std::max<std::size_t>(256, 2 * m_tracked.size());
    }
    std::weak_ptr<Held> weak = held;
    m_tracked.emplace_back(weak, [weak] {
      if (const std::shared_ptr<Held> live = weak.lock()) *live = Held();
    });
  }

 private:
  // A call overran its bound (the office is busy or hung), or the office is gone.
  // Cut the connection so a stuck call returns and later calls fail at once; the
  // next print attaches afresh. The runtime hands proxies of a dead connection to
  // a new connection to the same office for as long as they are referenced, so
  // every reference made through this one is let go as soon as the worker is free.
  void abandon() {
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
    m_worker.post([tracked = std::move(m_tracked), desktop = m_desktop, bridge = m_bridge]() mutable {
      for (const auto& entry : tracked) entry.second();
      desktop.clear();
      bridge.clear();
    });
    m_tracked.clear();
    // Not the last references: the tasks above hold their own.
    m_desktop.clear();
    m_bridge.clear();
  }

  // The connection as soon as it is open, for abandon().
  class Opened {
   public:
    void set(const uno::Reference<css::connection::XConnection>& connection) {
      std::lock_guard lock(m_mutex);
      m_connection = connection;
    }
    uno::Reference<css::connection::XConnection> take() {
      std::lock_guard lock(m_mutex);
      uno::Reference<css::connection::XConnection> connection = m_connection;
      m_connection.clear();
      return connection;
    }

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
  // Touched on the calling thread only; what they clear, on the worker only.
  std::vector<std::pair<std::weak_ptr<void>, std::function<void()>>> m_tracked;
  std::size_t m_pruneAt = 256;
  Worker m_worker;  // last member: destroyed (and stopped) first
};

using SessionRef = std::shared_ptr<Session>;

// One connection per office for the whole process. The UNO runtime shares the
// proxies of one remote object among all bridges to the same office, so a second
// bridge would lend its objects to the first, and ending either would break the
// other. Every backend and every print on a pipe therefore uses the one session
// that is still alive; it ends when nothing refers to the office any more.
SessionRef sharedSession(const QString& pipeName, int callTimeoutMs, int connectTimeoutMs) {
  static std::mutex mutex;
  static std::map<QString, std::weak_ptr<Session>> sessions;
  std::lock_guard lock(mutex);
  if (SessionRef existing = sessions[pipeName].lock()) {
    // The latest attach decides how long calls may wait.
    existing->setCallTimeout(callTimeoutMs);
    if (existing->alive()) return existing;
  }
  auto session = std::make_shared<Session>(pipeName, callTimeoutMs);
  session->connect(connectTimeoutMs);
  sessions[pipeName] = session;
  return session;
}

// ---------------------------------------------------------------------------
// Arguments.

AutomationError unsupported(const QString& member, CallKind kind) {
  return AutomationError(QStringLiteral("LibreOffice 不支持“%1”（%2）。").arg(member, callKindName(kind)));
}

const Variant& argument(const VariantList& args, int index, const QString& member) {
  if (index >= args.size()) throw AutomationError(QStringLiteral("“%1”缺少参数。").arg(member));
  return args[index];
}

QString stringArgument(const VariantList& args, int index, const QString& member) {
  if (const QString* text = std::get_if<QString>(&argument(args, index, member))) return *text;
  throw AutomationError(QStringLiteral("“%1”的参数类型不符。").arg(member));
}

std::int32_t integerArgument(const VariantList& args, int index, const QString& member) {
  if (const std::int32_t* number = std::get_if<std::int32_t>(&argument(args, index, member))) return *number;
  throw AutomationError(QStringLiteral("“%1”的参数类型不符。").arg(member));
}

bool booleanArgument(const VariantList& args, int index, const QString& member) {
  if (const bool* flag = std::get_if<bool>(&argument(args, index, member))) return *flag;
  throw AutomationError(QStringLiteral("“%1”的参数类型不符。").arg(member));
}

bool is(const QString& member, CallKind kind, const char* name, CallKind wanted) {
  return kind == wanted && member == QLatin1String(name);
}

// Word takes CR (and CR LF) as a paragraph break; Writer's setString takes "\r"
// as one and "\n" as a line break inside the paragraph.
OUString paragraphText(const QString& text) {
  QString converted = text;
  converted.replace(QLatin1String("\r\n"), QLatin1String("\r"));
  return toOUString(converted);
}

// ---------------------------------------------------------------------------
// Word's objects.

// What the application knows across its objects: the desktop and the document
// made last, which (as in Word) is the active one that Selection and Visible act on.
struct ApplicationState {
  uno::Reference<css::frame::XDesktop2> desktop;
  uno::Reference<css::frame::XModel> activeDocument;
};

// Every object holds its office references in `Held`; they are touched and let go
// only on the session's worker.
template <class Held>
class OfficeObject : public AutomationObject {
 public:
  OfficeObject(SessionRef session, Held held)
      : m_session(std::move(session)), m_held(std::make_shared<Held>(std::move(held))) {
    m_session->track(m_held);
  }
  ~OfficeObject() override { m_session->release(std::move(m_held)); }

 protected:
  template <class F>
  auto run(F call) {
    return m_session->run([held = m_held, call = std::move(call)]() { return call(*held); });
  }
  const SessionRef& session() const { return m_session; }

 private:
  SessionRef m_session;
  std::shared_ptr<Held> m_held;
};

struct RangeHeld {
  uno::Reference<css::text::XTextRange> range;
};

class OfficeRange final : public OfficeObject<RangeHeld> {
 public:
  using OfficeObject::OfficeObject;
  Variant invoke(const QString& member, CallKind kind, const VariantList& args) override {
    if (is(member, kind, "Text", CallKind::PropertyPut)) {
      const OUString text = paragraphText(stringArgument(args, 0, member));
      run([text](RangeHeld& held) { held.range->setString(text); });
      return std::monostate{};
    }
    if (is(member, kind, "Text", CallKind::PropertyGet)) {
      return run([](RangeHeld& held) { return fromOUString(held.range->getString()); });
    }
    throw unsupported(member, kind);
  }
};

struct BookmarkHeld {
  uno::Reference<css::text::XTextContent> bookmark;
  uno::Reference<css::frame::XModel> document;
};

class OfficeBookmark final : public OfficeObject<BookmarkHeld> {
 public:
  using OfficeObject::OfficeObject;
  Variant invoke(const QString& member, CallKind kind, const VariantList& args) override {
    if (is(member, kind, "Select", CallKind::Method)) {
      // Selecting a bookmark selects its text, through the document's controller.
      run([](BookmarkHeld& held) {
        const uno::Reference<css::view::XSelectionSupplier> selection(held.document->getCurrentController(),
                                                                      uno::UNO_QUERY_THROW);
        selection->select(uno::Any(held.bookmark->getAnchor()));
      });
      return std::monostate{};
    }
    if (is(member, kind, "Range", CallKind::PropertyGet)) {
      RangeHeld range = run([](BookmarkHeld& held) { return RangeHeld{held.bookmark->getAnchor()}; });
      return std::make_shared<OfficeRange>(session(), std::move(range));
    }
    throw unsupported(member, kind);
  }
};

struct BookmarksHeld {
  uno::Reference<css::container::XNameAccess> bookmarks;
  uno::Reference<css::frame::XModel> document;
};

class OfficeBookmarks final : public OfficeObject<BookmarksHeld> {
 public:
  using OfficeObject::OfficeObject;
  Variant invoke(const QString& member, CallKind kind, const VariantList& args) override {
    if (is(member, kind, "Item", CallKind::Method)) {
      const QString name = stringArgument(args, 0, member);
      BookmarkHeld bookmark = run([name](BookmarksHeld& held) {
        // The office's own failure for a missing name carries no text at all.
        const AutomationError missing(QStringLiteral("模板中没有书签“%1”。").arg(name));
        const OUString key = toOUString(name);
        if (!held.bookmarks->hasByName(key)) throw missing;
        try {
          return BookmarkHeld{uno::Reference<css::text::XTextContent>(held.bookmarks->getByName(key),
                                                                      uno::UNO_QUERY_THROW),
                              held.document};
        } catch (const css::container::NoSuchElementException&) {
          throw missing;
        }
      });
      return std::make_shared<OfficeBookmark>(session(), std::move(bookmark));
    }
    if (is(member, kind, "Exists", CallKind::Method)) {
      const OUString key = toOUString(stringArgument(args, 0, member));
      return run([key](BookmarksHeld& held) { return bool(held.bookmarks->hasByName(key)); });
    }
    if (is(member, kind, "Count", CallKind::PropertyGet)) {
      return run([](BookmarksHeld& held) {
        return static_cast<std::int32_t>(held.bookmarks->getElementNames().getLength());
      });
    }
    throw unsupported(member, kind);
  }
};

struct DocumentHeld {
  uno::Reference<css::frame::XModel> document;
  std::shared_ptr<ApplicationState> application;
};

class OfficeDocument final : public OfficeObject<DocumentHeld> {
 public:
  using OfficeObject::OfficeObject;
  Variant invoke(const QString& member, CallKind kind, const VariantList& args) override {
    if (is(member, kind, "Bookmarks", CallKind::PropertyGet)) {
      BookmarksHeld bookmarks = run([](DocumentHeld& held) {
        const uno::Reference<css::text::XBookmarksSupplier> supplier(held.document, uno::UNO_QUERY_THROW);
        return BookmarksHeld{supplier->getBookmarks(), held.document};
      });
      return std::make_shared<OfficeBookmarks>(session(), std::move(bookmarks));
    }
    if (is(member, kind, "ExportAsFixedFormat", CallKind::Method)) {
      const QString path = stringArgument(args, 0, member);
      if (integerArgument(args, 1, member) != kWdExportFormatPdf) throw unsupported(member, kind);
      const OUString url = toOUString(fileUrl(path));
      run([url](DocumentHeld& held) {
        const uno::Reference<css::frame::XStorable> storable(held.document, uno::UNO_QUERY_THROW);
        css::beans::PropertyValue filter;
        filter.Name = "FilterName";
        filter.Value <<= OUString("writer_pdf_Export");
        storable->storeToURL(url, uno::Sequence<css::beans::PropertyValue>(&filter, 1));
      });
      return std::monostate{};
    }
    if (is(member, kind, "Close", CallKind::Method)) {
      // Close(SaveChanges): only closing without saving is carried.
      if (!args.isEmpty()) {
        const Variant& save = args[0];
        const bool keepChanges = std::holds_alternative<bool>(save) ? std::get<bool>(save)
                                 : std::holds_alternative<std::int32_t>(save) ? std::get<std::int32_t>(save) != 0
                                                                              : true;
        if (keepChanges) throw unsupported(member, kind);
      }
      run([](DocumentHeld& held) {
        const uno::Reference<css::util::XCloseable> closeable(held.document, uno::UNO_QUERY_THROW);
        if (held.application->activeDocument == held.document) held.application->activeDocument.clear();
        closeable->close(true);
      });
      return std::monostate{};
    }
    throw unsupported(member, kind);
  }
};

struct ApplicationHeld {
  std::shared_ptr<ApplicationState> state;
};

class OfficeDocuments final : public OfficeObject<ApplicationHeld> {
 public:
  using OfficeObject::OfficeObject;
  Variant invoke(const QString& member, CallKind kind, const VariantList& args) override {
    if (is(member, kind, "Add", CallKind::Method)) {
      const OUString url = toOUString(fileUrl(stringArgument(args, 0, member)));
      DocumentHeld document = run([url](ApplicationHeld& held) {
        // A new untitled document based on the template, kept hidden until Visible.
        css::beans::PropertyValue properties[2];
        properties[0].Name = "AsTemplate";
        properties[0].Value <<= true;
        properties[1].Name = "Hidden";
        properties[1].Value <<= true;
        const uno::Reference<css::lang::XComponent> component = held.state->desktop->loadComponentFromURL(
            url, "_blank", 0, uno::Sequence<css::beans::PropertyValue>(properties, 2));
        const uno::Reference<css::frame::XModel> model(component, uno::UNO_QUERY);
        if (!model.is()) throw AutomationError(QStringLiteral("LibreOffice 无法从模板新建文档。"));
        held.state->activeDocument = model;
        return DocumentHeld{model, held.state};
      });
      return std::make_shared<OfficeDocument>(session(), std::move(document));
    }
    throw unsupported(member, kind);
  }
};

struct SelectionHeld {
  uno::Reference<css::frame::XModel> document;
};

class OfficeSelection final : public OfficeObject<SelectionHeld> {
 public:
  using OfficeObject::OfficeObject;
  Variant invoke(const QString& member, CallKind kind, const VariantList& args) override {
    if (is(member, kind, "GoTo", CallKind::Method)) {
      // Only GoTo(wdGoToLine, wdGoToFirst): the insertion point to the start of
      // the document. A view cursor's gotoStart would stay inside a table cell.
      if (integerArgument(args, 0, member) != 3 || integerArgument(args, 1, member) != 1) {
        throw unsupported(member, kind);
      }
      run([](SelectionHeld& held) {
        const uno::Reference<css::text::XTextViewCursorSupplier> cursor(held.document->getCurrentController(),
                                                                        uno::UNO_QUERY_THROW);
        const uno::Reference<css::text::XTextDocument> text(held.document, uno::UNO_QUERY_THROW);
        cursor->getViewCursor()->gotoRange(text->getText()->getStart(), false);
      });
      return std::monostate{};
    }
    throw unsupported(member, kind);
  }
};

class OfficeApplication final : public OfficeObject<ApplicationHeld> {
 public:
  using OfficeObject::OfficeObject;
  Variant invoke(const QString& member, CallKind kind, const VariantList& args) override {
    if (is(member, kind, "Documents", CallKind::PropertyGet)) {
      ApplicationHeld copy = run([](ApplicationHeld& held) { return held; });
      return std::make_shared<OfficeDocuments>(session(), std::move(copy));
    }
    if (is(member, kind, "Selection", CallKind::PropertyGet)) {
      SelectionHeld selection = run([](ApplicationHeld& held) {
        uno::Reference<css::frame::XModel> document = held.state->activeDocument;
        if (!document.is()) document.set(held.state->desktop->getCurrentComponent(), uno::UNO_QUERY);
        if (!document.is()) throw AutomationError(QStringLiteral("LibreOffice 中没有打开的文档。"));
        return SelectionHeld{document};
      });
      return std::make_shared<OfficeSelection>(session(), std::move(selection));
    }
    if (is(member, kind, "Visible", CallKind::PropertyPut)) {
      const bool visible = booleanArgument(args, 0, member);
      run([visible](ApplicationHeld& held) {
        const uno::Reference<css::frame::XModel> document = held.state->activeDocument;
        if (!document.is()) return;
        const uno::Reference<css::awt::XWindow> window =
            document->getCurrentController()->getFrame()->getContainerWindow();
        window->setVisible(visible);
        if (visible) {
          if (const uno::Reference<css::awt::XTopWindow> top{window, uno::UNO_QUERY}; top.is()) top->toFront();
        }
      });
      return std::monostate{};
    }
    throw unsupported(member, kind);
  }
};

// Pipe names go into the office's connection strings: nothing that could
// change their meaning (",", ";", "=") may pass.
void checkPipeName(const QString& name) {
  static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_.-]{1,100}$"));
  if (!allowed.match(name).hasMatch()) {
    throw AutomationError(QStringLiteral("LibreOffice 管道名称不合法：%1").arg(name));
  }
}

}  // namespace

// ---------------------------------------------------------------------------

struct OfficeBackend::Impl {
  OfficeOptions options;
  std::vector<pid_t> launched;  // leaders of the process groups of offices we launched, still running

  ObjectRef attach(int timeoutMs) {
    checkPipeName(options.pipeName);
    const SessionRef session = sharedSession(options.pipeName, options.callTimeoutMs, timeoutMs);
    auto state = std::make_shared<ApplicationState>();
    state->desktop = session->desktop();
    return std::make_shared<OfficeApplication>(session, ApplicationHeld{state});
  }

  QString program() const {
    return options.officeProgram.isEmpty() ? QStringLiteral(ONDREVEL_OFFICE_PROGRAM_DIR "/soffice")
                                           : options.officeProgram;
  }

  // Starts the office in a session of its own, with no terminal, so that it
  // outlives us (the user keeps the documents) and can be ended as one group.
  pid_t launch() {
    QStringList arguments{program()};
    if (!options.profileFolder.isEmpty()) {
      QDir().mkpath(options.profileFolder);
      arguments << QStringLiteral("-env:UserInstallation=") + fileUrl(options.profileFolder);
    }
    if (options.headless) arguments << QStringLiteral("--headless");
    arguments << QStringLiteral("--nologo") << QStringLiteral("--norestore") << QStringLiteral("--nodefault")
              << QStringLiteral("--nolockcheck")
              << QStringLiteral("--accept=pipe,name=%1;urp;StarOffice.ComponentContext").arg(options.pipeName);

    std::vector<QByteArray> argumentBytes;
    for (const QString& argument : arguments) argumentBytes.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& bytes : argumentBytes) argv.push_back(bytes.data());
    argv.push_back(nullptr);

    // Our own bootstrap setting is for the in-process runtime, not for the office.
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry) {
      if (qstrncmp(*entry, "URE_BOOTSTRAP=", 14) != 0) envp.push_back(*entry);
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The office gets the usual signal dispositions, not what we ignore.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int status = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (status != 0) {
      throw AutomationError(QStringLiteral("无法启动 LibreOffice（%1）：%2")
                                .arg(program(), QString::fromLocal8Bit(std::strerror(status))));
    }
    launched.push_back(pid);
    return pid;
  }

  // Collects a launched office that has ended: its exit status, or nothing while it runs.
  std::optional<int> reap(pid_t pid) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == 0) return std::nullopt;
    std::erase(launched, pid);
    if (done < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  void reapAll() {
    for (const pid_t pid : std::vector<pid_t>(launched)) reap(pid);
  }

  ObjectRef start() {
    checkPipeName(options.pipeName);
    reapAll();
    const auto deadline = Clock::now() + std::chrono::milliseconds(options.startTimeoutMs);
    const pid_t pid = launch();
    bool running = true;
    QString lastFailure;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      try {
        return attach(static_cast<int>(std::min<qint64>(left, options.callTimeoutMs)));
      } catch (const AutomationError& error) {
        lastFailure = error.message();
      }
      // A launcher that hands over to an office already running ends with 0;
      // any other end means no office will ever listen.
      if (running) {
        if (const std::optional<int> status = reap(pid)) {
          running = false;
          if (*status != 0) {
            throw AutomationError(QStringLiteral("LibreOffice 启动后退出（状态 %1）。").arg(*status));
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    throw AutomationError(QStringLiteral("LibreOffice 在 %1 秒内没有启动：%2")
                              .arg((options.startTimeoutMs + 999) / 1000)
                              .arg(lastFailure));
  }

  void stop() {
    reapAll();
    for (const pid_t group : std::vector<pid_t>(launched)) {
      ::kill(-group, SIGTERM);
      const auto deadline = Clock::now() + std::chrono::seconds(10);
      bool ended = false;
      while (!ended && Clock::now() < deadline) {
        ended = reap(group).has_value();
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      // Whatever of the group is still there (the office proper under its launcher).
      ::kill(-group, SIGKILL);
      if (!ended) {
        waitpid(group, nullptr, 0);
        std::erase(launched, group);
      }
    }
  }
};

OfficeBackend::OfficeBackend(OfficeOptions options) : d(std::make_unique<Impl>()) {
  d->options = std::move(options);
}

// The office we may have started keeps running: the user works on in it.
OfficeBackend::~OfficeBackend() { d->reapAll(); }

ObjectRef OfficeBackend::getActiveObject(const QString& progId) {
  if (progId != kWordProgId) throw AutomationError(QStringLiteral("无效的类别字符串：%1").arg(progId));
  return d->attach(d->options.callTimeoutMs);
}

ObjectRef OfficeBackend::createObject(const QString& progId) {
  if (progId != kWordProgId) throw AutomationError(QStringLiteral("无效的类别字符串：%1").arg(progId));
  return d->start();
}

const OfficeOptions& OfficeBackend::options() const { return d->options; }

qint64 OfficeBackend::launchedProcessId() const {
  d->reapAll();
  return d->launched.empty() ? 0 : d->launched.back();
}

void OfficeBackend::stopLaunchedOffice() { d->stop(); }

}  // namespace ondrevel
