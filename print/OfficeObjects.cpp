// Word's objects over UNO: Application, Documents, Document, Bookmarks,
// Bookmark, Range and Selection, each member found in its object's table and
// carried by Writer's own API. Texts put and bookmarks selected are only
// recorded here; the document's carrier makes them (print/OfficeWrites.h).
#include "print/OfficeObjects.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <com/sun/star/awt/XTopWindow.hpp>
#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include <optional>

#include "print/OfficeWrites.h"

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

// ---------------------------------------------------------------------------
// Dispatch: each object's members are rows of its table (`kMembers`), found by
// name and kind of call; a member not in the table is not supported.

template <class Object>
struct Member {
  const char* name;
  CallKind kind;
  Variant (Object::*call)(const QString& member, const VariantList& args);
};

template <class Object>
class Dispatched : public AutomationObject {
 public:
  Variant invoke(const QString& member, CallKind kind, const VariantList& args) final {
    for (const Member<Object>& row : Object::kMembers) {
      if (row.kind == kind && member == QLatin1String(row.name)) {
        return (static_cast<Object&>(*this).*row.call)(member, args);
      }
    }
    throw unsupported(member, kind);
  }
};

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

// A template the office could read only as plain text or as a web page (a
// damaged or foreign file) is no template: filled, it would be an empty document
// whose every bookmark seems missing. Asked only of a document without a single
// bookmark: the office's account of how it loaded one costs a millisecond.
bool readAsTemplate(const uno::Reference<css::frame::XModel>& model) {
  OUString filter;
  for (const css::beans::PropertyValue& argument : model->getArgs()) {
    if (argument.Name == "FilterName") argument.Value >>= filter;
  }
  return !filter.startsWith("Text") && !filter.startsWith("HTML");
}

AutomationError unreadableTemplate(const QString& path) {
  return AutomationError(QStringLiteral("LibreOffice 无法读取模板文件“%1”：它不是 Word 或 Writer 的文档。").arg(path));
}

// What one document's objects share on the calling side: its bookmark names
// once read, and the writes recorded and not carried yet.
class DocumentState {
 public:
  DocumentState(SessionRef session, DocumentRefs refs, QString templatePath)
      : m_held(std::move(session), std::move(refs)), m_templatePath(std::move(templatePath)) {}
  // Writes not carried yet still reach the document (without waiting for them).
  ~DocumentState() {
    if (!m_pending.empty()) {
      m_held.session()->post(
          [refs = m_held.refs(), writes = m_pending.take()] { carryWrites(*refs, writes, false); });
    }
  }

  const QSet<QString>& bookmarkNames() {
    if (!m_names) {
      m_names = m_held.run([templatePath = m_templatePath](DocumentRefs& refs) {
        QSet<QString> names;
        for (const OUString& name : bookmarksOf(refs)->getElementNames()) names.insert(fromOUString(name));
        if (names.isEmpty() && !readAsTemplate(refs.model)) throw unreadableTemplate(templatePath);
        return names;
      });
    }
    return *m_names;
  }

  void requireBookmark(const QString& name) {
    if (!bookmarkNames().contains(name)) throw missingBookmark(name);
  }

  PendingWrites& pending() { return m_pending; }

  // Runs `call` on the worker right after the writes not carried yet (and then,
  // `thenToStart`, the insertion point to the start), in one step.
  template <class F>
  auto runAfterWrites(F call, bool thenToStart = false) {
    return m_held.run([writes = m_pending.take(), thenToStart, call = std::move(call)](DocumentRefs& refs) mutable {
      carryWrites(refs, writes, thenToStart);
      return call(refs);
    });
  }

  // After Close, Word's Selection is no longer this document's.
  bool closed() const { return m_closed; }
  void setClosed() { m_closed = true; }

 private:
  WorkerHeld<DocumentRefs> m_held;
  QString m_templatePath;  // shown, where the office cannot read it
  std::optional<QSet<QString>> m_names;
  PendingWrites m_pending;
  bool m_closed = false;
};

using DocumentRef = std::shared_ptr<DocumentState>;

struct ApplicationState {
  ApplicationState(SessionRef session, ApplicationRefs refs, bool headless, std::shared_ptr<WriteCarrier> carrier)
      : held(std::move(session), std::move(refs)), headless(headless), carrier(std::move(carrier)) {}
  WorkerHeld<ApplicationRefs> held;
  bool headless;
  std::shared_ptr<WriteCarrier> carrier;  // for every document made here
  std::weak_ptr<DocumentState> active;    // the calling side of held's activeDocument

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

class OfficeRange final : public Dispatched<OfficeRange> {
 public:
  static const Member<OfficeRange> kMembers[2];

  OfficeRange(DocumentRef document, QString bookmark) : m_document(std::move(document)), m_bookmark(std::move(bookmark)) {}

  Variant putText(const QString& member, const VariantList& args) {
    m_document->pending().text(m_bookmark, stringArgument(args, 0, member));
    return std::monostate{};
  }
  Variant text(const QString&, const VariantList&) {
    return m_document->runAfterWrites(
        [name = m_bookmark](DocumentRefs& refs) { return fromOUString(anchorOf(refs, name)->getString()); });
  }

 private:
  DocumentRef m_document;
  QString m_bookmark;
};

const Member<OfficeRange> OfficeRange::kMembers[] = {
    {"Text", CallKind::PropertyPut, &OfficeRange::putText},
    {"Text", CallKind::PropertyGet, &OfficeRange::text},
};

class OfficeBookmark final : public Dispatched<OfficeBookmark> {
 public:
  static const Member<OfficeBookmark> kMembers[3];

  OfficeBookmark(DocumentRef document, QString name) : m_document(std::move(document)), m_name(std::move(name)) {}

  // Selecting a bookmark selects its text, through the document's controller.
  Variant select(const QString&, const VariantList&) {
    m_document->pending().select(m_name);
    return std::monostate{};
  }
  Variant range(const QString&, const VariantList&) { return std::make_shared<OfficeRange>(m_document, m_name); }
  Variant name(const QString&, const VariantList&) { return m_name; }

 private:
  DocumentRef m_document;
  QString m_name;
};

const Member<OfficeBookmark> OfficeBookmark::kMembers[] = {
    {"Select", CallKind::Method, &OfficeBookmark::select},
    {"Range", CallKind::PropertyGet, &OfficeBookmark::range},
    {"Name", CallKind::PropertyGet, &OfficeBookmark::name},
};

class OfficeBookmarks final : public Dispatched<OfficeBookmarks> {
 public:
  static const Member<OfficeBookmarks> kMembers[3];

  explicit OfficeBookmarks(DocumentRef document) : m_document(std::move(document)) {}

  // A missing name fails at once, by name, from the names read once.
  Variant item(const QString& member, const VariantList& args) {
    const QString name = stringArgument(args, 0, member);
    m_document->requireBookmark(name);
    return std::make_shared<OfficeBookmark>(m_document, name);
  }
  Variant exists(const QString& member, const VariantList& args) {
    return m_document->bookmarkNames().contains(stringArgument(args, 0, member));
  }
  Variant count(const QString&, const VariantList&) {
    return static_cast<std::int32_t>(m_document->bookmarkNames().size());
  }

 private:
  DocumentRef m_document;
};

const Member<OfficeBookmarks> OfficeBookmarks::kMembers[] = {
    {"Item", CallKind::Method, &OfficeBookmarks::item},
    {"Exists", CallKind::Method, &OfficeBookmarks::exists},
    {"Count", CallKind::PropertyGet, &OfficeBookmarks::count},
};

class OfficeDocument final : public Dispatched<OfficeDocument> {
 public:
  static const Member<OfficeDocument> kMembers[3];

  explicit OfficeDocument(DocumentRef document) : m_document(std::move(document)) {}

  Variant bookmarks(const QString&, const VariantList&) {
    m_document->bookmarkNames();
    return std::make_shared<OfficeBookmarks>(m_document);
  }

  // ExportAsFixedFormat(path, wdExportFormatPDF): the document stored as PDF.
  Variant exportAsFixedFormat(const QString& member, const VariantList& args) {
    const QString path = stringArgument(args, 0, member);
    if (typedArgument<std::int32_t>(args, 1, member) != kWdExportFormatPdf) {
      throw unsupported(member, CallKind::Method);
    }
    m_document->runAfterWrites([url = toOUString(fileUrl(path))](DocumentRefs& refs) {
      const uno::Reference<css::frame::XStorable> storable(refs.model, uno::UNO_QUERY_THROW);
      css::beans::PropertyValue filter;
      filter.Name = "FilterName";
      filter.Value <<= OUString("writer_pdf_Export");
      storable->storeToURL(url, uno::Sequence<css::beans::PropertyValue>(&filter, 1));
    });
    return std::monostate{};
  }

  // Close(SaveChanges): only closing without saving is carried.
  Variant close(const QString& member, const VariantList& args) {
    if (!args.isEmpty()) {
      const Variant& save = args[0];
      const bool keepChanges = std::holds_alternative<bool>(save) ? std::get<bool>(save)
                               : std::holds_alternative<std::int32_t>(save) ? std::get<std::int32_t>(save) != 0
                                                                            : true;
      if (keepChanges) throw unsupported(member, CallKind::Method);
    }
    // What was not written yet would be thrown away with the document.
    m_document->pending().drop();
    m_document->runAfterWrites([](DocumentRefs& refs) {
      const uno::Reference<css::util::XCloseable> closeable(refs.model, uno::UNO_QUERY_THROW);
      if (refs.application && refs.application->activeDocument == refs.model) refs.application->activeDocument.clear();
      closeable->close(true);
    });
    m_document->setClosed();
    return std::monostate{};
  }

 private:
  DocumentRef m_document;
};

const Member<OfficeDocument> OfficeDocument::kMembers[] = {
    {"Bookmarks", CallKind::PropertyGet, &OfficeDocument::bookmarks},
    {"ExportAsFixedFormat", CallKind::Method, &OfficeDocument::exportAsFixedFormat},
    {"Close", CallKind::Method, &OfficeDocument::close},
};

struct SelectionRefs {
  uno::Reference<css::frame::XModel> document;
};

// The selection of a document made here is reached through that document, so
// that a move of the insertion point goes with its writes not carried yet; that
// of any other document through its references in the office.
class OfficeSelection final : public Dispatched<OfficeSelection> {
 public:
  static const Member<OfficeSelection> kMembers[1];

  explicit OfficeSelection(DocumentRef document) : m_document(std::move(document)) {}
  OfficeSelection(SessionRef session, SelectionRefs refs)
      : m_held(std::make_unique<WorkerHeld<SelectionRefs>>(std::move(session), std::move(refs))) {}

  // Only GoTo(wdGoToLine, wdGoToFirst): the insertion point to the start of the document.
  Variant goTo(const QString& member, const VariantList& args) {
    if (typedArgument<std::int32_t>(args, 0, member) != 3 || typedArgument<std::int32_t>(args, 1, member) != 1) {
      throw unsupported(member, CallKind::Method);
    }
    if (m_document) {
      m_document->runAfterWrites([](DocumentRefs&) {}, true);
    } else {
      m_held->run([](SelectionRefs& refs) { moveInsertionPointToStart(refs.document); });
    }
    return std::monostate{};
  }

 private:
  DocumentRef m_document;
  std::unique_ptr<WorkerHeld<SelectionRefs>> m_held;
};

const Member<OfficeSelection> OfficeSelection::kMembers[] = {
    {"GoTo", CallKind::Method, &OfficeSelection::goTo},
};

class OfficeDocuments final : public Dispatched<OfficeDocuments> {
 public:
  static const Member<OfficeDocuments> kMembers[1];

  explicit OfficeDocuments(ApplicationRef application) : m_application(std::move(application)) {}

  // Add(template): a new untitled document based on the template, kept hidden until Visible.
  Variant add(const QString& member, const VariantList& args) {
    const QString path = stringArgument(args, 0, member);
    if (const QFileInfo file(path); file.isFile() && file.size() == 0) {
      throw AutomationError(QStringLiteral("模板文件“%1”是空的，无法读取。").arg(QDir::toNativeSeparators(path)));
    }
    DocumentRefs made = m_application->held.run([url = toOUString(fileUrl(path)), app = m_application->held.refs(),
                                                 carrier = m_application->carrier](ApplicationRefs& held) {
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
      return DocumentRefs{model, {}, app, carrier};
    });
    const auto document = std::make_shared<DocumentState>(m_application->held.session(), std::move(made),
                                                          QDir::toNativeSeparators(path));
    m_application->active = document;
    return std::make_shared<OfficeDocument>(document);
  }

 private:
  ApplicationRef m_application;
};

const Member<OfficeDocuments> OfficeDocuments::kMembers[] = {
    {"Add", CallKind::Method, &OfficeDocuments::add},
};

class OfficeApplication final : public Dispatched<OfficeApplication> {
 public:
  static const Member<OfficeApplication> kMembers[3];

  explicit OfficeApplication(ApplicationRef application) : m_application(std::move(application)) {}

  Variant documents(const QString&, const VariantList&) { return std::make_shared<OfficeDocuments>(m_application); }

  Variant selection(const QString&, const VariantList&) {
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

  // A headless office has no screen: Visible changes nothing there and is not
  // carried (showing a frame there costs a full layout and paint nobody sees).
  Variant putVisible(const QString& member, const VariantList& args) {
    const bool visible = typedArgument<bool>(args, 0, member);
    if (m_application->headless) return std::monostate{};
    m_application->runOnActive([visible](ApplicationRefs& held) {
      const uno::Reference<css::frame::XModel> document = held.activeDocument;
      if (!document.is()) return;
      const uno::Reference<css::awt::XWindow> window = document->getCurrentController()->getFrame()->getContainerWindow();
      window->setVisible(visible);
      if (visible) {
        if (const uno::Reference<css::awt::XTopWindow> top{window, uno::UNO_QUERY}; top.is()) top->toFront();
      }
    });
    return std::monostate{};
  }

 private:
  ApplicationRef m_application;
};

const Member<OfficeApplication> OfficeApplication::kMembers[] = {
    {"Documents", CallKind::PropertyGet, &OfficeApplication::documents},
    {"Selection", CallKind::PropertyGet, &OfficeApplication::selection},
    {"Visible", CallKind::PropertyPut, &OfficeApplication::putVisible},
};

}  // namespace

ObjectRef makeOfficeApplication(const SessionRef& session, bool headless, bool runsBookmarkScript) {
  std::shared_ptr<WriteCarrier> carrier = runsBookmarkScript ? scriptCarrier(*session) : callByCallCarrier();
  return std::make_shared<OfficeApplication>(std::make_shared<ApplicationState>(
      session, ApplicationRefs{session->desktop(), {}}, headless, std::move(carrier)));
}

}  // namespace ondrevel::office
