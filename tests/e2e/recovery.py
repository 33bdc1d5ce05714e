"""Windows killed, databases replaced and a server stopped lose nothing, and
never write over another application.

Starts the built program on the X display of with-display.sh (with a window
manager), as a person would use it:

- saves an application, types more into it by keyboard (on two pages), waits
  until the recovery file holds what was typed, and kills the program with
  SIGKILL. Started again, the program asks once, naming the application and
  saying why, above the main window and with the keyboard; 恢复 brings back every
  field and the key, so the next Save goes over the same row; after that Save and
  a normal exit no recovery file is left;
- two programs at once, each with a new application typed, killed together: the
  next start asks of each, newest first, by name; the one restored is not asked
  again after a normal exit, the other is, with what is true of it;
- an application saved and changed, the program killed, and the database file
  replaced by another whose row under the same key is another enterprise's
  application: restored and saved, the window asks as for a changed row, and
  另存为新申报资料 saves it under a new key, which the message names; the other
  row stays as it was;
- on a PostgreSQL server of its own (when the server programs are installed):
  the server stopped under a window with typing unsaved, Exit says that the work
  cannot be saved and keeps it; with the server back the next start offers it,
  saying why, and its Save goes over the row it came from.

    recovery.py --program-dir BUILD/bin --out FOLDER

Each question is pictured in FOLDER (question-<n>.png); on failure a screenshot
of the screen is kept there too (failure-<step>.png), next to the program's
output (program*.log).
"""

import glob
import json
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desk  # noqa: E402
import desktop as d  # noqa: E402
import road  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))

LEFT_BY_CRASH = "以下申报资料在程序意外退出时尚未保存，是否恢复？"
LEFT_BY_EXIT = "以下申报资料在退出程序时因无法连接数据库而未能保存，是否恢复？"
EXIT_UNSAVED = "无法连接数据库，窗口中未保存的申报资料现在无法保存。"
NOT_TRUE_ANY_MORE = "上次程序未正常退出"
CHANGED = "该申报资料已于["
ENTERPRISE = "上海华康制药有限公司"

# Typed after the first Save, and never saved: (page, field, text).
UNSAVED = [
    (road.APPLICATION, "拟委托生产药品名称", "阿莫西林胶囊"),
    (road.APPLICATION, "备注", "委托期限：2024年3月至2026年3月\n质量协议已签订"),
    (road.REVIEW, "委托方所在地省级药品监督管理部门审查意见", "同意委托生产。"),
]

# Two new applications typed in two programs at once: (enterprise, medicine).
TWO = [("北京同仁堂制药厂", "六味地黄丸"), ("杭州胡庆余堂药业", "胡氏辟瘟丹")]


class Recovery(road.Road):
    needs_office = False

    def __init__(self, args):
        super().__init__(args)
        self.server = None  # the folder of the PostgreSQL server of its own

    def recovery_folder(self):
        return os.path.join(self.work, "data", "ondrevel", "recovery")

    def recovery_files(self, pattern="*.json"):
        return sorted(glob.glob(os.path.join(self.recovery_folder(), pattern)))

    def copies(self):
        """The recovery files that can be read, as JSON."""
        found = []
        for path in self.recovery_files():
            try:
                with open(path, encoding="utf-8") as f:
                    found.append(json.load(f))
            except (OSError, ValueError):
                pass
        return found

    def kept(self):
        """The fields of the one recovery file, or None."""
        copies = self.copies()
        return copies[0] if len(copies) == 1 and len(self.recovery_files()) == 1 else None

    def wait_for_copy(self, drug):
        d.wait_until(f"a recovery copy holding {drug!r}",
                     lambda: any(c["fields"].get("DrugName") == drug for c in self.copies()), timeout=20)

    def start(self, log="program.log", program_dir=None, cwd=None, env=None):
        self.program = d.Program([os.path.join(program_dir or self.program_dir, "ondrevel")], cwd or self.db_folder,
                                 env or self.env, os.path.join(self.out, log))
        self.main = self.program.window(road.TITLE, roles=("frame",), timeout=30)

    def question(self, text, button, must_say=(), must_not_say=(NOT_TRUE_ANY_MORE,), title="询问"):
        """The box that says `text`: above the main window, with the keyboard,
        saying each of `must_say` and none of `must_not_say`; answered with the
        mouse. Gives what it said."""
        box = desk.wait_window(self.program, title, timeout=30)
        main = desk.wait_window(self.program, road.TITLE)
        desk.check_on_top_with_keyboard(box, f"the box {title!r}", below=[main])
        self.pictures = getattr(self, "pictures", 0) + 1
        d.screenshot(os.path.join(self.out, f"question-{self.pictures}.png"))
        said = self.answer(text, button, title, timeout=30)
        for part in must_say:
            if part not in said:
                raise d.DriverError(f"the box does not say {part!r}: {said!r}")
        for part in must_not_say:
            if part in said:
                raise d.DriverError(f"the box says {part!r}: {said!r}")
        return said

    def no_more_boxes(self, wait=1.5):
        time.sleep(wait)
        boxes = [w for w in self.program.windows() if d.role(w) in ("dialog", "alert")]
        if boxes:
            raise d.DriverError(f"another box: {[' '.join(n.name for n in d.walk(b) if n.name) for b in boxes]}")

    def save(self, enterprise=ENTERPRISE, expect="保存成功"):
        d.click(self.button("保存"))
        self.answer(f"是否保存[{enterprise}]企业的委托生产申请资料?", "是", "询问")
        return self.answer(expect, "确定", "信息")

    def type_new(self, enterprise, drug):
        self.index_controls()
        self.fill("封面委托方企业名称", ("type", enterprise))
        self.show_page(road.APPLICATION)
        self.fill("委托方企业名称", ("type", enterprise))
        self.fill("拟委托生产药品名称", ("type", drug))

    def kill_program(self, program=None):
        program = program or self.program
        os.killpg(program.process.pid, signal.SIGKILL)
        program.wait_exit(10)
        program.stop()

    def exit_normally(self):
        d.click(self.button("退出"))
        self.answer("是否退出该系统？", "是", "询问")
        status = self.program.wait_exit(15)
        if status != 0:
            raise d.DriverError(f"the program ended with status {status}")
        self.program.stop()
        if self.recovery_files():
            raise d.DriverError(f"after a normal exit the recovery folder holds {os.listdir(self.recovery_folder())}")

    def rows(self, db_path=None):
        with sqlite3.connect(f"file:{db_path or self.db_path}?mode=ro", uri=True) as db:
            return db.execute("SELECT SerialNo, DrugName, Memo, Idea1 FROM Register ORDER BY SerialNo").fetchall()

    # ---- a kill in the middle of typing ------------------------------------------------

    def start_up(self):
        # The splash and the window's first showing are the road's and the desk's;
        # here the window only has to come.
        self.start()
        self.index_controls()
        if self.current_page() != road.COVER:
            raise d.DriverError(f"the page shown first is {self.current_page()!r}")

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
        self.kill_program()
        if len(self.recovery_files()) != 1 or len(self.recovery_files("*.lock")) != 1:
            raise d.DriverError(f"after the kill the recovery folder holds {os.listdir(self.recovery_folder())}")

    def restart_and_restore(self):
        self.start()
        self.question(LEFT_BY_CRASH, "恢复",
                      must_say=(f"企业：[{ENTERPRISE}]", "药品：[阿莫西林胶囊]", f"唯一编号：[{self.key}]"))
        self.index_controls()
        d.wait_until("the restored application", lambda: self.shown("拟委托生产药品名称") == "阿莫西林胶囊")
        expected = {name: text for _, name, text in UNSAVED}
        expected.update({"封面委托方企业名称": ENTERPRISE, "委托方企业名称": ENTERPRISE, "申报唯一序号": self.key})
        self.check_window(expected, "the window after restoring")
        if self.current_page() != road.REVIEW:
            raise d.DriverError(f"the restored window shows the page {self.current_page()!r}")
        # Asked once: nothing else comes up.
        self.no_more_boxes()

    def save_restored(self):
        self.save()
        rows = self.rows()
        if len(rows) != 1 or str(rows[0][0]) != self.key or rows[0][1] != "阿莫西林胶囊" or \
                rows[0][2] != "委托期限：2024年3月至2026年3月\r\n质量协议已签订" or rows[0][3] != "同意委托生产。":
            raise d.DriverError(f"the restored application did not go over its row: {rows}")
        if self.recovery_files():
            raise d.DriverError(f"a recovery file after saving: {self.recovery_files()}")

    def exit_after_save(self):
        self.exit_normally()
        left = os.listdir(self.recovery_folder())
        if left:
            raise d.DriverError(f"after a normal exit the recovery folder holds {left}")

    # ---- two windows killed -------------------------------------------------------------

    def two_killed(self):
        programs = []
        for number, (enterprise, drug) in enumerate(TWO):
            # The second starts while the first runs: nothing is offered to it.
            self.start(log=f"program-two-{number}.log")
            self.type_new(enterprise, drug)
            self.wait_for_copy(drug)
            if [w for w in self.program.windows() if d.role(w) in ("dialog", "alert")]:
                raise d.DriverError("a box came up beside a running window")
            programs.append(self.program)
            time.sleep(1.1)  # the copies' times differ
        for program in programs:
            self.kill_program(program)
        if len(self.recovery_files()) != 2:
            raise d.DriverError(f"after the kills the recovery folder holds {os.listdir(self.recovery_folder())}")

    def offered_one_by_one(self):
        (first_enterprise, first_drug), (second_enterprise, second_drug) = TWO
        # The newest first, by name; restored, the questions stop.
        self.start()
        said = self.question(LEFT_BY_CRASH, "恢复",
                             must_say=(f"企业：[{second_enterprise}]", f"药品：[{second_drug}]", "尚未保存过的新申报资料",
                                       "另有1份未保存的申报资料"))
        if first_drug in said:
            raise d.DriverError(f"the question names both applications: {said!r}")
        self.no_more_boxes()
        self.index_controls()
        self.check_window({"拟委托生产药品名称": second_drug, "封面委托方企业名称": second_enterprise},
                          "the window after restoring")
        # Closed normally: its own copy is never asked of again; the other one is.
        self.exit_normally_keeping_others(1)
        self.start()
        self.question(LEFT_BY_CRASH, "放弃", must_say=(f"企业：[{first_enterprise}]", f"药品：[{first_drug}]"),
                      must_not_say=(NOT_TRUE_ANY_MORE, second_drug, "另有"))
        self.no_more_boxes()
        self.exit_normally()
        self.start()
        self.no_more_boxes(2.5)
        self.exit_normally()

    def exit_normally_keeping_others(self, others):
        d.click(self.button("退出"))
        self.answer("是否退出该系统？", "是", "询问")
        if self.program.wait_exit(15) != 0:
            raise d.DriverError("the program did not end normally")
        self.program.stop()
        if len(self.recovery_files()) != others:
            raise d.DriverError(f"after the exit the recovery folder holds {os.listdir(self.recovery_folder())}")

    # ---- the database replaced ------------------------------------------------------------

    def replaced_database(self):
        enterprise, drug = "苏州雷允上药业", "六神丸"
        self.start()
        self.type_new(enterprise, drug)
        self.save(enterprise)
        key = max(r[0] for r in self.rows())
        self.fill("拟委托生产药品名称", ("type", "（改）"))
        self.wait_for_copy(drug + "（改）")
        self.kill_program()

        # Another enterprise's database, whose row under the same key is another
        # application at the same version.
        other = os.path.join(self.work, "other")
        os.makedirs(other)
        subprocess.run([os.path.join(self.program_dir, "ondrevel-cli"), "init-db"], cwd=other, check=True,
                       stdout=subprocess.DEVNULL, timeout=60)
        other_db = os.path.join(other, "dbs", "EntDBS.db")
        db = sqlite3.connect(other_db)
        for n in range(1, key + 1):
            db.execute("INSERT INTO Register (EnterpriseName, EntrustEntName, DrugName) VALUES (?, ?, ?)",
                       ("别家药厂", "别家药厂", f"别家的药{n}"))
        db.commit()
        db.close()  # the last connection folds the write-ahead log into the file
        for suffix in ("", "-wal", "-shm"):
            if os.path.exists(self.db_path + suffix):
                os.remove(self.db_path + suffix)
        shutil.copy(other_db, self.db_path)
        before = self.rows()

        self.start()
        self.question(LEFT_BY_CRASH, "恢复", must_say=(f"唯一编号：[{key}]", f"药品：[{drug}（改）]"))
        self.index_controls()
        d.click(self.button("保存"))
        self.answer(f"是否保存[{enterprise}]企业的委托生产申请资料?", "是", "询问")
        self.question(CHANGED, "另存为新申报资料", must_say=("]被修改。",), title="警告")
        said = self.answer("新申报资料的唯一编号", "确定", "信息")
        match = re.search(r"新申报资料的唯一编号 = \[(\d+)\]", said)
        if not match:
            raise d.DriverError(f"the message does not name the new key: {said!r}")
        new_key = int(match.group(1))
        rows = self.rows()
        if rows[:len(before)] != before:
            raise d.DriverError(f"the other database's rows changed: {before} -> {rows}")
        if [r for r in rows if r[0] == new_key] != [(new_key, drug + "（改）", "", "")]:
            raise d.DriverError(f"the restored application is not under key {new_key}: {rows}")
        self.exit_normally()

    # ---- a server stopped under the window --------------------------------------------------

    def pg_bin(self):
        found = sorted(glob.glob("/usr/lib/postgresql/*/bin/pg_ctl"), key=lambda p: int(p.split("/")[4]))
        return os.path.dirname(found[-1]) if found else None

    def as_server_owner(self, command):
        if os.geteuid() == 0:
            subprocess.run(["su", "postgres", "-s", "/bin/bash", "-c", command], check=True, timeout=120)
        else:
            subprocess.run(["/bin/bash", "-c", command], check=True, timeout=120)

    def stop_server(self):
        self.as_server_owner(f"'{self.pg_bin()}/pg_ctl' -D '{self.server}/data' -m fast -w stop")

    def start_server(self):
        self.as_server_owner(
            f"'{self.pg_bin()}/pg_ctl' -D '{self.server}/data' -l '{self.server}/server.log' -w -t 60 "
            f"-o \"-p {self.pg['ONDREVEL_TEST_PGPORT']} -k '{self.server}' -c listen_addresses=127.0.0.1 "
            f"-c fsync=off\" start")

    def psql(self, statement):
        env = dict(os.environ, PGPASSWORD=self.pg["ONDREVEL_TEST_PGPASSWORD"])
        command = [os.path.join(self.pg_bin(), "psql"), "-h", "127.0.0.1", "-p", self.pg["ONDREVEL_TEST_PGPORT"],
                   "-U", self.pg["ONDREVEL_TEST_PGUSER"], "-d", "postgres", "-At", "-c", statement]
        return subprocess.run(command, env=env, capture_output=True, text=True, check=True, timeout=30).stdout.strip()

    def server_stopped_under_the_window(self):
        if not self.pg_bin():
            print("    (no PostgreSQL server programs here: the server part is left out)", flush=True)
            return
        self.server = f"/tmp/ondrevel-e2e-pg-{os.getpid()}"
        subprocess.run([os.path.join(SOURCE, "scripts", "pg-test-server.sh"), "start", self.server], check=True,
                       timeout=180)
        self.pg = {}
        with open(os.path.join(self.server, "env")) as f:
            for line in f:
                name, _, value = line.strip().removeprefix("export ").partition("=")
                self.pg[name] = value
        # The program installed for the server: its own folder with config.ini and server.ini.
        program = os.path.join(self.work, "program-pg")
        shutil.copytree(self.program_dir, program)
        with open(os.path.join(program, "config.ini"), "w", newline="") as f:
            f.write("[environment]\r\nconnect=server\r\n")
        with open(os.path.join(program, "server.ini"), "w", newline="") as f:
            f.write(f"[server]\r\ndriver=postgresql\r\nhost=127.0.0.1\r\nport={self.pg['ONDREVEL_TEST_PGPORT']}\r\n"
                    f"user={self.pg['ONDREVEL_TEST_PGUSER']}\r\ndatabase=postgres\r\ntimeout=5\r\n")
        env = dict(self.env, ONDREVEL_DB_PASSWORD=self.pg["ONDREVEL_TEST_PGPASSWORD"])
        subprocess.run([os.path.join(program, "ondrevel-cli"), "init-db", "--server"], cwd=self.work, env=env,
                       check=True, stdout=subprocess.DEVNULL, timeout=60)

        enterprise, drug = "天津中新药业", "速效救心丸"
        self.start(log="program-pg.log", program_dir=program, cwd=self.work, env=env)
        self.type_new(enterprise, drug)
        self.save(enterprise)
        key = self.psql("select max(SerialNo) from Register")
        self.fill("拟委托生产药品名称", ("type", "（服务器停后）"))
        self.wait_for_copy(drug + "（服务器停后）")

        self.stop_server()
        d.click(self.button("退出"))
        self.question(EXIT_UNSAVED, "是", must_say=("是否退出该系统？", "下次启动时可以恢复"))
        if self.program.wait_exit(30) != 0:
            raise d.DriverError("the program did not end after Yes")
        self.program.stop()
        kept = self.kept()
        if not kept or kept.get("reason") != "exit-without-database" or kept.get("serialNo") != key:
            raise d.DriverError(f"the exit did not keep the work for the next start: {self.copies()}")

        self.start_server()
        self.start(log="program-pg-again.log", program_dir=program, cwd=self.work, env=env)
        self.question(LEFT_BY_EXIT, "恢复", must_say=(f"企业：[{enterprise}]", f"药品：[{drug}（服务器停后）]",
                                                     f"唯一编号：[{key}]"))
        self.index_controls()
        self.check_window({"拟委托生产药品名称": drug + "（服务器停后）"}, "the window after restoring")
        self.save(enterprise)
        stored = self.psql(f"select DrugName from Register where SerialNo = {key}")
        if stored != drug + "（服务器停后）" or self.psql("select count(*) from Register") != "1":
            raise d.DriverError(f"the restored work did not go over its row: {stored!r}")
        self.exit_normally()

    def cleanup(self):
        super().cleanup()
        if self.server:
            subprocess.run([os.path.join(SOURCE, "scripts", "pg-test-server.sh"), "stop", self.server], timeout=120)

    def run(self):
        for name, function in [
            ("start-up", self.start_up),
            ("save an application", self.save_first),
            ("type without saving", self.type_unsaved),
            ("kill -9", self.kill),
            ("restart and restore", self.restart_and_restore),
            ("save the restored application", self.save_restored),
            ("exit normally", self.exit_after_save),
            ("two windows killed at once", self.two_killed),
            ("their copies offered one by one, by name", self.offered_one_by_one),
            ("the database replaced under a recovered key", self.replaced_database),
            ("the server stopped under the window", self.server_stopped_under_the_window),
        ]:
            self.run_step(name, function)


def main():
    road.stop_on_signals()
    desk.WINDOW_MANAGER = desk.window_manager_runs()
    parser = road.script_options(__doc__)
    return road.drive(Recovery(parser.parse_args()), "recovery")


if __name__ == "__main__":
    sys.exit(main())
