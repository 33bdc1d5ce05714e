// The two carriers of a document's writes: call by call over the connection, and
// one call to the program's script inside a private office.
#include "print/OfficeWrites.h"

#include <com/sun/star/container/NoSuchElementException.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/script/provider/XScript.hpp>
#include <com/sun/star/script/provider/XScriptProvider.hpp>
#include <com/sun/star/script/provider/theMasterScriptProviderFactory.hpp>
#include <com/sun/star/text/XBookmarksSupplier.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextViewCursorSupplier.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <atomic>

#include "BookmarkScript.h"
#include "platform/BoundedFile.h"

namespace ondrevel::office {

namespace {

// Added to while writes are being carried and read through writesCarriedByScript(), perhaps from
// different threads, hence atomic.
std::atomic<std::uint64_t> g_writesCarriedByScript{0};

// The file name and location=user have to agree with where installBookmarkScript() puts the
// script, and the part after the dollar sign with the function it defines; otherwise getScript()
// finds nothing to run.
const OUString kBookmarkScriptUri =
    "vnd.sun.star.script:ondrevel_bookmarks.py$write_bookmarks?language=Python&location=user";

// Looks up and changes each bookmark by separate UNO calls. It keeps no state of its own, so
// ScriptCarrier can hold one as its fallback.
class CallByCallCarrier final : public WriteCarrier {
 public:
  void carry(DocumentRefs& document, const std::vector<Write>& writes, bool thenToStart) override {
    document.model->lockControllers();
    // Unlocking in a destructor also covers the exits by exception, such as a missing bookmark
    // half way; a lock left behind would keep the views from updating. A failure of the unlock is
    // swallowed, because an exception leaving a destructor would end the program.
    struct Unlock {
      const uno::Reference<css::frame::XModel>& model;
      ~Unlock() {
        try {
          model->unlockControllers();
        } catch (const uno::Exception&) {
        }
      }
    } unlock{document.model};
    for (const Write& write : writes) {
      // The lookup comes before the change, so an unknown name throws here with the earlier writes
      // made and this one untouched.
      const uno::Reference<css::text::XTextRange> anchor = anchorOf(document, write.bookmark);
      if (write.select) {
        const uno::Reference<css::view::XSelectionSupplier> selection(document.model->getCurrentController(),
                                                                      uno::UNO_QUERY_THROW);
        selection->select(uno::Any(anchor));
      } else {
        anchor->setString(write.text);
      }
    }
    if (thenToStart) moveInsertionPointToStart(document.model);
  }
};

// The script of a private office, looked up once for the connection. Its
// references are touched on the worker only, and let go with the session.
struct BookmarkScript {
  // Set by scriptCarrier(); while it is empty no lookup is tried.
  uno::Reference<uno::XComponentContext> office;
  uno::Reference<css::script::provider::XScript> script;
  // Tells a lookup that failed from one not tried yet, since script is empty in both cases.
  bool lookedUp = false;
};

class ScriptCarrier final : public WriteCarrier {
 public:
  explicit ScriptCarrier(std::shared_ptr<BookmarkScript> found) : m_found(std::move(found)) {}

  void carry(DocumentRefs& document, const std::vector<Write>& writes, bool thenToStart) override {
    BookmarkScript& found = *m_found;
    if (!found.lookedUp && found.office.is()) {
      // Set before the attempt, so that a failed lookup is not repeated for every later batch of
      // this session.
      found.lookedUp = true;
      try {
        found.script = css::script::provider::theMasterScriptProviderFactory::get(found.office)
                           ->createScriptProvider(uno::Any(OUString()))
                           ->getScript(kBookmarkScriptUri);
      } catch (const uno::Exception&) {
        // Each write is then carried by calls of its own.
      }
    }
    if (!found.script.is()) {
      m_callByCall.carry(document, writes, thenToStart);
      return;
    }
    // The three sequences run in parallel, index i describing writes[i]. Selecting A and then
    // putting "x" at B gives names {A, B}, selects {true, false} and texts {"", "x"}.
    const auto count = static_cast<sal_Int32>(writes.size());
    uno::Sequence<OUString> names(count);
    uno::Sequence<sal_Bool> selects(count);
    uno::Sequence<OUString> texts(count);
    for (sal_Int32 i = 0; i < count; ++i) {
      names.getArray()[i] = toOUString(writes[i].bookmark);
      selects.getArray()[i] = writes[i].select;
      texts.getArray()[i] = writes[i].text;
    }
    // Arguments are passed by position, so their order must match the script function's
    // parameters.
    uno::Sequence<uno::Any> arguments(5);
    arguments.getArray()[0] <<= document.model;
    arguments.getArray()[1] <<= names;
    arguments.getArray()[2] <<= selects;
    arguments.getArray()[3] <<= texts;
    arguments.getArray()[4] <<= thenToStart;
    uno::Sequence<sal_Int16> outIndices;
    uno::Sequence<uno::Any> outArguments;
    // Stays -1 when the result does not convert to a number, so that case fails the same range
    // check. The check also protects the use of carried as an index below.
    sal_Int64 carried = -1;
    if (!(found.script->invoke(arguments, outIndices, outArguments) >>= carried) || carried < 0 || carried > count) {
      throw AutomationError(QStringLiteral("LibreOffice 写入书签的结果不明。"));
    }
    // Counted before the throw, so a batch that stops early still adds what it made. Of 3 writes,
    // a result of 1 adds 1 and reports the bookmark of writes[1], the first one not made.
    g_writesCarriedByScript += static_cast<std::uint64_t>(carried);
    if (carried < count) throw missingBookmark(writes[carried].bookmark);
  }

 private:
  std::shared_ptr<BookmarkScript> m_found;
  CallByCallCarrier m_callByCall;
};

}  // namespace

void PendingWrites::select(const QString& bookmark) {
  // Text writes keep their places: select A, text B, select C leaves text B, select C.
  std::erase_if(m_writes, [](const Write& write) { return write.select; });
  m_writes.push_back({bookmark, true, {}});
}

void PendingWrites::text(const QString& bookmark, const QString& text) {
  QString converted = text;
  // Only the pair is replaced; a lone CR or LF stays. "a\r\nb\nc" becomes "a\rb\nc".
  converted.replace(QLatin1String("\r\n"), QLatin1String("\r"));
  m_writes.push_back({bookmark, false, toOUString(converted)});
}

std::vector<Write> PendingWrites::take() {
  std::vector<Write> taken;
  // The swap hands over the whole list and leaves the member empty, so no write is carried twice.
  taken.swap(m_writes);
  return taken;
}

std::shared_ptr<WriteCarrier> callByCallCarrier() { return std::make_shared<CallByCallCarrier>(); }

std::shared_ptr<WriteCarrier> scriptCarrier(Session& session) {
  // Every carrier made for this session shares one BookmarkScript, and so one lookup, which waits
  // until the first carry().
  const std::shared_ptr<BookmarkScript> found = session.kept<BookmarkScript>();
  if (!found->office.is()) found->office = session.context();
  return std::make_shared<ScriptCarrier>(found);
}

void carryWrites(DocumentRefs& document, const std::vector<Write>& writes, bool thenToStart) {
  // Carriers expect at least one write, so the empty list is dealt with here.
  if (!writes.empty()) {
    document.carrier->carry(document, writes, thenToStart);
  } else if (thenToStart) {
    moveInsertionPointToStart(document.model);
  }
}

uno::Reference<css::container::XNameAccess> bookmarksOf(DocumentRefs& document) {
  // Kept in the document's refs, so later lookups skip the supplier query.
  if (!document.bookmarks.is()) {
    const uno::Reference<css::text::XBookmarksSupplier> supplier(document.model, uno::UNO_QUERY_THROW);
    document.bookmarks = supplier->getBookmarks();
  }
  return document.bookmarks;
}

uno::Reference<css::text::XTextRange> anchorOf(DocumentRefs& document, const QString& name) {
  try {
    // Only an unknown name is turned into missingBookmark(); other UNO failures pass through to
    // the caller.
    const uno::Reference<css::text::XTextContent> content(bookmarksOf(document)->getByName(toOUString(name)),
                                                          uno::UNO_QUERY_THROW);
    return content->getAnchor();
  } catch (const css::container::NoSuchElementException&) {
    throw missingBookmark(name);
  }
}

// A view cursor's gotoStart would stay inside a table cell.
void moveInsertionPointToStart(const uno::Reference<css::frame::XModel>& document) {
  const uno::Reference<css::text::XTextViewCursorSupplier> cursor(document->getCurrentController(),
                                                                  uno::UNO_QUERY_THROW);
  const uno::Reference<css::text::XTextDocument> text(document, uno::UNO_QUERY_THROW);
  // The target is the start of the body text, which takes the cursor out of a table as well. False
  // moves it without extending a selection.
  cursor->getViewCursor()->gotoRange(text->getText()->getStart(), false);
}

AutomationError missingBookmark(const QString& name) {
  return AutomationError(QStringLiteral("模板中没有书签“%1”。").arg(name));
}

std::uint64_t writesCarriedByScript() { return g_writesCarriedByScript; }

QString bookmarkScriptPath(const QString& profileFolder) {
  // The office's own place for a user's Python scripts (location=user).
  return profileFolder + QStringLiteral("/user/Scripts/python/") + QLatin1String(kBookmarkScriptName);
}

bool installBookmarkScript(const QString& profileFolder) {
  const QString path = bookmarkScriptPath(profileFolder);
  // The wanted bytes serve as the content to compare with, the read bound and the length to write.
  const QByteArray script(kBookmarkScript);
  // A larger file is no copy of the script; it is written over.
  const FileRead present = readFileBounded(path, script.size(), AtLink::Refuse);
  if (present.ok() && present.bytes == script) return true;
  if (!QDir().mkpath(QFileInfo(path).path())) return false;
  QSaveFile file(path);
  // The target is replaced only by commit(), reached after a full write; if an earlier step fails,
  // the existing file stays as it was.
  return file.open(QIODevice::WriteOnly) && file.write(script) == script.size() && file.commit();
}

}  // namespace ondrevel::office
