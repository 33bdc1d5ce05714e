# Runs inside a private office that this program started: writes a document's
# bookmarks in one call from the program, where over the pipe each write costs
# three calls (the bookmark, its anchor, the text), each waiting for the office.
# The program copies this file into that office's own profile; it never goes into
# a user's profile.

from com.sun.star.container import NoSuchElementException


def write_bookmarks(document, names, selects, texts):
    """Carries the writes in their order. Write i replaces the text of bookmark
    names[i] with texts[i], or, where selects[i] is true, selects that bookmark.
    Returns how many were carried: fewer than given when a name is missing, and
    the caller reports that name. The document's views wait meanwhile, so they
    are brought up to date once, at the end."""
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
    finally:
        document.unlockControllers()
    return carried


g_exportedScripts = (write_bookmarks,)
