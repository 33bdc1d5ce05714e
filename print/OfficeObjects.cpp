// Word's objects over UNO: Application, Documents, Document, Bookmarks,
// Bookmark, Range and Selection, each member carried by Writer's own API.
#include "print/OfficeObjects.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <com/sun/star/awt/XTopWindow.hpp>
#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/NoSuchElementException.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/text/XBookmarksSupplier.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/text/XTextViewCursorSupplier.hpp>
#include <com/sun/star/script/provider/XScript.hpp>
#include <com/sun/star/script/provider/XScriptProvider.hpp>
#include <com/sun/star/script/provider/theMasterScriptProviderFactory.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>

#include <atomic>
#include <vector>

#include "BookmarkScript.h"
#include "platform/BoundedFile.h"

namespace ondrevel::office {

namespace {

constexpr std::int32_t kWdExportFormatPdf = 17;

// ---------------------------------------------------------------------------
// Arguments.

AutomationError unsupported(const QString& member, CallKind kind) {
  return AutomationError(QStringLiteral("LibreOffice 不支持“%1”（%2）。").arg(member, callKindName(kind)));
}

const Variant& argument(const VariantList& args, int index, const QString& member) {
  if (index >= args.size()) throw AutomationError(QStringLiteral("“%1”缺少参数。").arg(member));
  return args[index];
}

template <class T>
T typedArgument(const VariantList& args, int index, const QString& member) {
  if (const T* value = std::get_if<T>(&argument(args, index, member))) return *value;
  throw AutomationError(QStringLiteral("“%1”的参数类型不符。").arg(member));
}

QString stringArgument(const VariantList& args, int index, const QString& member) {
  return typedArgument<QString>(args, index, member);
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

// The office's own failure for a missing name carries no text at all.
AutomationError missingBookmark(const QString& name) {
  return AutomationError(QStringLiteral("模板中没有书签“%1”。").arg(name));
}

// ---------------------------------------------------------------------------
// Office references, touched and let go only on the session's worker.

template <class Refs>
class WorkerHeld {
 public:
  WorkerHeld(SessionRef session, Refs refs)
      : m_session(std::move(session)), m_refs(std::make_shared<Refs>(std::move(refs))) {
    m_session->track(m_refs);
  }
  ~WorkerHeld() { m_session->release(std::move(m_refs)); }
  WorkerHeld(const WorkerHeld&) = delete;
  WorkerHeld& operator=(const WorkerHeld&) = delete;

  const SessionRef& session() const { return m_session; }
  const std::shared_ptr<Refs>& refs() const { return m_refs; }

  template <class F>
  auto run(F call) {
    return m_session->run([refs = m_refs, call = std::move(call)]() mutable { return call(*refs); });
  }

 private:
  SessionRef m_session;
  std::shared_ptr<Refs> m_refs;
};

// The desktop and the document made last, which (as in Word) is the active one
// that Selection and Visible act on.
struct ApplicationRefs {
  uno::Reference<css::frame::XDesktop2> desktop;
  uno::Reference<css::frame::XModel> activeDocument;
};

// The script of a private office that carries a document's writes in one call
// (see print/ondrevel_bookmarks.py), looked up once for the connection.
struct BookmarkScript {
  uno::Reference<uno::XComponentContext> office;
  uno::Reference<css::script::provider::XScript> script;
  bool lookedUp = false;
};

struct DocumentRefs {
  uno::Reference<css::frame::XModel> model;
  uno::Reference<css::container::XNameAccess> bookmarks;  // once read
  std::shared_ptr<ApplicationRefs> application;
  std::shared_ptr<BookmarkScript> script;  // none: the office is not ours to run a script in
};

// A Select (of a bookmark) or a Range.Text write, not carried to the office yet.
struct Write {
  QString bookmark;
  bool select = false;
  OUString text;
};

uno::Reference<css::container::XNameAccess> bookmarksOf(DocumentRefs& refs) {
  if (!refs.bookmarks.is()) {
    const uno::Reference<css::text::XBookmarksSupplier> supplier(refs.model, uno::UNO_QUERY_THROW);
    refs.bookmarks = supplier->getBookmarks();
  }
  return refs.bookmarks;
}

uno::Reference<css::text::XTextRange> anchorOf(DocumentRefs& refs, const QString& name) {
  try {
    const uno::Reference<css::text::XTextContent> content(bookmarksOf(refs)->getByName(toOUString(name)),
                                                          uno::UNO_QUERY_THROW);
    return content->getAnchor();
  } catch (const css::container::NoSuchElementException&) {
    throw missingBookmark(name);
  }
}

std::atomic<std::uint64_t> g_writesCarriedByScript{0};

const OUString kBookmarkScriptUri =
    "vnd.sun.star.script:ondrevel_bookmarks.py$write_bookmarks?language=Python&location=user";

// Moves the insertion point to the start of the document (Word's GoTo of the
// first line). A view cursor's gotoStart would stay inside a table cell.
void moveInsertionPointToStart(const uno::Reference<css::frame::XModel>& document) {
  const uno::Reference<css::text::XTextViewCursorSupplier> cursor(document->getCurrentController(),
                                                                  uno::UNO_QUERY_THROW);
  const uno::Reference<css::text::XTextDocument> text(document, uno::UNO_QUERY_THROW);
  cursor->getViewCursor()->gotoRange(text->getText()->getStart(), false);
}

// Carries the writes in their order with one call to the office's own script,
// where the office has it; false where it does not (no Python in that office).
bool carryInOffice(DocumentRefs& refs, const std::vector<Write>& writes, bool thenToStart) {
  BookmarkScript& found = *refs.script;
  if (!found.lookedUp) {
    found.lookedUp = true;
    try {
      found.script = css::script::provider::theMasterScriptProviderFactory::get(found.office)
                         ->createScriptProvider(uno::Any(OUString()))
                         ->getScript(kBookmarkScriptUri);
    } catch (const uno::Exception&) {
      // Each write is then carried by calls of its own.
    }
  }
  if (!found.script.is()) return false;
  const auto count = static_cast<sal_Int32>(writes.size());
  uno::Sequence<OUString> names(count);
  uno::Sequence<sal_Bool> selects(count);
  uno::Sequence<OUString> texts(count);
  for (sal_Int32 i = 0; i < count; ++i) {
    names.getArray()[i] = toOUString(writes[i].bookmark);
    selects.getArray()[i] = writes[i].select;
    texts.getArray()[i] = writes[i].text;
  }
  uno::Sequence<uno::Any> arguments(5);
  arguments.getArray()[0] <<= refs.model;
  arguments.getArray()[1] <<= names;
  arguments.getArray()[2] <<= selects;
  arguments.getArray()[3] <<= texts;
  arguments.getArray()[4] <<= thenToStart;
  uno::Sequence<sal_Int16> outIndices;
  uno::Sequence<uno::Any> outArguments;
  sal_Int64 carried = -1;
  if (!(found.script->invoke(arguments, outIndices, outArguments) >>= carried) || carried < 0 || carried > count) {
    throw AutomationError(QStringLiteral("LibreOffice 写入书签的结果不明。"));
  }
  g_writesCarriedByScript += static_cast<std::uint64_t>(carried);
  if (carried < count) throw missingBookmark(writes[carried].bookmark);
  return true;
}

// Carries the writes in their order, on the worker, and then (`thenToStart`)
// moves the insertion point to the start. The document's views wait meanwhile,
// so they are brought up to date once rather than after each write, and only
// for the final place: a selection replaced meanwhile is not laid out and
// scrolled to for nothing.
void carry(DocumentRefs& refs, const std::vector<Write>& writes, bool thenToStart = false) {
  if (writes.empty()) {
    if (thenToStart) moveInsertionPointToStart(refs.model);
    return;
  }
  if (refs.script && carryInOffice(refs, writes, thenToStart)) return;
  refs.model->lockControllers();
  struct Unlock {
    const uno::Reference<css::frame::XModel>& model;
    ~Unlock() {
      try {
        model->unlockControllers();
      } catch (const uno::Exception&) {
      }
    }
  } unlock{refs.model};
  for (const Write& write : writes) {
    const uno::Reference<css::text::XTextRange> anchor = anchorOf(refs, write.bookmark);
    if (write.select) {
      const uno::Reference<css::view::XSelectionSupplier> selection(refs.model->getCurrentController(),
                                                                    uno::UNO_QUERY_THROW);
      selection->select(uno::Any(anchor));
    } else {
      anchor->setString(write.text);
    }
  }
  if (thenToStart) moveInsertionPointToStart(refs.model);
}

// What one document's objects share on the calling side: its bookmark names
// once read, and the writes not carried yet.
class DocumentState {
 public:
  DocumentState(SessionRef session, DocumentRefs refs) : m_held(std::move(session), std::move(refs)) {}
  // Writes not carried yet still reach the document (without waiting for them).
  ~DocumentState() {
    if (!m_pending.empty()) {
      m_held.session()->post([refs = m_held.refs(), writes = std::move(m_pending)] { carry(*refs, writes); });
    }
  }

  const SessionRef& session() const { return m_held.session(); }

  const QSet<QString>& bookmarkNames() {
    if (!m_names) {
      m_names = m_held.run([](DocumentRefs& refs) {
        QSet<QString> names;
        for (const OUString& name : bookmarksOf(refs)->getElementNames()) names.insert(fromOUString(name));
        return names;
      });
    }
    return *m_names;
  }

  void requireBookmark(const QString& name) {
    if (!bookmarkNames().contains(name)) throw missingBookmark(name);
  }

  void queueSelect(const QString& name) {
    // A selection is replaced by the next one before anything can see it.
    std::erase_if(m_pending, [](const Write& write) { return write.select; });
    m_pending.push_back({name, true, {}});
  }
  void queueText(const QString& name, OUString text) { m_pending.push_back({name, false, std::move(text)}); }
  void dropWrites() { m_pending.clear(); }

  // Runs `call` on the worker right after the writes not carried yet (and then,
  // `thenToStart`, the insertion point to the start), in one step.
  template <class F>
  auto runCarrying(bool thenToStart, F call) {
    std::vector<Write> writes;
    writes.swap(m_pending);
    return m_held.run(
        [writes = std::move(writes), thenToStart, call = std::move(call)](DocumentRefs& refs) mutable {
          carry(refs, writes, thenToStart);
          return call(refs);
        });
  }

  template <class F>
  auto runAfterWrites(F call) {
    return runCarrying(false, std::move(call));
  }

  // The writes not carried yet, then the insertion point to the start, in one step.
  void goToStartAfterWrites() {
    runCarrying(true, [](DocumentRefs&) {});
  }

  // After Close, Word's Selection is no longer this document's.
  bool closed() const { return m_closed; }
  void setClosed() { m_closed = true; }

 private:
  WorkerHeld<DocumentRefs> m_held;
  std::optional<QSet<QString>> m_names;
  std::vector<Write> m_pending;
  bool m_closed = false;
};

using DocumentRef = std::shared_ptr<DocumentState>;

struct ApplicationState {
  ApplicationState(SessionRef session, ApplicationRefs refs, bool headless, std::shared_ptr<BookmarkScript> script)
      : held(std::move(session), std::move(refs)), headless(headless), script(std::move(script)) {}
  WorkerHeld<ApplicationRefs> held;
  bool headless;
  std::shared_ptr<BookmarkScript> script;
  std::weak_ptr<DocumentState> active;  // the calling side of held's activeDocument

  // Runs `call` on the application's references, after the active document's
  // writes not carried yet.
  template <class F>
  auto runOnActive(F call) {
    if (const DocumentRef document = active.lock()) {
      return document->runAfterWrites([app = held.refs(), call = std::move(call)](DocumentRefs&) mutable {
        return call(*app);
      });
    }
    return held.run(std::move(call));
  }
};

using ApplicationRef = std::shared_ptr<ApplicationState>;

// ---------------------------------------------------------------------------
// Word's objects.

class OfficeRange final : public AutomationObject {
 public:
  OfficeRange(DocumentRef document, QString bookmark) : m_document(std::move(document)), m_bookmark(std::move(bookmark)) {}
  Variant invoke(const QString& member, CallKind kind, const VariantList& args) override {
    if (is(member, kind, "Text", CallKind::PropertyPut)) {
      m_document->queueText(m_bookmark, paragraphText(stringArgument(args, 0, member)));
      return std::monostate{};
    }
    if (is(member, kind, "Text", CallKind::PropertyGet)) {
      return m_document->runAfterWrites(
          [name = m_bookmark](DocumentRefs& refs) { return fromOUString(anchorOf(refs, name)->getString()); });
    }
    throw unsupported(member, kind);
  }

 private:
  DocumentRef m_document;
  QString m_bookmark;
};

class OfficeBookmark final : public AutomationObject {
 public:
  OfficeBookmark(DocumentRef document, QString name) : m_document(std::move(document)), m_name(std::move(name)) {}
  Variant invoke(const QString& member, CallKind kind, const VariantList& args) override {
    if (is(member, kind, "Select", CallKind::Method)) {
      // Selecting a bookmark selects its text, through the document's controller.
      m_document->queueSelect(m_name);
      return std::monostate{};
    }
    if (is(member, kind, "Range", CallKind::PropertyGet)) return std::make_shared<OfficeRange>(m_document, m_name);
    if (is(member, kind, "Name", CallKind::PropertyGet)) return m_name;
    throw unsupported(member, kind);
  }

 private:
  DocumentRef m_document;
  QString m_name;
};

class OfficeBookmarks final : public AutomationObject {
 public:
  explicit OfficeBookmarks(DocumentRef document) : m_document(std::move(document)) {}
  Variant invoke(const QString& member, CallKind kind, const VariantList& args) override {
    if (is(member, kind, "Item", CallKind::Method)) {
      const QString name = stringArgument(args, 0, member);
      m_document->requireBookmark(name);
      return std::make_shared<OfficeBookmark>(m_document, name);
    }
    if (is(member, kind, "Exists", CallKind::Method)) {
      return m_document->bookmarkNames().contains(stringArgument(args, 0, member));
    }
    if (is(member, kind, "Count", CallKind::PropertyGet)) {
      return static_cast<std::int32_t>(m_document->bookmarkNames().size());
    }
    throw unsupported(member, kind);
  }

 private:
  DocumentRef m_document;
};

class OfficeDocument final : public AutomationObject {
 public:
  explicit OfficeDocument(DocumentRef document) : m_document(std::move(document)) {}
  Variant invoke(const QString& member, CallKind kind, const VariantList& args) override {
    if (is(member, kind, "Bookmarks", CallKind::PropertyGet)) {
      m_document->bookmarkNames();
      return std::make_shared<OfficeBookmarks>(m_document);
    }
    if (is(member, kind, "ExportAsFixedFormat", CallKind::Method)) {
      const QString path = stringArgument(args, 0, member);
      if (typedArgument<std::int32_t>(args, 1, member) != kWdExportFormatPdf) throw unsupported(member, kind);
      m_document->runAfterWrites([url = toOUString(fileUrl(path))](DocumentRefs& refs) {
        const uno::Reference<css::frame::XStorable> storable(refs.model, uno::UNO_QUERY_THROW);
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
      // What was not written yet would be thrown away with the document.
      m_document->dropWrites();
      m_document->runAfterWrites([](DocumentRefs& refs) {
        const uno::Reference<css::util::XCloseable> closeable(refs.model, uno::UNO_QUERY_THROW);
        if (refs.application && refs.application->activeDocument == refs.model) refs.application->activeDocument.clear();
        closeable->close(true);
      });
      m_document->setClosed();
      return std::monostate{};
    }
    throw unsupported(member, kind);
  }

 private:
  DocumentRef m_document;
};

struct SelectionRefs {
  uno::Reference<css::frame::XModel> document;
};

// The selection of a document made here is reached through that document, so
// that a move of the insertion point goes with its writes not carried yet; that
// of any other document through its references in the office.
class OfficeSelection final : public AutomationObject {
 public:
  explicit OfficeSelection(DocumentRef document) : m_document(std::move(document)) {}
  OfficeSelection(SessionRef session, SelectionRefs refs)
      : m_held(std::make_unique<WorkerHeld<SelectionRefs>>(std::move(session), std::move(refs))) {}
  Variant invoke(const QString& member, CallKind kind, const VariantList& args) override {
    if (is(member, kind, "GoTo", CallKind::Method)) {
      // Only GoTo(wdGoToLine, wdGoToFirst): the insertion point to the start of the document.
      if (typedArgument<std::int32_t>(args, 0, member) != 3 || typedArgument<std::int32_t>(args, 1, member) != 1) {
        throw unsupported(member, kind);
      }
      if (m_document) {
        m_document->goToStartAfterWrites();
      } else {
        m_held->run([](SelectionRefs& refs) { moveInsertionPointToStart(refs.document); });
      }
      return std::monostate{};
    }
    throw unsupported(member, kind);
  }

 private:
  DocumentRef m_document;
  std::unique_ptr<WorkerHeld<SelectionRefs>> m_held;
};

class OfficeDocuments final : public AutomationObject {
 public:
  explicit OfficeDocuments(ApplicationRef application) : m_application(std::move(application)) {}
  Variant invoke(const QString& member, CallKind kind, const VariantList& args) override {
    if (is(member, kind, "Add", CallKind::Method)) {
      const OUString url = toOUString(fileUrl(stringArgument(args, 0, member)));
      DocumentRefs made = m_application->held.run([url, app = m_application->held.refs(),
                                                   script = m_application->script](ApplicationRefs& held) {
        // A new untitled document based on the template, kept hidden until Visible.
        css::beans::PropertyValue properties[2];
        properties[0].Name = "AsTemplate";
        properties[0].Value <<= true;
        properties[1].Name = "Hidden";
        properties[1].Value <<= true;
        const uno::Reference<css::lang::XComponent> component = held.desktop->loadComponentFromURL(
            url, "_blank", 0, uno::Sequence<css::beans::PropertyValue>(properties, 2));
        const uno::Reference<css::frame::XModel> model(component, uno::UNO_QUERY);
        if (!model.is()) throw AutomationError(QStringLiteral("LibreOffice 无法从模板新建文档。"));
        held.activeDocument = model;
        return DocumentRefs{model, {}, app, script};
      });
      const auto document = std::make_shared<DocumentState>(m_application->held.session(), std::move(made));
      m_application->active = document;
      return std::make_shared<OfficeDocument>(document);
    }
    throw unsupported(member, kind);
  }

 private:
  ApplicationRef m_application;
};

class OfficeApplication final : public AutomationObject {
 public:
  explicit OfficeApplication(ApplicationRef application) : m_application(std::move(application)) {}
  Variant invoke(const QString& member, CallKind kind, const VariantList& args) override {
    if (is(member, kind, "Documents", CallKind::PropertyGet)) return std::make_shared<OfficeDocuments>(m_application);
    if (is(member, kind, "Selection", CallKind::PropertyGet)) {
      // The document made last here needs no call to the office; its writes
      // wait for what is done with the selection.
      if (const DocumentRef document = m_application->active.lock(); document && !document->closed()) {
        return std::make_shared<OfficeSelection>(document);
      }
      SelectionRefs selection = m_application->runOnActive([](ApplicationRefs& held) {
        uno::Reference<css::frame::XModel> document = held.activeDocument;
        if (!document.is()) document.set(held.desktop->getCurrentComponent(), uno::UNO_QUERY);
        if (!document.is()) throw AutomationError(QStringLiteral("LibreOffice 中没有打开的文档。"));
        return SelectionRefs{document};
      });
      return std::make_shared<OfficeSelection>(m_application->held.session(), std::move(selection));
    }
    if (is(member, kind, "Visible", CallKind::PropertyPut)) {
      const bool visible = typedArgument<bool>(args, 0, member);
      if (m_application->headless) return std::monostate{};
      m_application->runOnActive([visible](ApplicationRefs& held) {
        const uno::Reference<css::frame::XModel> document = held.activeDocument;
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

 private:
  ApplicationRef m_application;
};

}  // namespace

std::uint64_t writesCarriedByScript() { return g_writesCarriedByScript; }

QString bookmarkScriptPath(const QString& profileFolder) {
  // The office's own place for a user's Python scripts (location=user).
  return profileFolder + QStringLiteral("/user/Scripts/python/") + QLatin1String(kBookmarkScriptName);
}

bool installBookmarkScript(const QString& profileFolder) {
  const QString path = bookmarkScriptPath(profileFolder);
  const QByteArray script(kBookmarkScript);
  // A larger file is no copy of the script; it is written over.
  const FileRead present = readFileBounded(path, script.size(), AtLink::Refuse);
  if (present.ok() && present.bytes == script) return true;
  if (!QDir().mkpath(QFileInfo(path).path())) return false;
  QSaveFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(script) == script.size() && file.commit();
}

ObjectRef makeOfficeApplication(const SessionRef& session, bool headless, bool runsBookmarkScript) {
  std::shared_ptr<BookmarkScript> script;
  if (runsBookmarkScript) {
    script = session->kept<BookmarkScript>();
    if (!script->office.is()) script->office = session->context();
  }
  return std::make_shared<OfficeApplication>(std::make_shared<ApplicationState>(
      session, ApplicationRefs{session->desktop(), {}}, headless, std::move(script)));
}

}  // namespace ondrevel::office
