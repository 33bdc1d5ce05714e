"""The main window at other sizes and on a HiDPI scale, as a person sees it.

Starts the program once at scale 1 and once with QT_SCALE_FACTOR=2, resizes the
window, and keeps a picture of the window at each size (and of each page on the
scaled screen: FOLDER/scale<N>-<what>.png, to look at). Checks what a picture would show
wrong: a button, a page tab or a cover-page field outside the window, the
application page's first column out of reach in a narrow window, the
button row not held to the window's edges, the pages not re-centred (a control
moves by half the change of width), the window not centred on the screen.

    look.py --program-dir BUILD/bin --out FOLDER
"""

import os
import shutil
import signal
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop as d  # noqa: E402
import road  # noqa: E402

BUTTONS = ("导入", "保存", "导出", "查询", "打印", "清除界面", "退出")
LEFT_BUTTONS = BUTTONS[:3]
COVER_FIELDS = ("受理编号", "封面委托方企业名称", "受理日期")


class Look(road.Road):
    needs_office = False

    def __init__(self, args, scale):
        super().__init__(args)
        self.scale = scale
        self.out = os.path.join(os.path.abspath(args.out), f"scale{scale}")
        self.work = os.path.join(self.out, "work")

    def prepare(self):
        super().prepare()
        if self.scale != 1:
            self.env["QT_SCALE_FACTOR"] = str(self.scale)

    def shot(self, what):
        window_id = d.x_window_of(self.program.pid, road.TITLE)
        path = os.path.join(os.path.dirname(self.out), f"scale{self.scale}-{what}.png")
        d.screenshot(path, window_id)
        return path

    def x_geometry(self):
        """The window's place and size on the screen in device pixels."""
        window_id = d.x_window_of(self.program.pid, road.TITLE)
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window_id], capture_output=True, text=True,
                             check=True).stdout
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def check_inside(self, what):
        """Every button, the tab bar and the cover page's fields lie inside the
        window, and the button row keeps its distances to the window's edges."""
        wx, wy, ww, wh = d.extents(self.main)
        problems = []
        places = {}
        for caption in BUTTONS:
            places[caption] = d.extents(self.button(caption))
        places["tabs"] = d.extents(self.tab_list)
        if self.current_page() == road.COVER:
            for name in COVER_FIELDS:
                places[name] = d.extents(self.control(name))
        for name, (x, y, w, h) in places.items():
            if x < wx or y < wy or x + w > wx + ww or y + h > wy + wh or w <= 0 or h <= 0:
                problems.append(f"{name} at {x},{y} {w}x{h} is not inside the window {wx},{wy} {ww}x{wh}")
        edges = {}
        for caption in BUTTONS:
            x, y, w, h = places[caption]
            edges[caption] = (x - wx) if caption in LEFT_BUTTONS else (wx + ww - x)
            edges[caption + " bottom"] = wy + wh - y
        if problems:
            raise d.DriverError(f"{what}:\n  " + "\n  ".join(problems))
        return edges

    def check_reachable(self, what):
        """Narrower than the application page: its first column stays inside the
        window (the page scrolls sideways to the rest), not pushed out on the left."""
        self.show_page(road.APPLICATION)
        time.sleep(0.3)
        self.shot(f"{what}-{road.APPLICATION}")
        wx = d.extents(self.main)[0]
        for caption in ("委托方企业名称", "受托方企业名称", "拟委托生产药品名称"):
            label = d.require(self.main, caption, ["label"], showing=True)
            x = d.extents(label)[0]
            if x < wx:
                raise d.DriverError(f"at {what} the application page's caption {caption!r} lies left of the window")
        self.show_page(road.COVER)

    def run(self):
        self.launch()
        self.main = self.program.window(road.TITLE, roles=("frame",), timeout=60)
        self.index_controls()
        screen_w, screen_h = (int(v) for v in subprocess.run(
            ["xdotool", "getdisplaygeometry"], capture_output=True, text=True, check=True).stdout.split())
        x, y, w, h = self.x_geometry()
        if abs(x + w // 2 - screen_w // 2) > 2 or abs(y + h // 2 - screen_h // 2) > 2:
            raise d.DriverError(f"the window {w}x{h} at {x},{y} is not centred on the {screen_w}x{screen_h} screen")
        if (w, h) != (792 * self.scale, 567 * self.scale):
            raise d.DriverError(f"the window is {w}x{h} device pixels at scale {self.scale}")
        # The accessibility bus speaks in the program's own (logical) pixels.
        ratio = w / d.extents(self.main)[2]
        d.SCALE = ratio
        edges = self.check_inside("the window as it opens")
        # Every page at the opening size on the scaled screen (at scale 1 the road
        # goes over them all).
        for caption in (road.COVER, road.INSTRUCTIONS, road.APPLICATION, road.REVIEW) if self.scale != 1 else ():
            self.show_page(caption)
            time.sleep(0.3)
            self.shot(f"page-{caption}")
        self.show_page(road.COVER)
        field = self.control("封面委托方企业名称")
        field_x = d.extents(field)[0] - d.extents(self.main)[0]
        logical_w, logical_h = w / ratio, h / ratio
        for width, height in ((logical_w + 101, logical_h), (640, 480),
                              (screen_w / ratio, screen_h / ratio), (logical_w, logical_h)):
            window_id = d.x_window_of(self.program.pid, road.TITLE)
            # From the screen's corner, so that the larger sizes stay on the screen.
            d.xdotool("windowmove", "--sync", window_id, "0", "0")
            d.xdotool("windowsize", "--sync", window_id, str(round(width * ratio)), str(round(height * ratio)))
            d.wait_until(f"the window at {width:.0f}x{height:.0f}",
                         lambda: abs(d.extents(self.main)[2] - width) <= 1 and abs(d.extents(self.main)[3] - height) <= 1,
                         timeout=10)
            shift = (round(width) - round(logical_w)) // 2 if width >= logical_w else \
                -((round(logical_w) - round(width)) // 2)
            # Each resize moves the page by half of its own change: from the first
            # width on, the moves add up to half the whole change (give or take one
            # pixel of rounding per step).
            d.wait_until(f"the cover page re-centred at {width:.0f} wide",
                         lambda: abs(d.extents(field)[0] - d.extents(self.main)[0] - (field_x + shift)) <= 2,
                         timeout=10)
            time.sleep(0.3)
            self.shot(f"{width:.0f}x{height:.0f}")
            if width < logical_w:
                self.check_reachable(f"{width:.0f}x{height:.0f}")
            if width >= 640:
                now = self.check_inside(f"the window at {width:.0f}x{height:.0f}")
                moved = {k: (edges[k], now[k]) for k in edges if abs(edges[k] - now[k]) > 1}
                if moved:
                    raise d.DriverError(f"the button row left the window's edges at {width:.0f}x{height:.0f}: {moved}")
        print(f"ok  scale {self.scale}: pictures in {os.path.dirname(self.out)}", flush=True)


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    parser = road.script_options(__doc__)
    parser.add_argument("--scale", type=int, action="append")
    args = parser.parse_args()
    args.only = None
    shutil.rmtree(args.out, ignore_errors=True)
    for scale in args.scale or (1, 2):
        look = Look(args, scale)
        try:
            look.prepare()
            look.run()
        except Exception:
            shot = os.path.join(os.path.abspath(args.out), f"failure-scale{scale}.png")
            d.screenshot(shot)
            traceback.print_exc()
            print(f"FAILED at scale {scale}; screenshot: {shot}", flush=True)
            return 1
        finally:
            look.cleanup()
    return 0


if __name__ == "__main__":
    sys.exit(main())
