"""The window as a person meets it on a desk with a window manager (openbox),
which frames, stacks and focuses the windows and shows their titles.

Checks what only such a desk shows:
- each message of the start-up (no database, no skin, a lookup list that fails,
  a splash picture that is no bitmap) opens above the splash, which stays on top
  of everything else, and has the keyboard: Enter answers it;
- the mouse wheel over a combo box or date picker that the user is not working
  in scrolls the page and leaves the value as it was (in the main window and in
  the search dialog);
- the search dialog's keyboard road: Tab and Shift+Tab between the list, the
  conditions and the buttons; Return and Enter choose the current row; Escape
  leaves;
- the titles the window manager shows, exactly: the main window's, the search
  dialog's and every message box's (询问, 信息, 警告, 错误, 消息, and the
  application title on the standard error box).

    desk.py --program-dir BUILD/bin --out FOLDER

Run it under with-display.sh --wm. Without a window manager it checks the
start-up messages only (the X server's own stacking and focus). Pictures of the
start-up messages are kept in FOLDER; on failure a screenshot
(failure-<step>.png) beside program.log.
"""

import os
import re
import shutil
import sqlite3
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop as d  # noqa: E402
import road  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TITLE = road.TITLE
SPLASH_TITLE = "启动封面"
SEARCH_TITLE = "申报资料查询"
WINDOW_MANAGER = True  # whether a window manager runs on the display (set by main)


# ---- What the window manager knows ----------------------------------------------

def xprop(*args):
    return subprocess.run(["xprop", *args], capture_output=True, text=True, timeout=10).stdout


def window_ids(text):
    return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", text.split("#", 1)[1])] if "#" in text else []


def window_manager_runs():
    return "window id" in xprop("-root", "_NET_SUPPORTING_WM_CHECK")


def stacking():
    """The shown top-level windows, from the bottom to the top: as the window
    manager stacks them, or without one as the X server does."""
    if WINDOW_MANAGER:
        return window_ids(xprop("-root", "_NET_CLIENT_LIST_STACKING"))
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True, timeout=10).stdout
    shown = set(int(w) for w in subprocess.run(
        ["xdotool", "search", "--maxdepth", "1", "--onlyvisible", "--name", "."],
        capture_output=True, text=True, timeout=10).stdout.split())
    # xwininfo lists the top one first.
    return [w for w in reversed([int(w, 16) for w in re.findall(r"^\s+(0x[0-9a-f]+) ", tree, re.M)]) if w in shown]


def active_window():
    """The window that has the keyboard."""
    if WINDOW_MANAGER:
        ids = window_ids(xprop("-root", "_NET_ACTIVE_WINDOW"))
        return ids[0] if ids else None
    out = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True, timeout=10).stdout.split()
    return int(out[0]) if out else None


def wm_title(window):
    """The title the window manager shows for the window (_NET_WM_NAME)."""
    match = re.search(r'^_NET_WM_NAME\(UTF8_STRING\) = "(.*)"$', xprop("-id", hex(window), "_NET_WM_NAME"), re.M)
    return re.sub(r'\\(.)', r'\1', match.group(1)) if match else None


def wm_pid(window):
    match = re.search(r"= (\d+)", xprop("-id", hex(window), "_NET_WM_PID"))
    return int(match.group(1)) if match else None


def program_windows(pid):
    """(window, title) of each of the program's managed windows, bottom to top."""
    return [(w, wm_title(w)) for w in stacking() if wm_pid(w) == pid]


def wait_window(program, title, timeout=d.DEFAULT_TIMEOUT):
    """The program's window that the window manager shows under exactly this title."""
    def probe():
        if not program.running():
            raise d.DriverError(f"the program ended with status {program.process.returncode}")
        windows = program_windows(program.pid)
        suffixed = [t for _, t in windows if t and " — " in t]
        if suffixed:
            raise d.DriverError(f"the window manager shows titles with a suffix: {suffixed}")
        return next((w for w, t in windows if t == title), None)

    return d.wait_until(f"a window titled {title!r} ({[t for _, t in program_windows(program.pid)]})", probe, timeout)


def check_on_top_with_keyboard(window, what, below=()):
    """The window is the active one, and above every window in `below`."""
    d.wait_until(f"{what} to have the keyboard", lambda: active_window() == window, timeout=10)
    order = stacking()
    for other in below:
        if order.index(other) > order.index(window):
            raise d.DriverError(f"{what} lies under {wm_title(other)!r}: stacking {[wm_title(w) for w in order]}")


def focused(root):
    """The control of a window that has the keyboard focus."""
    # (A list or table also marks its current item as focused, wherever the keyboard is.)
    return d.find(root, predicate=lambda a: a.getState().contains(pyatspi.STATE_FOCUSED) and
                  d.role(a) not in ("table cell", "list item"))


class Desk(road.Road):
    needs_office = False

    # ---- start-up messages -------------------------------------------------------

    def program_copy(self, name, change):
        """A program folder of its own (the program looks for its files beside itself)."""
        folder = os.path.join(self.work, name)
        shutil.copytree(self.program_dir, folder, ignore=shutil.ignore_patterns("ondrevel-cli"))
        change(folder)
        return folder

    def start_with_message(self, name, program_dir, cwd, title, splash_up=True):
        """Starts the program, which stops at a message while its splash is shown:
        the message must lie above the splash and have the keyboard. Enter answers it."""
        self.step = f"start-up message: {name}"
        self.program = d.Program([os.path.join(program_dir, "ondrevel")], cwd, self.env,
                                 os.path.join(self.out, f"program-{name}.log"))
        box = wait_window(self.program, title, timeout=30)
        splash = [w for w, t in program_windows(self.program.pid) if t == SPLASH_TITLE]
        if splash_up and not splash:
            raise d.DriverError(f"the splash is not shown with the message {name!r}")
        check_on_top_with_keyboard(box, f"the message {name!r}", below=splash)
        d.screenshot(os.path.join(self.out, f"start-up-{name}.png"))
        d.key("Return")
        d.wait_until(f"the message {name!r} to close", lambda: box not in stacking(), timeout=10)
        return self.program

    def expect_exit(self, status):
        got = self.program.wait_exit(15)
        if got != status:
            raise d.DriverError(f"the program ended with status {got} instead of {status}")
        self.program.stop()

    def expect_main_window(self):
        wait_window(self.program, TITLE, timeout=30)
        d.wait_until("the splash to go", lambda: all(t != SPLASH_TITLE for _, t in program_windows(self.program.pid)))
        self.program.stop()

    def start_up_messages(self):
        empty = os.path.join(self.work, "empty")
        os.makedirs(empty)
        self.start_with_message("no-database", self.program_dir, empty, "信息")
        self.expect_exit(255)

        no_skin = self.program_copy("no-skin", lambda f: os.remove(os.path.join(f, "skin", "skin.ini")))
        self.start_with_message("no-skin", no_skin, self.db_folder, "信息")
        self.expect_exit(0)

        broken = os.path.join(self.work, "broken-lookup")
        shutil.copytree(self.db_folder, broken)
        with sqlite3.connect(os.path.join(broken, "dbs", "EntDBS.db")) as db:
            db.execute("DROP TABLE InspScopeBm")
        # The standard error box carries the application title; the main window
        # (which shares that title) comes only after the splash.
        self.start_with_message("lookup-list", self.program_dir, broken, TITLE)
        self.expect_main_window()

        def bad_picture(folder):
            with open(os.path.join(folder, "skin", "Plash.bmp"), "wb") as picture:
                picture.write(b"not a bitmap")
        bad = self.program_copy("bad-splash-picture", bad_picture)
        # Reported while the splash is made, before it is shown.
        self.start_with_message("bad-splash-picture", bad, self.db_folder, TITLE, splash_up=False)
        self.expect_main_window()

    # ---- the main window ---------------------------------------------------------

    def import_applications(self, count):
        """`count` saved applications, keys 1, 2, ...: files that differ in their
        acceptance number (the companion imports a file only once)."""
        with open(os.path.join(HERE, "data", "import.xml"), encoding="utf-8") as source:
            text = source.read().replace("\n", "\r\n")
        paths = []
        for n in range(1, count + 1):
            paths.append(os.path.join(self.work, "files", f"application{n}.xml"))
            with open(paths[-1], "wb") as target:
                target.write(text.replace("浙WT240506", f"浙WT24050{n}").encode("gb18030"))
        subprocess.run([os.path.join(self.program_dir, "ondrevel-cli"), "import", *paths], cwd=self.db_folder,
                       check=True, stdout=subprocess.DEVNULL, timeout=60)

    def open_main_window(self):
        self.import_applications(3)
        self.launch()
        self.main_id = wait_window(self.program, TITLE, timeout=30)
        wm_class = xprop("-id", hex(self.main_id), "WM_CLASS")
        if '"ondrevel"' not in wm_class:
            raise d.DriverError(f"the main window's class is {wm_class.strip()}")
        check_on_top_with_keyboard(self.main_id, "the main window")
        self.main = self.program.window(TITLE, roles=("frame",), timeout=30)
        self.index_controls()

    def wheel(self, acc, button):
        """One notch of the mouse wheel over the middle of the control (4 up, 5 down)."""
        x, y, w, h = d.extents(acc)
        d.move_mouse(x + w // 2, y + h // 2)
        d.xdotool("click", str(button))

    def wheel_passes_by(self, acc, button, scrolls, window=None, followers=()):
        """The wheel over a control of the window that does not have the focus: the
        value stays, the focus stays, and (on a page) the page scrolls."""
        window = window or self.main
        before = d.text_of(acc)
        copies = {name: self.shown(name) for name in followers}
        holder = focused(window)
        top = d.extents(acc)[1]
        self.wheel(acc, button)
        if scrolls:
            d.wait_until(f"the page to scroll under {acc.name!r}", lambda: d.extents(acc)[1] != top, timeout=5)
        else:
            time.sleep(0.5)
        if d.text_of(acc) != before:
            raise d.DriverError(f"the wheel changed {acc.name!r} from {before!r} to {d.text_of(acc)!r}")
        for name, value in copies.items():
            if self.shown(name) != value:
                raise d.DriverError(f"the wheel over {acc.name!r} changed {name!r} to {self.shown(name)!r}")
        if acc.getState().contains(pyatspi.STATE_FOCUSED):
            raise d.DriverError(f"the wheel gave {acc.name!r} the focus")
        if holder is not None and focused(window) != holder:
            raise d.DriverError(f"the wheel moved the focus away from {holder.name!r}")

    def wheel_over_the_form(self):
        self.show_page(road.APPLICATION)
        d.click(self.control("委托方企业名称"))
        self.wheel_passes_by(self.control("剂型"), 5, scrolls=True, followers=["审查意见表剂型"])
        self.wheel_passes_by(self.control("委托方法人代表所学专业"), 5, scrolls=True)
        self.show_page(road.COVER)
        d.click(self.control("封面委托方企业名称"))
        self.wheel_passes_by(self.control("受理日期"), 5, scrolls=True)

    def open_search(self):
        d.click(self.button("查询"))
        dialog_id = wait_window(self.program, SEARCH_TITLE)
        check_on_top_with_keyboard(dialog_id, "the search dialog", below=[self.main_id])
        dialog = self.program.window(SEARCH_TITLE, roles=("dialog",))
        grid = d.require(dialog, "查询结果", ["table"])
        d.wait_until("the focus in the list", lambda: grid.getState().contains(pyatspi.STATE_FOCUSED), timeout=10)
        return dialog, grid

    def expect_focus(self, dialog, name, role):
        def probe():
            holder = focused(dialog)
            return holder is not None and holder.name == name and d.role(holder) == role
        try:
            d.wait_until(f"the focus on {role} {name!r}", probe, timeout=5)
        except d.DriverError:
            holders = d.find_all(dialog, predicate=lambda a: a.getState().contains(pyatspi.STATE_FOCUSED))
            raise d.DriverError(f"the focus is not on {role} {name!r} but on "
                                f"{[(d.role(a), a.name) for a in holders]}") from None

    def search_keyboard_road(self):
        dialog, grid = self.open_search()
        d.key("Tab")  # the two dates are off while 时间无效 is ticked
        self.expect_focus(dialog, "时间无效", "check box")
        d.key("shift+Tab")
        self.expect_focus(dialog, "查询结果", "table")
        d.key("shift+Tab")
        self.expect_focus(dialog, "退出", "push button")
        d.key("Tab")
        self.expect_focus(dialog, "查询结果", "table")
        # Return chooses the current row.
        d.key("Down", "Return")
        d.wait_until("the search dialog to close", lambda: dialog not in self.program.windows(), timeout=10)
        d.wait_until("the second application", lambda: self.shown("申报唯一序号") == "2", timeout=10)
        # Escape leaves; the window keeps what it shows.
        dialog, grid = self.open_search()
        d.key("Escape")
        d.wait_until("the search dialog to close", lambda: dialog not in self.program.windows(), timeout=10)
        time.sleep(0.3)
        if self.shown("申报唯一序号") != "2":
            raise d.DriverError("leaving the search dialog with Escape changed the window")
        # Enter on the keypad chooses as well; the list stands on the row chosen last.
        dialog, grid = self.open_search()
        d.key("Down", "KP_Enter")
        d.wait_until("the search dialog to close", lambda: dialog not in self.program.windows(), timeout=10)
        d.wait_until("the third application", lambda: self.shown("申报唯一序号") == "3", timeout=10)

    def wheel_in_the_search_dialog(self):
        dialog, grid = self.open_search()
        kind = d.require(dialog, "委托生产类型", ["combo box"])
        self.wheel_passes_by(kind, 4, scrolls=False, window=dialog)
        d.click(d.require(dialog, "时间无效", ["check box"]))  # the dates are on now
        start = d.require(dialog, "受理日期起", ["spin button"])
        d.wait_until("the start date to be on", lambda: start.getState().contains(pyatspi.STATE_ENABLED), timeout=5)
        self.wheel_passes_by(start, 4, scrolls=False, window=dialog)
        self.wheel_passes_by(start, 5, scrolls=False, window=dialog)
        d.click(d.require(dialog, "时间无效", ["check box"]))
        d.click(self.button("退出", dialog))
        d.wait_until("the search dialog to close", lambda: dialog not in self.program.windows(), timeout=10)

    def answer_titled(self, title, button, text="", below=()):
        """The message box the window manager shows as `title`: on top, with the
        keyboard; answered with the mouse."""
        box = wait_window(self.program, title)
        check_on_top_with_keyboard(box, f"the box {title!r}", below=below)
        return self.answer(text, button, title)

    def titles_of_the_boxes(self):
        # 询问 and 消息 in the search dialog: the application the window shows goes.
        dialog, grid = self.open_search()
        dialog_id = wait_window(self.program, SEARCH_TITLE)
        d.click(self.button("删除", dialog))
        self.answer_titled("询问", "是", "是否删除", below=[dialog_id])
        box = wait_window(self.program, "消息")
        check_on_top_with_keyboard(box, "the box '消息'", below=[dialog_id])
        d.screenshot(os.path.join(self.out, "box-消息.png"))
        self.answer("删除成功", "确定", "消息")
        d.click(self.button("退出", dialog))
        d.wait_until("the search dialog to close", lambda: dialog not in self.program.windows(), timeout=10)
        # 警告: saving the application whose row is gone (取消: nothing is saved).
        d.click(self.button("保存"))
        self.answer_titled("询问", "是", "是否保存", below=[self.main_id])
        self.answer_titled("警告", "取消", "唯一编号数据在数据库中不存在", below=[self.main_id])
        # 错误 (and 信息): a file that is no application.
        path = os.path.join(self.work, "files", "other.xml")
        with open(path, "wb") as other:
            other.write('<?xml version="1.0" encoding="GB2312"?>\r\n<其他/>\r\n'.encode("gb18030"))
        self.click_and_choose_file("导入", path)
        self.answer_titled("错误", "确定", below=[self.main_id])
        try:  # the import's own failure notice, where it follows
            self.answer_titled("信息", "确定", below=[self.main_id])
        except d.DriverError:
            pass
        # 询问 on leaving.
        d.click(self.button("退出"))
        self.answer_titled("询问", "是", "是否退出该系统", below=[self.main_id])
        status = self.program.wait_exit(15)
        if status != 0:
            raise d.DriverError(f"the program ended with status {status}")

    def run(self):
        if not WINDOW_MANAGER:
            # Without a window manager the X server stacks and focuses by itself.
            self.run_step("start-up messages above the splash, no window manager", self.start_up_messages)
            return
        steps = [
            ("start-up messages above the splash", self.start_up_messages),
            ("main window under its own title", self.open_main_window),
            ("the wheel over the form", self.wheel_over_the_form),
            ("the search dialog's keyboard road", self.search_keyboard_road),
            ("the wheel in the search dialog", self.wheel_in_the_search_dialog),
            ("the titles of the message boxes", self.titles_of_the_boxes),
        ]
        for name, function in steps:
            self.run_step(name, function)


def main():
    road.stop_on_signals()
    parser = road.script_options(__doc__)
    args = parser.parse_args()
    args.only = None
    global WINDOW_MANAGER
    WINDOW_MANAGER = window_manager_runs()
    return road.drive(Desk(args), "desk")


if __name__ == "__main__":
    sys.exit(main())
