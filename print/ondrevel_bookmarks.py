# Runs inside a private office that this program started: writes a document's
# bookmarks in one call from the program, where over the pipe each write costs
# three calls (the bookmark, its anchor, the text), each waiting for the office.
# The program copies this file into that office's own profile; it never goes into
# a user's profile.

from com.sun.star.container import NoSuchElementException


def write_bookmarks(document, names, selects, texts, then_to_start):
    """Carries the writes in their order. Write i replaces the text of bookmark
    names[i] with texts[i], or, where selects[i] is true, selects that bookmark.
    Where then_to_start is true and every write was carried, the insertion point
    goes to the start of the document last. Returns how many writes were
    carried: fewer than given when a name is missing, and the caller reports
    that name. The document's views wait meanwhile, so they are brought up to
    date once, at the end: a selection replaced before then is never laid out
    and scrolled to on its own."""
    bookmarks = document.getBookmarks()
    carried = 0
    document.lockControllers()
    try:
        for name, select, text in zip(names, selects, texts):
            try:
                anchor = bookmarks.getByName(name).getAnchor()
            except NoSuchElementException:
                break
            if select:
                document.getCurrentController().select(anchor)
            else:
                anchor.setString(text)
            carried += 1
        if then_to_start and carried == len(names):
            cursor = document.getCurrentController().getViewCursor()
            cursor.gotoRange(document.getText().getStart(), False)
    finally:
        document.unlockControllers()
    return carried


g_exportedScripts = (write_bookmarks,)
