#!/usr/bin/env python3
"""A backup of the system database put back while the open window's task
run waits: the user runs a task from its pane, and while the run waits on
the tasks database's write lock (held by the test, so that the run can
write nothing before the backup is in) a backup (of 50 or of 2,000 tasks,
made beforehand through quorvel-call) is restored through SQLite's backup
API with the sqlite3 tool's .restore, renamed over system.sqlite, or copied
onto it in place with cp. Then the lock is let go: the run's end lands in
the restored file and shows in the Logs list, the Tasks list's Refresh
shows the backup's tasks, one of them opens, and a task added through the
new-task wizard (its SQL from the editor window) lands; the application
quits. The file then passes the integrity check, holds every row of the
backup, its journal included, and the new task, and its WAL is empty.
Screenshots of the Tasks list after each restore go to the build folder's
window-screenshots, named restore-<tasks>-<way>.
"""

import os
import shutil
import sqlite3
import subprocess
import tempfile
import time
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from quorvel_app import APP_ID, capture_screen, has_focus, x_window
from user import UserActions, fill_folder

SIZES = (50, 2000)
# Long enough for the run to be waiting on the held lock when the backup
# is put, well within the run's 5 s busy time-out. A sleep alone cannot tell
# when a run's query ends: a run that ended just before a restore has its
# end wiped by it, as it should.
PUT_AFTER_S = 0.5


def rename_over(backup, db):
    subprocess.run(["cp", backup, db + ".restoring"], check=True)
    subprocess.run(["mv", db + ".restoring", db], check=True)


def copy_in_place(backup, db):
    subprocess.run(["cp", backup, db], check=True)


def restore_through_backup_api(backup, db):
    """The README's command."""
    subprocess.run(["sqlite3", db, ".timeout 5000", f".restore {backup}"], check=True)


WAYS = (("api", restore_through_backup_api), ("renamed", rename_over), ("copied", copy_in_place))


def tasks(i):
    return [f'add_record {{"record": ["task", "Backup {n:04d}", "select {n} as id", [], "t{n}"]}}'
            for n in range(1, i + 1)]


def wal_bytes(db):
    wal = db + "-wal"
    return os.path.getsize(wal) if os.path.exists(wal) else 0


def rows(db):
    """Every row of every table, by table."""
    with sqlite3.connect(f"file:{db}?mode=ro", uri=True) as conn:
        names = [r[0] for r in conn.execute("select name from sqlite_master where type = 'table'")]
        return {name: set(conn.execute(f'select * from "{name}"')) for name in names}


class RestoreTest(UserActions, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        memory = "/dev/shm" if os.path.isdir("/dev/shm") else None
        cls.backups = tempfile.mkdtemp(prefix="quorvel-restore-", dir=memory)
        for size in SIZES:
            folder = os.path.join(cls.backups, str(size))
            fill_folder(folder, ['set_secret_key {"secret_key": "pw"}'] + tasks(size))
            db = os.path.join(folder, APP_ID, "system.sqlite")
            assert wal_bytes(db) == 0, f"the WAL of the backup of {size}"
            shutil.copy(db, os.path.join(cls.backups, f"{size}.sqlite"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.backups, ignore_errors=True)

    def new_task(self, title, sql, table):
        """The wizard from the list's Add new to its Save, the SQL set in the
        editor window and handed back by its Save."""
        main = self.driver.current_window_handle
        self.press("Add new")
        self.step("Source")
        self.retype(self.driver.find_element(By.CSS_SELECTOR, ".main-split-pane input[type=text]"), title)
        self.press("Open in editor")
        self.editor_window(main)
        code = self.driver.find_element(By.CSS_SELECTOR, ".cm-content")
        # The new window takes a first click only once it has the focus.
        self.app.wait_for(lambda: code.click() or True)
        code.send_keys(Keys.CONTROL, "a")
        code.send_keys(sql)
        self.press("Save")
        self.app.wait_for(lambda: x_window("Editor") is None)
        self.driver.switch_to.window(main)
        self.app.wait_for(lambda: sql in self.pane_text())
        # Back in the main window, whose first click waits for the focus too.
        main_x = self.app.wait_for(lambda: x_window("Quorvel"))
        self.app.wait_for(lambda: has_focus(main_x))
        self.press("Next")
        self.step("Storage")
        self.driver.find_element(By.CSS_SELECTOR, ".main-split-pane input[type=text]").send_keys(table)
        self.press("Save")
        self.wait_text("Run history")

    def restore_during_a_run(self, size, way, put):
        backup = os.path.join(self.backups, f"{size}.sqlite")
        fill_folder(self.home, ['set_secret_key {"secret_key": "pw"}', 'add_record {"record": '
                                '["task", "Count", "select 1 as id", [], "counted"]}'] + tasks(2))
        db = os.path.join(self.home, APP_ID, "system.sqlite")
        self.unlock()
        self.rail("Tasks")
        self.click_text("Count")
        self.wait_text("Run history")
        tasks_db = sqlite3.connect(os.path.join(self.home, APP_ID, "data", "tasks.sqlite"), isolation_level=None)
        try:
            tasks_db.execute("pragma journal_mode = wal")
            tasks_db.execute("begin immediate")
            self.press("Run")
            self.app.wait_for(lambda: not self.button("Run").is_enabled())
            time.sleep(PUT_AFTER_S)
            self.assertFalse(self.button("Run").is_enabled(), "the run is still going when the backup is put")
            # The run's start is in the file, not in flight: the backup goes
            # in while the run waits, not during a write of its own.
            self.app.wait_for(lambda: wal_bytes(db) == 0)
            put(backup, db)
            tasks_db.execute("commit")
        finally:
            tasks_db.close()
        # The pane stops following a run the backup does not hold; the run
        # itself goes on, and its end shows in the journal.
        self.app.wait_for(lambda: self.button("Run").is_enabled(), timeout=60)
        self.rail("Logs")
        self.app.wait_for(lambda: self.press_and_wait("Refresh") or "task_run_success" in self.list_text(),
                          timeout=60)
        self.rail("Tasks")

        # The grid's refresh: an icon with no name of its own.
        refresh = self.driver.find_element(By.CSS_SELECTOR, ".ui-tasks-grid-header button")
        refresh.click()
        self.app.wait_for(refresh.is_enabled)
        try:
            self.wait_text(f"{size} items")
        except AssertionError:
            capture_screen(f"restore-{size}-{way}-failed")
            raise AssertionError(f"no \"{size} items\"; the list column shows {self.list_text()[:400]!r}") from None
        self.assertNotIn("Count", self.list_text().split("\n"))
        capture_screen(f"restore-{size}-{way}")
        self.click_text("Backup 0002")
        self.app.wait_for(lambda: "select 2 as id" in self.pane_text())
        self.rail("Tasks")
        self.new_task("Added", "select 1 as id", "added")
        self.wait_text(f"{size + 1} items")
        self.app.quit()
        self.app = None

        self.assertEqual(wal_bytes(db), 0, "the WAL once every process has ended")
        with sqlite3.connect(f"file:{db}?mode=ro", uri=True) as conn:
            self.assertEqual(conn.execute("pragma integrity_check").fetchall(), [("ok",)])
            self.assertEqual(conn.execute("select count(*) from task where title = 'Added'").fetchone(), (1,))
        kept = rows(db)
        for table, stored in rows(backup).items():
            self.assertEqual(stored - kept.get(table, set()), set(), f"the backup's rows of {table}")

    def test_a_backup_put_over_the_file_during_a_run_is_kept_whole_and_read(self):
        for size in SIZES:
            for way, put in WAYS:
                with self.subTest(size=size, way=way):
                    self.begin("restore")
                    try:
                        self.restore_during_a_run(size, way, put)
                    finally:
                        self.end()


if __name__ == "__main__":
    unittest.main(verbosity=2)
