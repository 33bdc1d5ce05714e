"""The road of one application, driven from outside as a person would drive it.

Starts the built program on the X display of with-display.sh, fills in a whole
application by keyboard (Chinese text, picks from the combo boxes, a three-line
memo, a review-page copy edited by hand), saves it twice (one row), clears the
window, finds it again in the search dialog, exports it and compares the file
with the golden one, imports another file and saves it as a new application,
deletes the first one in the search dialog, prints through a headless
LibreOffice and reads the printed document back, and leaves with the exit
question. Every message box is a real one, answered with the mouse.

    road.py --program-dir BUILD/bin --out FOLDER

On failure a screenshot of the screen is kept in FOLDER (failure-<step>.png),
next to the program's output (program.log) and the work folder.
"""

import argparse
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop as d  # noqa: E402
import office  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TITLE = "Ondrevel电子填报系统"
SPLASH_TEXT = "Ondrevel电子填报系统(Version 1.0.0.0)"

COVER, INSTRUCTIONS, APPLICATION, REVIEW = "申请书封面", "填报说明", "申请书", "初审意见表"

# How each field is filled: ("type", text) types it; ("pick", item) opens the
# combo box's list and chooses the item with the keyboard; ("complete", typed)
# types the start of a list item and lets the box complete it; ("date", text)
# selects the year and types the whole long date. The last element is the text
# the control must show afterwards.
APPLICATION_INPUT = [
    (COVER, "受理编号", ("type", "沪WT240317"), "沪WT240317"),
    (COVER, "封面委托方企业名称", ("type", "上海华康制药有限公司"), "上海华康制药有限公司"),
    (COVER, "受理日期", ("date", "2024年03月15日"), "2024年03月15日"),
    (APPLICATION, "委托方企业名称", ("type", "上海华康制药有限公司"), "上海华康制药有限公司"),
    (APPLICATION, "委托方省份", ("pick", "上海市"), "上海市"),
    (APPLICATION, "委托方生产地址", ("type", "上海市浦东新区张江路1088号"), "上海市浦东新区张江路1088号"),
    (APPLICATION, "委托方邮编", ("type", "201203"), "201203"),
    (APPLICATION, "申请项目", ("pick", "药品委托生产延期"), "药品委托生产延期"),
    (APPLICATION, "委托方法人代表", ("type", "王建国"), "王建国"),
    (APPLICATION, "委托方法人代表所学专业", ("complete", "制药"), "制药工程"),
    (APPLICATION, "委托方质量负责人", ("type", "李秀英"), "李秀英"),
    (APPLICATION, "委托方质量负责人所学专业", ("pick", "药物分析"), "药物分析"),
    # A quote and an underscore cannot be typed into a plain field.
    (APPLICATION, "委托方联系人姓名", ("type", "张'明_"), "张明"),
    (APPLICATION, "委托方联系人电话", ("type", "021-58881234"), "021-58881234"),
    (APPLICATION, "委托方联系人传真", ("type", "021-58881235"), "021-58881235"),
    (APPLICATION, "委托方联系人手机", ("type", "13800138000"), "13800138000"),
    (APPLICATION, "拟委托生产药品名称", ("type", "阿莫西林胶囊"), "阿莫西林胶囊"),
    (APPLICATION, "药品批准文号", ("type", "国药准字H31020001"), "国药准字H31020001"),
    (APPLICATION, "剂型", ("complete", "胶囊"), "胶囊剂"),
    (APPLICATION, "规格", ("pick", "每粒装0.25g"), "每粒装0.25g"),
    (APPLICATION, "委托方药品生产许可证编号", ("type", "沪20160001"), "沪20160001"),
    (APPLICATION, "委托方药品生产许可证生产范围", ("type", "片剂，硬胶囊剂，颗粒剂\n原料药（阿莫西林）"),
     "片剂，硬胶囊剂，颗粒剂\n原料药（阿莫西林）"),
    (APPLICATION, "受托方企业名称", ("type", "江苏恒泰药业股份有限公司"), "江苏恒泰药业股份有限公司"),
    (APPLICATION, "受托方省份", ("pick", "江苏省"), "江苏省"),
    (APPLICATION, "受托方生产地址", ("type", "江苏省苏州市工业园区星湖街218号"), "江苏省苏州市工业园区星湖街218号"),
    (APPLICATION, "受托方邮编", ("type", "215123"), "215123"),
    (APPLICATION, "受托方法人代表", ("type", "陈志强"), "陈志强"),
    (APPLICATION, "受托方法人代表所学专业", ("pick", "化学工程与工艺"), "化学工程与工艺"),
    (APPLICATION, "受托方质量负责人", ("type", "刘芳"), "刘芳"),
    (APPLICATION, "受托方质量负责人所学专业", ("complete", "药剂"), "药剂学"),
    (APPLICATION, "受托方生产负责人", ("type", "赵磊"), "赵磊"),
    (APPLICATION, "受托方生产负责人所学专业", ("type", "生物医学工程"), "生物医学工程"),
    (APPLICATION, "受托方联系人姓名", ("type", "周婷"), "周婷"),
    (APPLICATION, "受托方联系人电话", ("type", "0512-62881234"), "0512-62881234"),
    (APPLICATION, "受托方联系人传真", ("type", "0512-62881235"), "0512-62881235"),
    (APPLICATION, "受托方联系人手机", ("type", "13912345678"), "13912345678"),
    (APPLICATION, "受托方药品生产许可证编号", ("type", "苏20160088"), "苏20160088"),
    (APPLICATION, "受托方药品GMP证书编号", ("type", "JS20190123"), "JS20190123"),
    (APPLICATION, "受托方药品生产许可证生产范围", ("type", "片剂，硬胶囊剂，小容量注射剂"), "片剂，硬胶囊剂，小容量注射剂"),
    (APPLICATION, "受托方药品GMP证书认证范围", ("type", "硬胶囊剂，片剂"), "硬胶囊剂，片剂"),
    (APPLICATION, "备注", ("type", "委托期限：2024年3月至2026年3月\n质量协议已签订\n附件共12页"),
     "委托期限：2024年3月至2026年3月\n质量协议已签订\n附件共12页"),
    # The review page: four copies made while typing, one edited by hand.
    (REVIEW, "审查意见表药品批准文号", ("type", "（复核）"), "国药准字H31020001（复核）"),
    (REVIEW, "委托方所在地省级药品监督管理部门审查意见", ("type", "同意委托生产。\n请按规定组织生产。"),
     "同意委托生产。\n请按规定组织生产。"),
    (REVIEW, "委托方所在地审查意见日期", ("date", "2024年03月20日"), "2024年03月20日"),
    (REVIEW, "受托方所在地省级药品监督管理部门审查意见", ("type", "同意接受委托。"), "同意接受委托。"),
    (REVIEW, "受托方所在地审查意见日期", ("date", "2024年03月22日"), "2024年03月22日"),
]

# What the review page's copies show once everything is typed. The dosage form
# was copied as typed ("胶囊"), and picking the entrusted party's province
# copied the completed text again.
FOLLOWERS = {
    "审查意见表委托方企业名称": "上海华康制药有限公司",
    "审查意见表拟委托生产药品名称": "阿莫西林胶囊",
    "审查意见表剂型": "胶囊剂",
    "审查意见表受托方企业名称": "江苏恒泰药业股份有限公司",
}


def top_level_windows():
    """(title, width, height, x, y) of every mapped top-level window on the display."""
    out = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True, timeout=10).stdout
    found = []
    for line in out.splitlines():
        match = re.match(r'\s*0x[0-9a-f]+ "(.*)": \(.*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)', line)
        if match:
            found.append((match.group(1), *(int(match.group(i)) for i in range(2, 6))))
    return found


def mapped_popups(window_class="ondrevel"):
    """The program's shown pop-up windows (lists, menus): mapped top-level windows
    of its class that tell the window manager to keep away (override-redirect)."""
    out = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True, timeout=10).stdout
    found = []
    for match in re.finditer(r'^\s*(0x[0-9a-f]+) .*\("([^"]*)" "[^"]*"\)', out, re.M):
        if match.group(2) != window_class:
            continue
        attributes = subprocess.run(["xwininfo", "-id", match.group(1)], capture_output=True, text=True,
                                    timeout=10).stdout
        if "Override Redirect State: yes" in attributes and "IsViewable" in attributes:
            found.append(match.group(1))
    return found


def expected_window():
    shown = {name: value for _, name, _, value in APPLICATION_INPUT}
    shown.update(FOLLOWERS)
    return shown


class Road:
    needs_office = True

    def __init__(self, args):
        self.args = args
        self.program_dir = os.path.abspath(args.program_dir)
        self.out = os.path.abspath(args.out)
        self.work = os.path.join(self.out, "work")
        self.step = "start"
        self.program = None
        self.office = None
        self.main = None
        self.controls = {}

    # ---- set-up ------------------------------------------------------------------

    def prepare(self):
        shutil.rmtree(self.out, ignore_errors=True)
        for sub in ("home", "config", "data", "files", "dbfolder"):
            os.makedirs(os.path.join(self.work, sub))
        self.db_folder = os.path.join(self.work, "dbfolder")
        subprocess.run([os.path.join(self.program_dir, "ondrevel-cli"), "init-db"], cwd=self.db_folder,
                       check=True, stdout=subprocess.DEVNULL, timeout=60)
        self.db_path = os.path.join(self.db_folder, "dbs", "EntDBS.db")
        self.env = dict(os.environ)
        self.env.update({
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "HOME": os.path.join(self.work, "home"),
            "XDG_CONFIG_HOME": os.path.join(self.work, "config"),
            "XDG_DATA_HOME": os.path.join(self.work, "data"),
            "LANG": "C.UTF-8",
        })
        for variable in ("QT_SCALE_FACTOR", "QT_FONT_DPI", "SESSION_MANAGER"):
            self.env.pop(variable, None)
        d.start_accessibility_bus()
        if self.needs_office:
            # The word processor of the desk: a headless office the program attaches to.
            self.office = office.HeadlessOffice(os.path.join(self.work, "office"), self.env)
            self.office.start()

    def launch(self):
        self.program = d.Program([os.path.join(self.program_dir, "ondrevel")], self.db_folder, self.env,
                                 os.path.join(self.out, "program.log"))

    def cleanup(self):
        if self.program:
            self.program.stop()
        if self.office:
            self.office.stop()

    # ---- helpers -----------------------------------------------------------------

    def activate(self, title=TITLE):
        """Without a window manager nobody gives a window the keyboard: do what a
        click on its title bar would do."""
        window_id = d.wait_until(f"the X window {title!r}", lambda: d.x_window_of(self.program.pid, title))
        d.xdotool("windowfocus", "--sync", window_id)

    def index_controls(self):
        """Every named control of the main window, found once (its widgets live as
        long as the window)."""
        self.controls = {}
        combos = []
        for node in d.walk(self.main, prune=lambda n: d.role(n) in ("combo box", "scroll bar", "label")):
            try:
                r = d.role(node)
                if r == "page tab list":
                    self.tab_list = node
                if r == "combo box":
                    combos.append(node)
                if r in ("text", "combo box", "spin button", "push button", "page tab") and node.name:
                    self.controls.setdefault((r, node.name), node)
                    self.controls.setdefault(node.name, node)
            except Exception:
                continue
        # A drop-down list is named after its shown item on this platform: find the
        # application kind by its items instead.
        for combo in combos:
            if d.editable_part(combo) is None:
                items = [item.name for child in d.children(combo) for item in d.children(child)]
                if "药品委托生产延期" in items:
                    self.controls["申请项目"] = combo
        if "申请项目" not in self.controls:
            raise d.DriverError("the application kind's drop-down list is missing")

    def control(self, name):
        try:
            return self.controls[name]
        except KeyError:
            raise d.DriverError(f"the main window has no control named {name!r}") from None

    def button(self, caption, window=None):
        root = window or self.main
        found = d.find(root, roles=["push button"], predicate=lambda a: a.name == caption or
                       a.name.startswith(caption + "("), showing=True)
        if found is None:
            raise d.DriverError(f"no button {caption!r}")
        return found

    def current_page(self):
        # The tab bar is named after its current tab.
        return self.tab_list.name

    def show_page(self, caption):
        if self.current_page() != caption:
            d.click(self.control(("page tab", caption)))
            d.wait_until(f"the page {caption!r}", lambda: self.current_page() == caption)

    def answer(self, text, button, title=None, timeout=d.DEFAULT_TIMEOUT):
        """Waits for the message box that says `text`, and presses `button` on it
        (是 / 否 / 确定). Gives the whole text the box said."""
        box = self.program.window(name=title, roles=("dialog", "alert"), containing=text, timeout=timeout)
        said = " ".join(n.name for n in d.walk(box) if d.role(n) == "label" and n.name)
        d.click(self.button(button, box))
        d.wait_until(f"the box {text!r} to close", lambda: not d.is_showing(box) or box not in self.program.windows(),
                     timeout=10)
        return said

    def fill(self, name, how):
        kind, text = how
        acc = self.control(name)
        self.activate()
        if kind == "pick":
            self.pick(acc, text)
            return
        d.focus(acc)
        if kind == "type":
            d.key("End")
            d.type_text(text)
        elif kind == "complete":
            d.type_text(text)
        elif kind == "date":
            # Select the year, then type the whole date: the separators move on.
            d.key("Home", *["shift+Right"] * 4)
            d.type_text(text)
        else:
            raise ValueError(kind)

    def pick(self, combo, item):
        lists = [c for c in d.children(combo) if d.role(c) == "list"]
        items = [c.name for c in d.children(lists[0])] if lists else []
        if item not in items:
            raise d.DriverError(f"{item!r} is not in the list of {combo.name!r}: {items}")
        if d.editable_part(combo) is not None:
            d.focus(combo)
            d.key("alt+Down")
        else:
            d.click(combo)  # a drop-down list opens where it is clicked
        d.wait_until("the list to open", lambda: d.is_showing(lists[0]), timeout=5)
        d.key("Home", *["Down"] * items.index(item), "Return")
        d.wait_until("the list to close", lambda: not d.is_showing(lists[0]), timeout=5)

    def shown(self, name):
        return d.text_of(self.control(name))

    def check_window(self, expected, what):
        wrong = []
        for name, value in expected.items():
            got = self.shown(name)
            if got != value:
                wrong.append(f"{name}: {got!r} instead of {value!r}")
        if wrong:
            raise d.DriverError(f"{what}:\n  " + "\n  ".join(wrong))

    def rows(self):
        with sqlite3.connect(f"file:{self.db_path}?mode=ro", uri=True) as db:
            return db.execute("SELECT SerialNo, EnterpriseName, DrugName, EntrustZip FROM Register "
                              "ORDER BY SerialNo").fetchall()

    def click_and_choose_file(self, caption, path):
        """Presses the button, and types the path into the file dialog it opens."""
        d.click(self.button(caption))
        dialog = d.wait_until("the file dialog", self.file_dialog)
        name_field = d.wait_until("the file name field", lambda: self.file_name_field(dialog))
        self.activate(dialog.name)
        d.focus(name_field)
        d.key("ctrl+a")
        d.type_text(path)
        # The name field completes from the folder's files in a list that pops up
        # a moment later and takes the keyboard and the next click: close it first.
        time.sleep(0.5)
        self.close_popups()
        d.key("Return")
        d.wait_until("the file dialog to close", lambda: self.file_dialog() is None, timeout=10)
        time.sleep(0.3)
        self.close_popups()

    def close_popups(self):
        for _ in range(3):
            if not mapped_popups():
                return
            d.key("Escape")
            time.sleep(0.3)
        if mapped_popups():
            raise d.DriverError("a pop-up list of the program does not close")

    def file_dialog(self):
        for w in self.program.windows():
            if d.role(w) == "dialog" and d.find(w, roles=["text"], predicate=self._is_file_name) is not None:
                return w
        return None

    @staticmethod
    def _is_file_name(acc):
        return "文件名" in (acc.name or "") or (acc.name or "").lower().startswith("file name")

    def file_name_field(self, dialog):
        field = d.find(dialog, roles=["text"], predicate=self._is_file_name, showing=True)
        if field is None:  # an unnamed field: the dialog's only editable line
            fields = d.find_all(dialog, roles=["text"], predicate=lambda a: d.is_showing(a))
            field = fields[0] if len(fields) == 1 else None
        return field

    # ---- the steps -----------------------------------------------------------------

    def run_step(self, name, function):
        self.step = name
        started = time.monotonic()
        function()
        print(f"ok  {name}  ({time.monotonic() - started:.1f} s)", flush=True)

    def start_up(self):
        self.launch()
        # The splash: a title-less window of 515 x 328 in the middle of the screen,
        # shown while the program starts and gone when the main window comes. The
        # program is busy all that time and cannot answer on the accessibility bus,
        # so the splash is watched on the X server.
        screen_w, screen_h = (int(v) for v in subprocess.run(
            ["xdotool", "getdisplaygeometry"], capture_output=True, text=True, check=True).stdout.split())
        splash_seen = None
        deadline = time.monotonic() + 30
        while True:
            windows = top_level_windows()
            splash = [w for w in windows if w[0] == "启动封面"]
            main = [w for w in windows if w[0] == TITLE]
            if splash and not splash_seen:
                splash_seen = splash[0]
                d.screenshot(os.path.join(self.out, "splash.png"))
            if main:
                if splash:
                    raise d.DriverError("the splash is still there beside the main window")
                break
            if not self.program.running() or time.monotonic() > deadline:
                raise d.DriverError("the main window did not come")
            time.sleep(0.02)
        if not splash_seen:
            raise d.DriverError("no splash window was shown before the main window")
        _, w, h, x, y = splash_seen
        if (w, h) != (515, 328) or abs(x - (screen_w - w) // 2) > 1 or abs(y - (screen_h - h) // 2) > 1:
            raise d.DriverError(f"the splash is {w}x{h} at {x},{y} on a {screen_w}x{screen_h} screen")
        self.main = self.program.window(TITLE, roles=("frame",), timeout=30)
        self.index_controls()
        if self.current_page() != COVER:
            raise d.DriverError(f"the page shown first is {self.current_page()!r}")
        for caption in ("导入", "保存", "导出", "查询", "打印", "清除界面", "退出"):
            self.button(caption)

    def recentre(self):
        """Widening the window by 101 pixels moves the page's controls 50 to the
        right; narrowing it back moves them back."""
        window_id = d.x_window_of(self.program.pid, TITLE)
        field = self.control("封面委托方企业名称")
        x0 = d.extents(field)[0]
        wx, wy, ww, wh = d.extents(self.main)
        for width, shift in ((ww + 101, 50), (ww, 0)):
            d.xdotool("windowsize", "--sync", window_id, str(width), str(wh))
            d.wait_until(f"the window {width} pixels wide", lambda: d.extents(self.main)[2] == width, timeout=10)
            d.wait_until(f"the cover page's field moved by {shift}",
                         lambda: d.extents(field)[0] - (d.extents(self.main)[0] - wx) == x0 + shift, timeout=10)

    def fill_application(self):
        page = None
        for page_caption, name, how, _ in APPLICATION_INPUT:
            if page_caption != page:
                self.show_page(page_caption)
                page = page_caption
            self.fill(name, how)
        time.sleep(0.3)
        self.check_window(expected_window(), "the window after typing")

    def save_new(self):
        d.click(self.button("保存"))
        self.answer("是否保存[上海华康制药有限公司]企业的委托生产申请资料?", "是", "询问")
        self.answer("[上海华康制药有限公司]企业的委托生产申请数据保存成功。", "确定", "信息")
        rows = self.rows()
        if len(rows) != 1:
            raise d.DriverError(f"after the first save the table holds {rows}")
        key = str(rows[0][0])
        if self.shown("申报唯一序号") != key:
            raise d.DriverError(f"the window shows key {self.shown('申报唯一序号')!r}, the row has {key}")
        self.first_key = key

    def save_again(self):
        # A change, then the second save goes over the same row.
        self.show_page(APPLICATION)
        zip_field = self.control("委托方邮编")
        self.activate()
        d.focus(zip_field)
        d.key("End", "BackSpace")
        d.type_text("5")
        d.click(self.button("保存"))
        self.answer("是否保存[上海华康制药有限公司]企业的委托生产申请资料?", "是", "询问")
        self.answer("保存成功", "确定", "信息")
        rows = self.rows()
        if len(rows) != 1 or str(rows[0][0]) != self.first_key or rows[0][3] != "201205":
            raise d.DriverError(f"after the second save the table holds {rows}")
        # Back to the typed application for the rest of the road.
        self.activate()
        d.focus(zip_field)
        d.key("End", "BackSpace")
        d.type_text("3")
        d.click(self.button("保存"))
        self.answer("是否保存", "是", "询问")
        self.answer("保存成功", "确定", "信息")
        if len(self.rows()) != 1:
            raise d.DriverError(f"the third save added a row: {self.rows()}")

    def clear(self):
        d.click(self.button("清除界面"))
        today = time.strftime("%Y年%m月%d日")
        d.wait_until("an empty window", lambda: self.shown("委托方企业名称") == "")
        cleared = {name: "" for _, name, _, _ in APPLICATION_INPUT}
        cleared.update({name: "" for name in FOLLOWERS})
        for date in ("受理日期", "委托方所在地审查意见日期", "受托方所在地审查意见日期"):
            cleared[date] = today
        cleared["申请项目"] = "药品委托生产"
        cleared["申报唯一序号"] = ""
        self.check_window(cleared, "the window after Clear")

    def search_and_choose(self):
        d.click(self.button("查询"))
        dialog = self.program.window("申报资料查询", roles=("dialog",))
        self.activate("申报资料查询")
        name_field = d.require(dialog, "委托方名称", ["text"])
        d.focus(name_field)
        d.key("ctrl+a")
        d.type_text("华康")
        d.click(self.button("查询", dialog))
        grid = d.require(dialog, "查询结果")
        cell = d.wait_until("the saved application in the list",
                            lambda: d.find(grid, "上海华康制药有限公司", showing=True))
        d.click(cell)
        d.click(self.button("选定", dialog))
        d.wait_until("the search dialog to close", lambda: dialog not in self.program.windows())
        expected = expected_window()
        expected["申报唯一序号"] = self.first_key
        d.wait_until("the chosen application", lambda: self.shown("申报唯一序号") == self.first_key)
        self.check_window(expected, "the window after choosing the saved application")

    def export(self):
        path = os.path.join(self.work, "files", "申请表导出.xml")
        self.click_and_choose_file("导出", path)
        self.answer("企业委托生产电子申报资料生成文件成功。", "确定")
        with open(path, "rb") as exported:
            data = exported.read()
        with open(os.path.join(HERE, "golden", "application.xml"), encoding="utf-8") as golden_file:
            golden = golden_file.read()
        if b"\n" in data.replace(b"\r\n", b""):
            raise d.DriverError("the exported file has a line end other than CR LF")
        text = data.decode("gb18030").replace("\r\n", "\n")
        if text != golden:
            shutil.copy(path, os.path.join(self.out, "exported.xml"))
            import difflib
            diff = "".join(difflib.unified_diff(golden.splitlines(True), text.splitlines(True), "golden", "exported"))
            raise d.DriverError(f"the exported file differs from the golden file:\n{diff}")

    def import_file(self):
        # The file a second enterprise sent: GB2312 text with CR LF line ends.
        with open(os.path.join(HERE, "data", "import.xml"), encoding="utf-8") as source:
            text = source.read()
        path = os.path.join(self.work, "files", "报送资料.xml")
        with open(path, "wb") as target:
            target.write(text.replace("\n", "\r\n").encode("gb18030"))
        self.click_and_choose_file("导入", path)
        d.wait_until("the imported application", lambda: self.shown("受托方企业名称") == "浙江天目药业有限公司")
        self.check_window({
            "申报唯一序号": "",
            "封面委托方企业名称": "杭州明德医药科技有限公司",
            "委托方企业名称": "杭州明德医药科技有限公司",
            "委托方省份": "浙江省",
            "申请项目": "药品委托生产",
            "拟委托生产药品名称": "布洛芬缓释胶囊",
            "剂型": "胶囊剂",
            "受托方企业名称": "浙江天目药业有限公司",
            "备注": "第一行\n第二行\n第三行",
            "受理日期": "2024年05月06日",
            "审查意见表委托方企业名称": "杭州明德医药科技有限公司",
        }, "the window after the import")

    def save_import_as_new(self):
        d.click(self.button("保存"))
        self.answer("是否保存[杭州明德医药科技有限公司]企业的委托生产申请资料?", "是", "询问")
        self.answer("保存成功", "确定", "信息")
        rows = self.rows()
        if len(rows) != 2 or str(rows[0][0]) != self.first_key:
            raise d.DriverError(f"the imported application did not become a second row: {rows}")
        if self.shown("申报唯一序号") != str(rows[1][0]):
            raise d.DriverError(f"the window shows key {self.shown('申报唯一序号')!r} for row {rows[1]}")

    def delete_in_search(self):
        d.click(self.button("查询"))
        dialog = self.program.window("申报资料查询", roles=("dialog",))
        self.activate("申报资料查询")
        d.click(self.button("清除界面", dialog))
        d.click(self.button("查询", dialog))
        grid = d.require(dialog, "查询结果")
        d.wait_until("both applications in the list",
                     lambda: d.find(grid, "杭州明德医药科技有限公司", showing=True) is not None)
        cell = d.wait_until("the first application in the list",
                            lambda: d.find(grid, "上海华康制药有限公司", showing=True))
        d.click(cell)
        d.click(self.button("删除", dialog))
        self.answer("是否删除[上海华康制药有限公司]企业的委托生产申报资料", "是", "询问")
        self.answer("删除成功", "确定", "消息")
        d.wait_until("the deleted application to leave the list",
                     lambda: d.find(grid, "上海华康制药有限公司", showing=True) is None, timeout=10)
        d.click(self.button("退出", dialog))
        d.wait_until("the search dialog to close", lambda: dialog not in self.program.windows())
        rows = self.rows()
        if len(rows) != 1 or rows[0][1] != "杭州明德医药科技有限公司":
            raise d.DriverError(f"after the delete the table holds {rows}")
        # Closing the dialog without choosing leaves the window as it was.
        if self.shown("受托方企业名称") != "浙江天目药业有限公司":
            raise d.DriverError("leaving the search dialog changed the window")

    def print_application(self):
        before = self.office.documents()
        d.click(self.button("打印"))
        document = d.wait_until("the printed document in the office",
                                lambda: self.office.new_document(before), timeout=60)
        errors = [w for w in self.program.windows() if d.role(w) in ("dialog", "alert")]
        if errors:
            said = [n.name for w in errors for n in d.walk(w) if n.name]
            raise d.DriverError(f"printing showed a message: {said}")
        # The values go in one after the other at their bookmarks: wait for the last.
        expected = ["杭州明德医药科技有限公司", "浙WT240506", "2024 年 05 月 06 日", "布洛芬缓释胶囊", "国药准字H33020099",
                    "浙江天目药业有限公司", "第一行\n第二行\n第三行", "硬胶囊剂\n片剂", "2024年05月09日"]
        try:
            d.wait_until("the values in the printed document",
                         lambda: all(value in self.office.text(document) for value in expected), timeout=30)
        except d.DriverError:
            text = self.office.text(document)
            missing = [value for value in expected if value not in text]
            raise d.DriverError(f"the printed document lacks {missing}; it reads:\n{text}") from None

    def exit_with_question(self):
        d.click(self.button("退出"))
        self.answer("是否退出该系统？", "否", "询问")
        time.sleep(0.3)
        if not self.program.running() or self.shown("受托方企业名称") != "浙江天目药业有限公司":
            raise d.DriverError("answering No did not keep the window with its content")
        d.click(self.button("退出"))
        self.answer("是否退出该系统？", "是", "询问")
        status = self.program.wait_exit(15)
        if status != 0:
            raise d.DriverError(f"the program ended with status {status}")

    def run(self):
        steps = [
            ("start-up and splash", self.start_up),
            ("re-centring on resize", self.recentre),
            ("fill a whole application", self.fill_application),
            ("save: insert", self.save_new),
            ("save again: update", self.save_again),
            ("clear", self.clear),
            ("search and choose", self.search_and_choose),
            ("export and compare", self.export),
            ("import", self.import_file),
            ("save the import as new", self.save_import_as_new),
            ("delete in the search dialog", self.delete_in_search),
            ("print through the office", self.print_application),
            ("exit with the question", self.exit_with_question),
        ]
        only = set(self.args.only or [])
        for name, function in steps:
            self.run_step(name, function)
            if only and name in only:
                break


def stop_on_signals():
    """A stopped test still stops the program (and the office) it started."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    signal.signal(signal.SIGINT, lambda *_: sys.exit(130))


def drive(walk, what):
    """Prepares and runs a walk (a Road or one made like it) and says how it went:
    on failure the traceback and a screenshot of the screen, failure-<step>.png in
    its folder beside program.log. Gives the exit status."""
    started = time.monotonic()
    try:
        walk.prepare()
        walk.run()
    except Exception:
        shot = os.path.join(walk.out, f"failure-{walk.step.replace(' ', '-').replace(':', '')}.png")
        d.screenshot(shot)
        traceback.print_exc()
        print(f"FAILED at step '{walk.step}'; screenshot: {shot}; program output: "
              f"{os.path.join(walk.out, 'program.log')}", flush=True)
        return 1
    finally:
        walk.cleanup()
    print(f"the {what} passed in {time.monotonic() - started:.0f} s", flush=True)
    return 0


def script_options(description):
    """The options of every end-to-end script: the program's folder and a folder
    for what the run leaves (pictures, screenshots, the program's output)."""
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program-dir", required=True)
    parser.add_argument("--out", required=True)
    return parser


def main():
    stop_on_signals()
    parser = script_options(__doc__)
    parser.add_argument("--only", action="append", help="stop after this step (for working on the road)")
    return drive(Road(parser.parse_args()), "road")


if __name__ == "__main__":
    sys.exit(main())
