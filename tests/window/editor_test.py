#!/usr/bin/env python3
"""The SQL editor window and the tasks screens in the real windows, against
the stand-in and the Demo Shop: the trees and completion the workspace
answers, NULL and long-text cells, a failed query keeping the last result, a
1,000,000-row result scrolled to its end, the SQL of a task pane edited in
the editor and handed back (and kept in the editor when its pane was left or
the main window closed), a task name typed at once after Save as task, a
task made in the main window run to its end, Run all stopped on its second
task, and the editor over the tasks database.
Driven through what a user sees; the extension and the connection that the
screens need are made through the bridge beforehand. Run under a display
(the CTest entry uses xvfb-run -a dbus-run-session); screenshots go to the
build folder's window-screenshots.
"""

import os
import sqlite3
import subprocess
import time
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from quorvel_app import capture_screen, x_window
from user import TOKEN, UserActions

MILLION = ("with recursive c(i) as (select 1 union all select i + 1 from c where i < 1000000) "
           "select i, 'row ' || i as label from c")
# Slow enough to be stopped while it runs: many seconds of counting.
SLOW = ("with recursive c(i) as (select 1 union all select i + 1 from c where i < 40000000) "
        "select count(*) as n from c")


class EditorTest(UserActions, unittest.TestCase):
    def setUp(self):
        self.begin("editor")
        self.start()
        self.app.ok("download_extension", {"extension_id": "pull"})
        self.shop = self.app.ok("add_record", {"record": {
            "record_type": "connection", "extension_id": "pull", "title": "Shop", "prefix": "shop_",
            "params": {"token": TOKEN}}})
        self.reread()
        self.main = self.driver.current_window_handle

    def reread(self):
        """The main window reads its lists anew, as at a start."""
        self.driver.refresh()
        self.app.wait_for(lambda: self.driver.execute_script("return document.body.className") == "main")
        time.sleep(0.3)

    def tearDown(self):
        capture_screen(f"editor-last-{self._testMethodName}")
        self.end()

    # The editor window.

    def open_editor(self, how):
        """Presses `how` in the main window; answers once the editor shows."""
        self.driver.switch_to.window(self.main)
        self.press(how)
        self.editor_window(self.main)

    def editor_text(self, selector=".editor-view"):
        return self.driver.execute_script(f"return document.querySelector('{selector}')?.innerText ?? ''")

    def heading(self, start):
        return [h for h in self.driver.find_elements(By.CSS_SELECTOR, ".editor-view-heading")
                if h.text.lower().startswith(start.lower())]

    def type_sql(self, sql):
        code = self.driver.find_element(By.CSS_SELECTOR, ".cm-content")
        code.click()
        code.send_keys(Keys.CONTROL, "a")
        code.send_keys(Keys.BACKSPACE)
        code.send_keys(sql)
        # Typed brackets and quotes are closed by the input: what is typed
        # after them lands inside, so the text is set by the user's own
        # select-all and a paste-like insert where the closing gets in the way.
        return code

    def set_sql(self, sql):
        """The SQL input's whole text, as a paste would set it."""
        code = self.driver.find_element(By.CSS_SELECTOR, ".cm-content")
        code.click()
        code.send_keys(Keys.CONTROL, "a")
        self.driver.execute_script("document.execCommand('insertText', false, arguments[0])", sql)
        return code

    def save_sql(self, sql):
        """Sets the SQL and presses Save: the editor hands it back to the
        field that opened it and closes; back to the main window."""
        self.set_sql(sql)
        self.press("Save")
        self.app.wait_for(lambda: x_window("Editor") is None)
        self.driver.switch_to.window(self.main)

    def run_sql(self, sql, found):
        """Sets the SQL and presses Run (Ctrl+Enter is the other way, tried
        on the first query)."""
        self.set_sql(sql)
        self.driver.find_element(By.CSS_SELECTOR, ".editor-view-action-run").click()
        self.app.wait_for(lambda: found in self.editor_text(".editor-view-status"), timeout=60)
        # The table draws its rows a moment after the status line.
        self.app.wait_for(lambda: self.editor_text(".editor-view-result").strip())

    def close_editor(self):
        window = self.app.wait_for(lambda: x_window("Editor"))
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=10)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+w"], check=True, timeout=10)
        self.app.wait_for(lambda: x_window("Editor") is None)
        self.driver.switch_to.window(self.main)

    def test_the_editor_queries_its_connections(self):
        self.open_editor("SQL Editor")
        self.assertFalse(self.heading("Functions ("))
        self.click_text("Shop")
        self.app.wait_for(lambda: self.heading("Functions (2)"))
        self.assertIn("shop_demo_orders", self.editor_text(".editor-view-tree"))

        code = self.type_sql("select * from shop_demo_cu")
        self.app.wait_for(lambda: [o for o in self.driver.find_elements(By.CSS_SELECTOR, ".cm-tooltip-autocomplete li")
                                   if "shop_demo_customers" in o.text])
        options = self.driver.find_elements(By.CSS_SELECTOR, ".cm-tooltip-autocomplete li")
        self.assertLessEqual(len(options), 3)
        time.sleep(0.3)  # as a person reads the list before taking an option
        code.send_keys(Keys.TAB)
        self.app.wait_for(lambda: "shop_demo_customers()" in code.text)
        code.send_keys(Keys.CONTROL, Keys.ENTER)
        self.app.wait_for(lambda: "Found 40 rows" in self.editor_text(".editor-view-status"), timeout=30)

        self.run_sql("select null as empty, printf('%.1001c', 'x') as long_text, "
                     "printf('%.1000c', 'y') as whole, order_id from shop_demo_orders() limit 3", "Found 3 rows")
        table = self.editor_text(".editor-view-result")
        self.assertIn("NULL", table)
        self.assertIn("x" * 20 + " ... (1 KB)", table)
        self.assertNotIn("x" * 21, table)
        whole = self.driver.execute_script("return document.querySelector('.editor-view-result').textContent")
        self.assertIn("y" * 1000, whole)
        capture_screen("editor-result")

        # A failed query says SQLite's own words and keeps the last result.
        self.run_sql("select nope from nowhere_at_all", "Found 3 rows")
        self.app.wait_for(lambda: "no such table: nowhere_at_all" in self.editor_text(".editor-view-error"))
        self.assertIn("NULL", self.editor_text(".editor-view-result"))
        capture_screen("editor-query-error")

        # A million rows: every one of them reachable.
        self.run_sql(MILLION, "Found 1000000 rows")
        self.driver.execute_script("""
          const all = [...document.querySelectorAll('.editor-view-result *')];
          const scroller = all.find((e) => e.scrollHeight > e.clientHeight + 1000);
          scroller.scrollTop = scroller.scrollHeight;""")
        self.app.wait_for(lambda: "row 1000000" in self.editor_text(".editor-view-result"))
        capture_screen("editor-million-rows-end")
        self.close_editor()

    def test_a_task_name_typed_at_once_after_save_as_task_goes_to_its_dialog(self):
        # Typed from the click on, without a pause and after a short one, as
        # a person who knows what comes: every key is the name's, none the SQL's.
        sql = "select order_id, amount from shop_demo_orders"
        for attempt, pause in enumerate((0, 0.1, 0, 0.1, 0, 0.1)):
            self.open_editor("SQL Editor")
            self.set_sql(sql)
            time.sleep(0.3)
            keys = ActionChains(self.driver).click(self.button("Save as task"))
            if pause:
                keys.pause(pause)
            keys.send_keys("Orders report").perform()
            field = self.app.wait_for(lambda: self.driver.find_element(By.CSS_SELECTOR, ".new-task-dialog input"))
            time.sleep(0.3)
            if attempt == 0:
                capture_screen("editor-task-name-typed")
            self.assertEqual([pause, self.driver.find_element(By.CSS_SELECTOR, ".cm-content").text], [pause, sql])
            self.assertEqual([pause, field.get_attribute("value")], [pause, "Orders report"])
            ActionChains(self.driver).send_keys(Keys.ENTER).perform()
            self.app.wait_for(lambda: x_window("Editor") is None)
            self.driver.switch_to.window(self.main)
            stored = [self.app.ok("get_task", {"task_id": t["task_id"]}) for t in self.app.ok("get_tasks")]
            self.assertEqual([(t["title"], t["sql_query"]) for t in stored], [("Orders report", sql)] * (attempt + 1))

    # The tasks screens.

    def test_a_task_made_in_the_main_window_with_its_sql_from_the_editor(self):
        self.rail("Tasks")
        self.press("Add new")
        self.step("Source")
        name = self.driver.find_element(By.CSS_SELECTOR, ".main-split-pane input[type=text]")
        self.assertEqual(name.get_attribute("value"), "New task")
        self.retype(name, "Shop customers")
        self.open_editor("Open in editor")
        self.click_text("Shop")
        self.app.wait_for(lambda: self.heading("Functions (2)"))
        self.save_sql("select customer_key, name, country from shop_demo_customers()")
        self.app.wait_for(lambda: "select customer_key" in self.pane_text())
        self.press("Next")
        self.step("Storage")
        target = self.driver.find_element(By.CSS_SELECTOR, ".main-split-pane input[type=text]")
        target.send_keys("shop_customers")
        self.press("Save")
        self.app.wait_for(lambda: self.driver.execute_script("return location.hash").startswith("#/tasks/")
                          and "add" not in self.driver.execute_script("return location.hash"))
        self.wait_text("Run history")
        self.press("Run")
        self.app.wait_for(lambda: "40 rows" in self.pane_text(), timeout=30)
        self.press("Run")
        self.app.wait_for(lambda: self.pane_text().count("40 rows") == 2, timeout=30)
        capture_screen("editor-task-history")
        tasks = os.path.join(self.home, "com.pellimore.quorvel", "data", "tasks.sqlite")
        with sqlite3.connect(f"file:{tasks}?mode=ro", uri=True) as db:
            self.assertEqual(db.execute("select count(*) from shop_customers").fetchone(), (40,))
        runs = self.app.ok("get_task_runs", {"task_id": self.app.ok("get_tasks")[0]["task_id"], "limit": 3})
        self.assertEqual([r["status"] for r in runs], ["stopped", "stopped"])

        # The task's own pane: Edit, then its SQL changed in the editor and
        # handed back on Save, then saved with the task.
        self.press("Edit")
        self.open_editor("Open in editor")
        self.assertIn("select customer_key", self.driver.find_element(By.CSS_SELECTOR, ".cm-content").text)
        self.save_sql("select customer_key, name from shop_demo_customers() where country = 'DE'")
        # The field shows the SQL's start (cut at 50 characters).
        self.app.wait_for(lambda: "name from shop_demo_customers" in self.pane_text())
        self.press("Save")
        task_id = self.app.ok("get_tasks")[0]["task_id"]
        self.app.wait_for(lambda: self.app.ok("get_task", {"task_id": task_id})["sql_query"]
                          == "select customer_key, name from shop_demo_customers() where country = 'DE'")

        # The tasks database in the editor: its tables are the tasks' tables.
        self.rail("Tasks")
        self.open_editor("Open database")
        self.app.wait_for(lambda: self.heading("Tables ("))
        self.assertFalse(self.heading("Connections ("))
        self.assertIn("shop_customers", self.editor_text(".editor-view-tree"))
        self.run_sql("select count(*) as customers from shop_customers", "Found 1 rows")
        self.assertIn("40", self.editor_text(".editor-view-result"))
        capture_screen("editor-tasks-database")
        self.close_editor()

    # The hand-back of an "edit" editor's SQL when nothing takes it.

    def edit_task_sql(self):
        """A task over the connection, opened in its pane for editing."""
        self.app.ok("add_record", {"record": {
            "record_type": "task", "title": "Orders", "sql_query": "select order_id from shop_demo_orders",
            "connections": [self.shop], "target_table": "orders"}})
        self.reread()
        self.rail("Tasks")
        self.click_text("Orders")
        self.wait_text("Run history")
        self.press("Edit")
        time.sleep(0.3)

    def save_kept(self, sql, shot):
        """Sets the SQL, presses Save: the editor says that no task takes it
        and stays open with its SQL."""
        self.set_sql(sql)
        time.sleep(0.3)
        self.press("Save")
        self.app.wait_for(lambda: "no longer open" in self.editor_text(".editor-view-error"), timeout=10)
        self.assertIn("SQL cannot be saved to it", self.editor_text(".editor-view-error"))
        capture_screen(shot)
        self.assertIsNotNone(x_window("Editor"))
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, ".cm-content").text, sql)

    def click_close_button(self, title):
        """Clicks the red close button at the top left of the window, found
        on the display by its colour."""
        window = self.app.wait_for(lambda: x_window(title))
        shape = dict(line.split("=") for line in subprocess.run(
            ["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True,
            check=True).stdout.split())
        import gi
        gi.require_version("Gdk", "3.0")
        from gi.repository import Gdk
        left, top = int(shape["X"]), int(shape["Y"])
        area = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), left, top, 120, 120)
        pixels, stride, channels = area.get_pixels(), area.get_rowstride(), area.get_n_channels()
        red = [(x, y) for y in range(area.get_height()) for x in range(area.get_width())
               if tuple(pixels[y * stride + x * channels:y * stride + x * channels + 3]) == (0xff, 0x5f, 0x57)]
        self.assertTrue(red, "no close button on the display")
        x = left + sum(p[0] for p in red) // len(red)
        y = top + sum(p[1] for p in red) // len(red)
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)], check=True, timeout=10)
        time.sleep(0.2)
        subprocess.run(["xdotool", "click", "1"], check=True, timeout=10)

    def test_the_edit_editor_keeps_its_sql_when_its_task_pane_was_left_at_once(self):
        self.edit_task_sql()
        # Open in editor, then at once elsewhere, before the editor has
        # started: as a person who changed their mind.
        self.press("Open in editor")
        time.sleep(0.3)
        self.rail("Home")
        self.editor_window(self.main)
        self.save_kept("select order_id, amount from shop_demo_orders", "editor-save-pane-left")
        # The editor is still open in the back end: its SQL still runs.
        self.driver.find_element(By.CSS_SELECTOR, ".editor-view-action-run").click()
        self.app.wait_for(lambda: "Found 250 rows" in self.editor_text(".editor-view-status"), timeout=30)
        self.close_editor()
        task = self.app.ok("get_tasks")[0]["task_id"]
        self.assertEqual(self.app.ok("get_task", {"task_id": task})["sql_query"], "select order_id from shop_demo_orders")

    def test_the_edit_editor_keeps_its_sql_when_the_main_window_was_closed(self):
        self.edit_task_sql()
        self.open_editor("Open in editor")
        editor = self.driver.current_window_handle
        # The editor is moved aside, as a person drags it, to uncover the
        # main window's buttons (there is no window manager to place it).
        subprocess.run(["xdotool", "windowmove", "--sync", x_window("Editor"), "600", "0"], check=True, timeout=10)
        time.sleep(0.5)
        self.click_close_button("Quorvel")
        self.app.wait_for(lambda: x_window("Quorvel") is None)
        self.driver.switch_to.window(editor)
        time.sleep(0.5)
        self.save_kept("select amount from shop_demo_orders", "editor-save-main-closed")

    def test_run_all_stopped_on_its_second_task(self):
        ids = [self.app.ok("add_record", {"record": {
            "record_type": "task", "title": title, "sql_query": sql, "connections": [], "target_table": table}})
            for title, sql, table in (("A first", "select 1 as one", "first"), ("B slow", SLOW, "slow"),
                                      ("C third", "select 3 as three", "third"))]
        self.reread()
        self.rail("Tasks")
        self.wait_text("A first")
        self.press("Run all")
        self.wait_text("Unselect all")
        self.press("Run")
        self.app.wait_for(lambda: self.app.ok("get_task_runs", {"task_id": ids[1], "limit": 3}), timeout=20)
        self.driver.find_element(By.CSS_SELECTOR, ".run-tasks-pane-run button").click()
        self.app.wait_for(lambda: self.driver.find_element(By.CSS_SELECTOR, ".run-tasks-pane-run button").text == "Run")
        capture_screen("editor-run-all-stopped")
        time.sleep(6)
        self.assertEqual(len(self.app.ok("get_task_runs", {"task_id": ids[0], "limit": 3})), 1)
        self.assertEqual(self.app.ok("get_task_runs", {"task_id": ids[2], "limit": 3}), [])
        self.assertIn("Run", [b.text for b in self.driver.find_elements(By.CSS_SELECTOR, ".run-tasks-pane-run button")])


if __name__ == "__main__":
    unittest.main(verbosity=2)
