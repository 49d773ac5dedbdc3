#!/usr/bin/env python3
"""Every screen of the main window in the real window, with data in it (the
Demo Shop installed, a connection, a task with a finished run, their log
entries), reached as a user reaches it (the rail, then a click on an entry
or a link), in the first theme at the window's size and in a second theme
at its minimum size: at both, nothing reaches past the window's edge or
under the rail, and each screen is recorded. Then the SQL editor window at
its minimum size with a result, in both themes, and the Run all pane run,
stopped and run again. Run under a display (the CTest entry uses xvfb-run
-a dbus-run-session); screenshots go to the build folder's
window-screenshots, named look-<theme>-<size>-<screen>.
"""

import subprocess
import time
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from quorvel_app import capture_screen, x_window
from user import UserActions

MINIMUM = (470, 350)
LONG_TITLE = "Shop with a rather long name that the list has to cut"
SETTINGS_PANES = ("General", "Editor", "Clear Data", "About", "Extensions", "Open Source")
# Some seconds of counting: a task still running when Stop is pressed.
SLOW = ("with recursive c(i) as (select 1 union all select i + 1 from c where i < 40000000) "
        "select count(*) as n from c")
# The parts of the editor a user needs at any size: its two actions, the
# status line and the first row's first cells (a row is as wide as its
# columns and scrolls), each wholly inside the window.
EDITOR_PARTS = """
  const inside = (e) => {
    const r = e.getBoundingClientRect();
    return r.width > 0 && r.left >= -1 && r.top >= -1 && r.right <= innerWidth + 1 && r.bottom <= innerHeight + 1;
  };
  return ['.editor-view-action-run', '.editor-view-action-task', '.editor-view-status',
          '.ui-table-data-row .ui-table-data-cell:nth-child(2)']
    .filter((selector) => { const e = document.querySelector(selector); return !e || !inside(e); });"""


class LookTest(UserActions, unittest.TestCase):
    def setUp(self):
        self.begin("look")

    def tearDown(self):
        self.end()

    def screens(self):
        """Each screen as (name, how a user gets there)."""
        def entry(rail, text):
            def go():
                self.rail(rail)
                self.click_text(text)
            return go

        def log_entry():
            # An entry's kind is written to break after its underscores, so
            # it is found by the entry's whole text.
            self.rail("Logs")
            self.app.wait_for(lambda: [e for e in self.driver.find_elements(By.CSS_SELECTOR, ".main-split-list button")
                                       if "task_run_success" in e.text.replace("\n", "")])[0].click()

        def new_connection():
            self.rail("Connections")
            self.press("Add new")
            self.step("Extension")

        return [
            ("home", lambda: self.rail("Home")),
            ("extensions", entry("Extensions", "Demo Shop")),
            ("connections", entry("Connections", LONG_TITLE)),
            ("new-connection", new_connection),
            ("tasks", entry("Tasks", "Orders")),
            ("logs", log_entry),
            *[("settings-" + pane.lower().replace(" ", "-"), entry("Settings", pane)) for pane in SETTINGS_PANES],
        ]

    def sweep(self, label):
        spilled = {}
        for name, go in self.screens():
            go()
            time.sleep(0.4)
            out = self.nothing_spills()
            if out:
                spilled[name] = out
            capture_screen(f"look-{label}-{name}")
        return spilled

    def test_every_screen_fits_the_window_in_two_themes_and_two_sizes(self):
        self.start()
        # What a user has after the main job; the page reads it at its next start.
        self.shop_with_a_task(LONG_TITLE)
        self.start_again()
        self.assertEqual(self.sweep("mossy-default"), {})
        self.theme("smokey")
        self.window_size(*MINIMUM)
        self.assertEqual(self.sweep("smokey-minimum"), {})

    def test_the_settings_panes_shown_first_have_the_label_look(self):
        # The first screen after the start: nothing else has been shown
        # that could have brought the labels' look along.
        self.start()
        self.rail("Settings")
        for pane, labels in (("General", ["Theme", "Zoom"]), ("Editor", ["Font size"])):
            self.click_text(pane)
            self.wait_text(labels[-1])
            time.sleep(0.4)
            looks = self.driver.execute_script("""
              return [...document.querySelectorAll('.main-split-pane .form-label')].map((e) =>
                [e.textContent.trim(), getComputedStyle(e).fontSize]);""")
            self.assertEqual(looks, [[label, "12px"] for label in labels])
            capture_screen(f"look-mossy-default-first-settings-{pane.lower()}")

    def test_the_editor_window_with_a_result_at_its_minimum_size_in_two_themes(self):
        self.start()
        self.shop_with_a_task(LONG_TITLE)
        self.start_again()
        main = self.driver.current_window_handle
        self.press("SQL Editor")
        self.driver.switch_to.window(self.app.wait_for(lambda: [h for h in self.driver.window_handles if h != main])[0])
        self.app.wait_for(lambda: self.driver.find_elements(By.CSS_SELECTOR, ".editor-view.is-loaded .cm-content"))
        time.sleep(0.5)
        self.click_text(LONG_TITLE)
        self.app.wait_for(lambda: [h for h in self.driver.find_elements(By.CSS_SELECTOR, ".editor-view-heading")
                                   if h.text.lower().startswith("functions (2)")])
        code = self.driver.find_element(By.CSS_SELECTOR, ".cm-content")
        code.click()
        code.send_keys("select order_id, customer_key, status, amount from shop_demo_orders()")
        code.send_keys(Keys.CONTROL, Keys.ENTER)
        self.app.wait_for(lambda: "Found 250 rows" in self.driver.find_element(By.CSS_SELECTOR, ".editor-view-status").text,
                          timeout=30)
        subprocess.run(["xdotool", "windowsize", "--sync", x_window("Editor"), *map(str, MINIMUM)], check=True, timeout=10)
        time.sleep(0.5)
        for theme in ("mossy", "smokey"):
            if theme != "mossy":
                self.theme(theme)
            self.assertEqual(self.driver.execute_script("return [innerWidth, document.documentElement.scrollWidth]"),
                             [MINIMUM[0], MINIMUM[0]])
            self.assertEqual(self.driver.execute_script(EDITOR_PARTS), [])
            self.assertIn("ord-0000001", self.driver.execute_script(
                "return document.querySelector('.editor-view-result').innerText"))
            capture_screen(f"look-{theme}-minimum-editor-result")

    def test_run_all_stopped_then_run_again_runs_one_task_at_a_time(self):
        self.start()
        slow = [self.app.ok("add_record", {"record": {"record_type": "task", "title": title, "sql_query": sql,
                                                      "connections": [], "target_table": title.split()[1]}})
                for title, sql in (("A first", "select 1 as one"), ("B slow", SLOW), ("C third", "select 3 as three"))][1]
        self.start_again()
        self.theme("smokey")
        self.window_size(*MINIMUM)
        self.rail("Tasks")
        self.press("Run all")
        self.wait_text("Unselect all")
        def run():
            return self.driver.find_element(By.CSS_SELECTOR, ".run-tasks-pane-run button")
        run().click()
        self.app.wait_for(lambda: self.app.ok("get_task_runs", {"task_id": slow, "limit": 3}), timeout=20)
        time.sleep(0.3)
        run().click()
        self.app.wait_for(lambda: run().text == "Run")
        capture_screen("look-smokey-minimum-run-all-stopped")
        # Run again while the slow run goes on in the back end.
        time.sleep(0.4)
        run().click()
        self.app.wait_for(lambda: run().text == "Stop")
        capture_screen("look-smokey-minimum-run-all-again")
        self.app.wait_for(lambda: run().text == "Run", timeout=60)
        self.assertEqual(self.nothing_spills(), [])
        capture_screen("look-smokey-minimum-run-all-done")
        self.assertEqual(len(self.driver.find_elements(By.CSS_SELECTOR, ".run-tasks-pane-item.is-success")), 3)
        # Every run began after the one before it had ended.
        runs = sorted((r["created_at"], r["created_at"] + r["duration"]) for t in self.app.ok("get_tasks")
                      for r in self.app.ok("get_task_runs", {"task_id": t["task_id"], "limit": 5}))
        self.assertEqual(len(runs), 5)
        self.assertTrue(all(later[0] >= earlier[1] for earlier, later in zip(runs, runs[1:])), runs)


if __name__ == "__main__":
    unittest.main(verbosity=2)
