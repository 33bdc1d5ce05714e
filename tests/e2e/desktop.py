"""Driving a real Qt program from outside, as a person at the desk would.

The program runs on an X display (Xvfb) with the xcb platform and publishes its
widgets on the accessibility bus (AT-SPI). This module finds windows and
controls there by their accessible names and roles, types with the keyboard
(xdotool: real key events, Chinese text included), clicks with the mouse at the
control's place on the screen, answers message boxes and takes screenshots.

Run it with the system's /usr/bin/python3 (pyatspi is a Debian package).
"""

import os
import re
import subprocess
import time

import pyatspi

DEFAULT_TIMEOUT = 20.0
# Device pixels per pixel of the program: the accessibility bus gives places in
# the program's own pixels, the mouse moves in the screen's (QT_SCALE_FACTOR).
SCALE = 1.0


class DriverError(AssertionError):
    """A step of the road went wrong: what was expected and what was there."""


def wait_until(what, probe, timeout=DEFAULT_TIMEOUT, interval=0.1):
    """Polls probe() until it gives something true, and returns that."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = probe()
            if value:
                return value
        except Exception as error:  # the tree changes under our feet
            last_error = error
        if time.monotonic() > deadline:
            detail = f" (last error: {last_error})" if last_error else ""
            raise DriverError(f"timed out after {timeout:.0f} s waiting for {what}{detail}")
        time.sleep(interval)


def role(acc):
    return acc.getRoleName()


def children(acc):
    try:
        return [acc.getChildAtIndex(i) for i in range(acc.childCount)]
    except Exception:
        return []


def walk(acc, prune=None):
    """Every accessible below acc (acc included), depth first."""
    stack = [acc]
    while stack:
        node = stack.pop()
        if node is None:
            continue
        yield node
        if prune and prune(node):
            continue
        stack.extend(reversed(children(node)))


def is_showing(acc):
    try:
        return acc.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def text_of(acc):
    """The text a control holds (edit, memo, editable combo box, spin box)."""
    if role(acc) == "combo box":
        for child in children(acc):
            if role(child) == "text":
                return text_of(child)
        # A drop-down list: the item its list marks as the one shown.
        for item in (item for child in children(acc) for item in children(child)):
            if item.getState().contains(pyatspi.STATE_SELECTED):
                return item.name
        return ""
    text = acc.queryText()
    return text.getText(0, text.characterCount)


def extents(acc):
    return acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)


def start_accessibility_bus():
    """The session's accessibility bus must be there before the program starts,
    or the program never registers on it."""
    subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
         "org.a11y.Bus.GetAddress"],
        check=True, stdout=subprocess.DEVNULL, timeout=30)


class Program:
    """One run of the program under test, found on the accessibility bus by its
    process id."""

    def __init__(self, command, cwd, env, log_path):
        self.command = command
        self.log = open(log_path, "ab")
        self.process = subprocess.Popen(command, cwd=cwd, env=env, stdout=self.log,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        self._app = None

    @property
    def pid(self):
        return self.process.pid

    def running(self):
        return self.process.poll() is None

    def app(self, timeout=DEFAULT_TIMEOUT):
        if self._app is not None:
            return self._app

        def probe():
            if not self.running():
                raise DriverError(f"the program ended with status {self.process.returncode}")
            desktop = pyatspi.Registry.getDesktop(0)
            for app in children(desktop):
                try:
                    if app.get_process_id() == self.pid:
                        return app
                except Exception:
                    pass
            return None

        self._app = wait_until("the program on the accessibility bus", probe, timeout)
        return self._app

    def windows(self):
        return [w for w in children(self.app()) if is_showing(w)]

    def window(self, name=None, roles=("frame", "dialog", "alert", "window"), timeout=DEFAULT_TIMEOUT,
               containing=None):
        """A shown top-level window of the program with that title (or holding a
        label or text that contains `containing`)."""

        def probe():
            for w in self.windows():
                if role(w) not in roles:
                    continue
                if name is not None and w.name != name:
                    continue
                if containing is not None and not any(containing in (n.name or "") for n in walk(w)):
                    continue
                return w
            return None

        what = f"window {name!r}" if name else f"a window with {containing!r}"
        return wait_until(what, probe, timeout)

    def no_window(self, roles=("dialog", "alert"), timeout=DEFAULT_TIMEOUT):
        wait_until("all dialogs closed",
                   lambda: not [w for w in self.windows() if role(w) in roles], timeout)

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise DriverError(f"the program did not end within {timeout:.0f} s")

    def stop(self):
        if self.running():
            try:
                os.killpg(self.process.pid, 15)
                self.process.wait(5)
            except Exception:
                try:
                    os.killpg(self.process.pid, 9)
                except Exception:
                    pass
                self.process.wait(5)
        self.log.close()


def find(root, name=None, roles=None, showing=None, predicate=None, prune=None):
    """The first accessible below root with that name and one of those roles."""
    for node in walk(root, prune):
        try:
            if name is not None and node.name != name:
                continue
            if roles is not None and role(node) not in roles:
                continue
            if showing is not None and is_showing(node) != showing:
                continue
            if predicate is not None and not predicate(node):
                continue
            return node
        except Exception:
            continue
    return None


def find_all(root, roles=None, predicate=None, prune=None):
    found = []
    for node in walk(root, prune):
        try:
            if roles is not None and role(node) not in roles:
                continue
            if predicate is not None and not predicate(node):
                continue
            found.append(node)
        except Exception:
            continue
    return found


def require(root, name=None, roles=None, timeout=DEFAULT_TIMEOUT, **kwargs):
    return wait_until(f"{'/'.join(roles) if roles else 'control'} {name!r}",
                      lambda: find(root, name, roles, **kwargs), timeout)


# ---- The keyboard and the mouse -------------------------------------------------

def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=60)


class _Keyboard:
    """The keyboard map of the display. Characters that are on no key (Chinese)
    are put on keys nobody uses here (the multimedia keys) before they are typed.
    Letting xdotool bind each character on the fly races with the program, which
    reads the whole map again after every change and may then see the next
    character's binding: characters get lost or doubled."""

    def __init__(self):
        self.spare = None
        self.bound = {}  # character -> keycode
        self.round = 0

    def load(self):
        out = subprocess.run(["xmodmap", "-pke"], capture_output=True, text=True, check=True, timeout=30).stdout
        self.spare = []
        for line in out.splitlines():
            match = re.match(r"keycode\s+(\d+)\s*=\s*(.*)$", line)
            if not match:
                continue
            symbols = match.group(2).split()
            if not symbols or symbols[0].startswith("XF86"):
                self.spare.append(int(match.group(1)))

    def prepare(self, text):
        """Puts the text's characters on keys; gives the pieces of text that can be
        typed one after the other (more characters than spare keys: several)."""
        if self.spare is None:
            self.load()
        pieces, piece, wanted = [], "", set()
        for character in text:
            if ord(character) > 126 and character not in wanted:
                if len(wanted) == len(self.spare):
                    pieces.append((piece, wanted))
                    piece, wanted = "", set()
                wanted.add(character)
            piece += character
        pieces.append((piece, wanted))
        return pieces

    def bind(self, wanted):
        missing = [c for c in wanted if c not in self.bound]
        if not missing:
            return
        keep = {self.bound[c] for c in wanted if c in self.bound}
        free = [k for k in self.spare if k not in keep]
        by_code = {k: c for c, k in self.bound.items()}
        expressions = []
        for character in missing:
            code = free[self.round % len(free)]
            self.round += 1
            old = by_code.pop(code, None)
            if old is not None:
                del self.bound[old]
            self.bound[character] = code
            by_code[code] = character
            expressions += ["-e", f"keycode {code} = U{ord(character):04X}"]
        subprocess.run(["xmodmap", *expressions], check=True, timeout=30)
        time.sleep(0.25)  # the program reads the new map when it hears of the change


_keyboard = _Keyboard()


def type_text(text, delay_ms=12):
    """Types text as key strokes, Chinese characters included; a line break is
    the Return key."""
    for number, line in enumerate(text.split("\n")):
        if number:
            key("Return")
        for piece, wanted in _keyboard.prepare(line):
            _keyboard.bind(wanted)
            if piece:
                xdotool("type", "--delay", str(delay_ms), "--", piece)


def key(*keys):
    xdotool("key", "--delay", "30", *keys)


def click(acc, settle=0.15):
    """A mouse click in the middle of the control, where it is on the screen."""
    x, y, w, h = extents(acc)
    if w <= 0 or h <= 0:
        raise DriverError(f"{role(acc)} {acc.name!r} has no place on the screen")
    move_mouse(round((x + w / 2) * SCALE), round((y + h / 2) * SCALE))
    xdotool("click", "1")
    time.sleep(settle)


def move_mouse(x, y):
    """Moves the pointer to x, y on the screen and waits until it is there."""
    where = subprocess.run(["xdotool", "getmouselocation", "--shell"], capture_output=True, text=True,
                           check=True, timeout=30).stdout
    at = dict(line.split("=", 1) for line in where.split())
    # Waiting for a move to where the pointer already is would wait for nothing.
    if (int(at["X"]), int(at["Y"])) != (x, y):
        xdotool("mousemove", "--sync", str(x), str(y))


def editable_part(acc):
    """The line a person types into: the control itself, or an editable combo
    box's line."""
    if role(acc) == "combo box":
        for child in children(acc):
            if role(child) == "text":
                return child
        return None
    return acc


def focus(acc, timeout=5.0):
    """Gives the control the keyboard focus and waits until it has it."""
    target = editable_part(acc)
    if target is None:
        raise DriverError(f"{role(acc)} {acc.name!r} takes no typing")
    if not target.queryComponent().grabFocus():
        raise DriverError(f"{role(acc)} {acc.name!r} refused the focus")
    wait_until(f"the focus on {acc.name!r}", lambda: target.getState().contains(pyatspi.STATE_FOCUSED),
               timeout, interval=0.05)


def press(acc):
    """Presses a button with its accessible action (a click without the mouse)."""
    action = acc.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() in ("press", "click"):
            action.doAction(i)
            return
    action.doAction(0)


def screenshot(path, window_id=None):
    """A PNG of the whole screen (or of one X window)."""
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    subprocess.run(["import", "-window", window_id or "root", path], check=False, timeout=60,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return path


def x_window_of(pid, name):
    """The X window id of the program's top-level window with that title."""
    result = subprocess.run(["xdotool", "search", "--all", "--pid", str(pid), "--name", f"^{name}$"],
                            capture_output=True, text=True, timeout=30)
    ids = result.stdout.split()
    return ids[-1] if ids else None
