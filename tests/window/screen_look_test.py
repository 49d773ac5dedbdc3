#!/usr/bin/env python3
"""Every screen of the main window in the real window, with data in it (the
Demo Shop installed, a connection, a task with a finished run, their log
entries), reached as a user reaches it (the rail, then a click on an entry
or a link), in the first theme at the window's size and in a second theme
at its minimum size: at both, nothing reaches past the window's edge or
under the rail, and each screen is recorded. Run under a display (the CTest
entry uses xvfb-run -a dbus-run-session); screenshots go to the build
folder's window-screenshots, named look-<theme>-<size>-<screen>.
"""

import time
import unittest

from selenium.webdriver.common.by import By

from quorvel_app import capture_screen
from user import UserActions

MINIMUM = (470, 350)
LONG_TITLE = "Shop with a rather long name that the list has to cut"
SETTINGS_PANES = ("General", "Editor", "Clear Data", "About", "Extensions", "Open Source")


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


if __name__ == "__main__":
    unittest.main(verbosity=2)
