"""A window killed in the middle of typing loses nothing.

Starts the built program on the X display of with-display.sh, saves an
application, types more into it by keyboard (on two pages), waits until the
recovery file holds what was typed, and kills the program with SIGKILL. Started
again, the program asks once whether to restore; Yes brings back every field and
the key, so the next Save goes over the same row; after that Save and a normal
exit no recovery file is left.

    recovery.py --program-dir BUILD/bin --out FOLDER

On failure a screenshot of the screen is kept in FOLDER (failure-<step>.png),
next to the program's output (program.log).
"""

import glob
import json
import os
import signal
import sqlite3
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop as d  # noqa: E402
import road  # noqa: E402

QUESTION = "上次程序未正常退出，是否恢复未保存的申报资料？"
ENTERPRISE = "上海华康制药有限公司"

# Typed after the first Save, and never saved: (page, field, text).
UNSAVED = [
    (road.APPLICATION, "拟委托生产药品名称", "阿莫西林胶囊"),
    (road.APPLICATION, "备注", "委托期限：2024年3月至2026年3月\n质量协议已签订"),
    (road.REVIEW, "委托方所在地省级药品监督管理部门审查意见", "同意委托生产。"),
]


class Recovery(road.Road):
    needs_office = False

    def recovery_folder(self):
        return os.path.join(self.work, "data", "ondrevel", "recovery")

    def recovery_files(self, pattern="*.json"):
        return sorted(glob.glob(os.path.join(self.recovery_folder(), pattern)))

    def kept(self):
        """The fields of the one recovery file, or None."""
        files = self.recovery_files()
        if len(files) != 1:
            return None
        try:
            with open(files[0], encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def save(self):
        d.click(self.button("保存"))
        self.answer(f"是否保存[{ENTERPRISE}]企业的委托生产申请资料?", "是", "询问")
        self.answer("保存成功", "确定", "信息")

    def rows(self):
        with sqlite3.connect(f"file:{self.db_path}?mode=ro", uri=True) as db:
            return db.execute("SELECT SerialNo, DrugName, Memo, Idea1 FROM Register ORDER BY SerialNo").fetchall()

    # ---- the steps -----------------------------------------------------------------

    def save_first(self):
        self.fill("封面委托方企业名称", ("type", ENTERPRISE))
        self.show_page(road.APPLICATION)
        self.fill("委托方企业名称", ("type", ENTERPRISE))
        self.save()
        rows = self.rows()
        if len(rows) != 1:
            raise d.DriverError(f"after the first save the table holds {rows}")
        self.key = str(rows[0][0])
        if self.recovery_files():
            raise d.DriverError(f"a recovery file after the Save: {self.recovery_files()}")

    def type_unsaved(self):
        for page, name, text in UNSAVED:
            self.show_page(page)
            self.fill(name, ("type", text))
        # The last field was typed on the page that stays shown: the timer keeps it.
        expected = {name: text.replace("\n", "\r\n") for _, name, text in UNSAVED}

        def kept_everything():
            kept = self.kept()
            if not kept:
                return False
            fields = kept["fields"]
            return (fields["DrugName"] == expected["拟委托生产药品名称"] and fields["Memo"] == expected["备注"]
                    and fields["Idea1"] == expected["委托方所在地省级药品监督管理部门审查意见"])

        d.wait_until("the recovery file to hold everything typed", kept_everything, timeout=20)
        if self.kept()["serialNo"] != self.key:
            raise d.DriverError(f"the recovery file keeps key {self.kept()['serialNo']!r}, not {self.key}")

    def kill(self):
        os.killpg(self.program.process.pid, signal.SIGKILL)
        self.program.wait_exit(10)
        self.program.stop()
        if len(self.recovery_files()) != 1 or len(self.recovery_files("*.lock")) != 1:
            raise d.DriverError(f"after the kill the recovery folder holds {os.listdir(self.recovery_folder())}")

    def restart_and_restore(self):
        self.launch()
        self.main = self.program.window(road.TITLE, roles=("frame",), timeout=30)
        self.answer(QUESTION, "是", "询问", timeout=30)
        self.index_controls()
        d.wait_until("the restored application", lambda: self.shown("拟委托生产药品名称") == "阿莫西林胶囊")
        expected = {name: text for _, name, text in UNSAVED}
        expected.update({"封面委托方企业名称": ENTERPRISE, "委托方企业名称": ENTERPRISE, "申报唯一序号": self.key})
        self.check_window(expected, "the window after restoring")
        if self.current_page() != road.REVIEW:
            raise d.DriverError(f"the restored window shows the page {self.current_page()!r}")
        # Asked once: nothing else comes up.
        time.sleep(1)
        if [w for w in self.program.windows() if d.role(w) in ("dialog", "alert")]:
            raise d.DriverError("a second box after the recovery question")

    def save_restored(self):
        self.save()
        rows = self.rows()
        if len(rows) != 1 or str(rows[0][0]) != self.key or rows[0][1] != "阿莫西林胶囊" or \
                rows[0][2] != "委托期限：2024年3月至2026年3月\r\n质量协议已签订" or rows[0][3] != "同意委托生产。":
            raise d.DriverError(f"the restored application did not go over its row: {rows}")
        if self.recovery_files():
            raise d.DriverError(f"a recovery file after saving: {self.recovery_files()}")

    def exit_normally(self):
        d.click(self.button("退出"))
        self.answer("是否退出该系统？", "是", "询问")
        status = self.program.wait_exit(15)
        if status != 0:
            raise d.DriverError(f"the program ended with status {status}")
        left = os.listdir(self.recovery_folder())
        if left:
            raise d.DriverError(f"after a normal exit the recovery folder holds {left}")

    def run(self):
        for name, function in [
            ("start-up", self.start_up),
            ("save an application", self.save_first),
            ("type without saving", self.type_unsaved),
            ("kill -9", self.kill),
            ("restart and restore", self.restart_and_restore),
            ("save the restored application", self.save_restored),
            ("exit normally", self.exit_normally),
        ]:
            self.run_step(name, function)


def main():
    road.stop_on_signals()
    parser = road.script_options(__doc__)
    return road.drive(Recovery(parser.parse_args()), "recovery after a kill")


if __name__ == "__main__":
    sys.exit(main())
