#!/usr/bin/env python3
"""The home, logs and settings screens in the real windows: the figures and
newest entries on the home screen after a task run, the journal paged, Clear
Data in both windows, the menu's update check, the editor's font size and
the zoom reaching an open editor.
Driven through what a user sees; records a screen only shows are made
through the bridge beforehand. Run under a display (the CTest entry uses
xvfb-run -a dbus-run-session); screenshots go to the build folder's
window-screenshots.
"""

import subprocess
import time
import unittest

from selenium.webdriver.common.by import By

from quorvel_app import activate_action, capture_screen, x_window
from user import UserActions



class SettingsTest(UserActions, unittest.TestCase):
    def setUp(self):
        self.begin("settings", "--latest-version", "0.3.0", "--visit-url", "https://example.com/get")

    def tearDown(self):
        self.end()

    def test_home_shows_the_figures_and_the_newest_entries_which_open_their_log(self):
        self.start()
        self.shop_with_a_task()
        self.rail("Logs")
        self.rail("Home")
        self.wait_text("Welcome")
        text = self.column_text("list")
        self.assertIn("task_run", text.replace("\n", " ") + " ")
        capture_screen("settings-home")
        for figure in ("Connections", "Tasks", "Task runs"):
            self.assertIn(figure, text)
        # The hints as written, not in capitals.
        lines = text.split("\n")
        self.assertIn("Total", lines)
        self.assertIn("Average", lines)
        self.assertNotIn("TOTAL", text)
        self.click_text("task_run_success")
        self.app.wait_for(lambda: self.driver.execute_script("return location.hash").startswith("#/logs/"))
        self.app.wait_for(lambda: "task_run" in self.pane_text())
        capture_screen("settings-log-entry")

    def test_the_logs_page_through_thirty_entries(self):
        self.start()
        for i in range(30):
            self.app.ok("add_record", {"record": {"record_type": "task", "title": f"Task {i}", "sql_query": "select 1",
                                                  "connections": [], "target_table": f"t{i}"}})
        self.rail("Logs")
        entries = lambda: [e for e in self.driver.find_elements(By.CSS_SELECTOR, ".main-split-list button")
                           if "task_insert" in e.text.replace("\n", "")]
        self.app.wait_for(lambda: len(entries()) == 25)
        capture_screen("settings-logs")
        self.press("Next page")
        # 30 tasks and the catalogue's refresh at the first start: 31 entries.
        self.app.wait_for(lambda: len(entries()) == 5)
        self.press("Previous page")
        self.app.wait_for(lambda: len(entries()) == 25)

    def test_clear_data_empties_the_logs_resets_the_theme_and_closes_the_editor(self):
        self.start()
        self.rail("Settings")
        self.click_text("General")
        swatches = self.driver.find_elements(By.CSS_SELECTOR, ".form-theme-swatch")
        swatches[3].click()
        self.app.wait_for(lambda: self.driver.execute_script("return document.body.dataset.theme || ''") != "")
        theme = self.driver.execute_script("return document.body.dataset.theme")
        capture_screen(f"settings-general-{theme}")
        main = self.driver.current_window_handle
        self.press("SQL Editor")
        editor = self.app.wait_for(lambda: [h for h in self.driver.window_handles if h != main])[0]
        self.driver.switch_to.window(editor)
        self.app.wait_for(lambda: self.driver.execute_script("return document.body.dataset.theme") == theme)
        self.driver.switch_to.window(main)

        self.click_text("Clear Data")
        for label in ("User interface settings", "Log entries"):
            self.click_text(label)
        capture_screen("settings-clear-data")
        self.press("Remove")
        self.app.wait_for(lambda: self.driver.execute_script("return document.body.dataset.theme || ''") == "")
        self.app.wait_for(lambda: x_window("Editor") is None)
        self.rail("Logs")
        self.wait_text("You do not have any logs yet.")

    def test_check_for_updates_and_the_editor_font_size(self):
        self.start()
        activate_action("update")
        self.app.wait_for(lambda: self.driver.execute_script("return location.hash").startswith("#/settings/about"))
        self.app.wait_for(lambda: "Version 0.3.0 is now available" in self.pane_text(), timeout=20)
        capture_screen("settings-about-update")
        self.press("website")
        self.app.wait_for(lambda: "https://example.com/get" in self.browser.opened())
        for pane in ("Extensions", "Open Source", "Editor"):
            self.click_text(pane)
            time.sleep(0.6)
            capture_screen("settings-" + pane.lower().replace(" ", "-"))

        # The font size reaches an open editor at once, its text kept.
        main = self.driver.current_window_handle
        self.press("SQL Editor")
        editor = self.app.wait_for(lambda: [h for h in self.driver.window_handles if h != main])[0]
        self.driver.switch_to.window(editor)
        code = self.app.wait_for(lambda: self.driver.find_element(By.CSS_SELECTOR, ".editor-view.is-loaded .cm-content"))
        code.click()
        code.send_keys("select 42")
        font = "return getComputedStyle(document.querySelector('.cm-content')).fontSize"
        self.assertEqual(self.driver.execute_script(font), "14px")
        self.driver.switch_to.window(main)
        self.press("Increase")
        self.press("Increase")
        self.driver.switch_to.window(editor)
        self.app.wait_for(lambda: self.driver.execute_script(font) == "16px")
        self.assertIn("select 42", self.driver.find_element(By.CSS_SELECTOR, ".cm-content").text)
        self.driver.switch_to.window(main)
        self.theme("lavender")
        capture_screen("settings-editor-lavender")

    def test_each_zoom_change_reaches_an_open_editor(self):
        self.start()
        main = self.driver.current_window_handle
        self.press("SQL Editor")
        editor = self.editor_window(main)
        # Moved aside, as a person drags it, to see both windows.
        subprocess.run(["xdotool", "windowmove", "--sync", x_window("Editor"), "560", "0"], check=True, timeout=10)
        self.driver.switch_to.window(main)
        self.rail("Settings")
        self.click_text("General")
        zoom = "return Number(document.body.style.zoom)"

        # Up three steps and down three, again and again, with a person's
        # pauses between the clicks; each change is looked for in the editor.
        expected, missed = 100, []
        pauses = (0.15, 0.3, 1.0, 0.2, 0.5, 0.15, 0.7, 0.25, 0.4, 0.15)
        for i, pause in enumerate(pauses * 2):
            up = i % 6 < 3
            self.press("Increase" if up else "Decrease")
            expected += 1 if up else -1
            time.sleep(pause)
            self.assertEqual(self.driver.execute_script(zoom), expected / 100)
            self.driver.switch_to.window(editor)
            try:
                self.app.wait_for(lambda: self.driver.execute_script(zoom) == expected / 100, timeout=2)
            except AssertionError:
                missed.append((expected, round(self.driver.execute_script(zoom) * 100)))
            self.driver.switch_to.window(main)
        self.assertEqual(missed, [])
        self.assertIn(f"{expected} %", self.pane_text())

        # The menu's step goes from what each window holds: both move alike.
        activate_action("zoom_in")
        self.app.wait_for(lambda: self.driver.execute_script(zoom) == (expected + 2) / 100)
        self.driver.switch_to.window(editor)
        self.app.wait_for(lambda: self.driver.execute_script(zoom) == (expected + 2) / 100)
        capture_screen("settings-zoom-editor")


if __name__ == "__main__":
    unittest.main(verbosity=2)
