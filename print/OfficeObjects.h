#pragma once
// Word's automation objects, carried by LibreOffice Writer over one session.
#include "print/Automation.h"
#include "print/OfficeSession.h"

namespace ondrevel::office {

// The Application object of the office on `session`.
//
// Calls go to the office only when their meaning needs it there and then. A
// document's bookmark names are read once, at its first Bookmarks; Item,
// Exists and Count answer from them (a missing name fails at once, by name).
// Select and Range.Text put are only recorded, in order, and carried together
// in one step when a later call needs the office (Range.Text get, Selection,
// Visible, ExportAsFixedFormat), or when the document is let go; of the
// selections only the last one before such a call is made, since each replaces
// the one before. Closing without saving drops the writes not carried yet. A
// headless office has no screen: Visible changes nothing there and is not
// carried. Add refuses an empty template; a document from a template the office
// could read only as plain text or a web page has no bookmarks, and its
// Bookmarks says that the template cannot be read.
//
// `runsBookmarkScript`: the office runs on a private profile that holds the
// program's script print/ondrevel_bookmarks.py; the writes are then carried by
// one call to it. Where the office cannot run it (no Python there), and in any
// other office, each write is carried by calls of its own (print/OfficeWrites.h).
ObjectRef makeOfficeApplication(const SessionRef& session, bool headless, bool runsBookmarkScript);

}  // namespace ondrevel::office
