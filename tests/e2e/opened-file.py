"""The program as a user meets it after opening an exchange file from the desktop
(a double click in the file manager, gio open): its main window shows the file's
values in its fields; the window then saves the application, as the user would.

  opened-file.py TITLE ENTERPRISE TEXT...

Waits for the window named TITLE on the accessibility bus, for a field holding
each TEXT, then presses Save and answers its question for ENTERPRISE. Prints the
program's process id as its last line (the program was started by the desktop,
not by the caller). Run with /usr/bin/python3 under a display with a session bus.
"""

import sys

import pyatspi

import desktop as d


def main():
    title, enterprise, *texts = sys.argv[1:]

    def window():
        for app in d.children(pyatspi.Registry.getDesktop(0)):
            for w in d.children(app):
                if w.name == title and d.is_showing(w):
                    return app, w
        return None

    app, main_window = d.wait_until(f"the window {title!r}", window, timeout=90)

    def holding(text):
        def probe():
            return d.find(main_window, predicate=lambda n: d.role(n) in ("text", "entry") and d.text_of(n) == text)
        return probe

    for text in texts:
        d.wait_until(f"a field holding {text!r}", holding(text), timeout=30)

    def button(root, caption):
        return d.wait_until(f"the button {caption!r}", lambda: d.find(
            root, roles=("push button",), predicate=lambda n: (n.name or "").startswith(caption)), timeout=20)

    def box(containing):
        def probe():
            for w in d.children(app):
                if d.role(w) in ("dialog", "alert") and d.is_showing(w) and any(
                        containing in (n.name or "") for n in d.walk(w)):
                    return w
            return None
        return d.wait_until(f"a box saying {containing!r}", probe, timeout=30)

    d.press(button(main_window, "保存"))
    d.press(button(box(f"是否保存[{enterprise}]"), "是"))
    d.press(button(box("保存成功"), "确定"))
    print(app.get_process_id())


if __name__ == "__main__":
    main()
