#pragma once
// A document's writes on their way to the office: what Word's objects record
// (the texts put at bookmarks, the bookmarks selected) and the two carriers that
// make them in the office. Private to the office backend (it sees UNO).
#include <QString>

#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <cstdint>
#include <memory>
#include <vector>

#include "print/OfficeSession.h"

namespace ondrevel::office {

class WriteCarrier;

// The desktop and the document made last, which (as in Word) is the active one
// that Selection and Visible act on. Touched on the session's worker only.
struct ApplicationRefs {
  uno::Reference<css::frame::XDesktop2> desktop;
  uno::Reference<css::frame::XModel> activeDocument;
};

// One document in the office. Touched on the session's worker only.
struct DocumentRefs {
  uno::Reference<css::frame::XModel> model;
  uno::Reference<css::container::XNameAccess> bookmarks;  // once read
  std::shared_ptr<ApplicationRefs> application;
  std::shared_ptr<WriteCarrier> carrier;  // how this office takes the document's writes
};

// A Bookmark.Select or a Range.Text put, recorded and not made in the office yet.
struct Write {
  QString bookmark;
  bool select = false;
  OUString text;  // in Writer's form: "\r" a paragraph break, "\n" a line break
};

// The writes one document's objects have recorded, in their order. Of the
// selections only the last one is kept: each replaces the one before, and
// nothing can see a selection before the writes are carried.
class PendingWrites {
 public:
  void select(const QString& bookmark);
  // Word takes CR and CR LF as a paragraph break; so does the recorded text.
  void text(const QString& bookmark, const QString& text);
  // The writes recorded so far, in order; none are left.
  std::vector<Write> take();
  void drop() { m_writes.clear(); }
  bool empty() const { return m_writes.empty(); }

 private:
  std::vector<Write> m_writes;
};

// Makes a document's recorded writes in the office, on the session's worker.
class WriteCarrier {
 public:
  virtual ~WriteCarrier() = default;
  // Makes `writes` (not empty) in their order, then, with `thenToStart`, moves
  // the insertion point to the start of the document. At the first bookmark the
  // document lacks it stops: the writes before it are made, none after, the
  // insertion point is not moved, and it throws that bookmark's missingBookmark().
  // The document's views wait meanwhile and are brought up to date once, at the
  // end: a selection replaced meanwhile is never laid out and scrolled to.
  virtual void carry(DocumentRefs& document, const std::vector<Write>& writes, bool thenToStart) = 0;
};

// Every write by calls of its own over the connection: any office.
std::shared_ptr<WriteCarrier> callByCallCarrier();
// Every write in one call to the program's script (print/ondrevel_bookmarks.py),
// for an office on a private profile that holds it; where that office cannot run
// it (no Python there), call by call. What it keeps of the office goes with the session.
std::shared_ptr<WriteCarrier> scriptCarrier(Session& session);

// Carries `writes` into `document` with its carrier (and then, `thenToStart`,
// the insertion point to the start); with no writes, only the move.
void carryWrites(DocumentRefs& document, const std::vector<Write>& writes, bool thenToStart);

// The bookmark's anchor in the document; missingBookmark() when it has none of that name.
uno::Reference<css::text::XTextRange> anchorOf(DocumentRefs& document, const QString& name);
// The document's bookmarks, read once.
uno::Reference<css::container::XNameAccess> bookmarksOf(DocumentRefs& document);
// Moves the insertion point to the start of the document (Word's GoTo of the first line).
void moveInsertionPointToStart(const uno::Reference<css::frame::XModel>& document);
// The office's own failure for a missing name carries no text at all.
AutomationError missingBookmark(const QString& name);

// Writes (texts and selections) carried by the bookmark script so far, in this process.
std::uint64_t writesCarriedByScript();

// Where the bookmark script goes in a private profile folder.
QString bookmarkScriptPath(const QString& profileFolder);
// Puts the bookmark script into the private profile folder (written aside, then
// renamed; left as it is when it is already there). False when it cannot.
bool installBookmarkScript(const QString& profileFolder);

}  // namespace ondrevel::office
