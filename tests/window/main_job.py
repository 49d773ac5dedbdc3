#!/usr/bin/env python3
"""The main job, as a new user does it in the real windows, through what a
user sees: create the password; refresh the catalogue; install the Demo Shop;
make a connection with the demo token; open the SQL editor from the rail,
turn the connection on, type a query over a demo table with the
completion's help, run it and see its rows; save it as a task; run the task
from its pane and see the run end with its row count; find the rows in
data/tasks.sqlite; quit, start again, unlock, and find the connection and
the task again. A screenshot of every step lands in one folder
(QUORVEL_SCREENSHOTS, by default build/window-screenshots), printed at the
end. With QUORVEL_DEMO set (`make demo`) it prints the walk's steps and the
test runner's report only when a step failed.

A test of the window tests (CTest window-main-job) and the README's `make demo`.
Run under a display: xvfb-run -a dbus-run-session /usr/bin/python3 tests/window/main_job.py
"""

import io
import os
import sqlite3
import sys
import time
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import quorvel_app
from quorvel_app import BINARY, App, capture_screen, x_window
from user import BODY_MODE, TOKEN, UserActions

PASSWORD = "a long password"


class MainJob(UserActions, unittest.TestCase):
    def setUp(self):
        self.begin("main-job")
        self.shots = 0

    def tearDown(self):
        self.end()

    def shot(self, name, step):
        """The step's screenshot, and its line of the walk."""
        self.shots += 1
        path = capture_screen(f"main-job-{self.shots:02d}-{name}")
        print(f"{self.shots:2}. {step}: {os.path.basename(path)}", flush=True)

    def test_the_main_job(self):
        os.environ["QUORVEL_SERVICE_URL"] = self.service.url
        self.app = App(self.home, binary=BINARY)
        self.driver = self.app.driver
        driver = self.driver
        self.app.wait_for(lambda: driver.execute_script(BODY_MODE) == "start")
        time.sleep(0.3)
        self.shot("password", "The first start asks for a new password, typed twice")
        first, second = driver.find_elements(By.CSS_SELECTOR, "input.main-secret-field")
        first.send_keys(PASSWORD)
        second.send_keys(PASSWORD + Keys.ENTER)
        self.app.wait_for(lambda: driver.execute_script(BODY_MODE) == "main")
        time.sleep(0.5)
        self.shot("home", "Home, once the password is set")

        # The catalogue, fetched anew, and the Demo Shop installed from it.
        self.rail("Extensions")
        self.press_and_wait("Refresh")
        self.click_text("Demo Shop")
        self.wait_text("Download")
        self.shot("catalogue", "Extensions: the catalogue refreshed, the Demo Shop open")
        self.press("Download")
        self.wait_text("Version", timeout=30)
        self.shot("installed", "The Demo Shop downloaded and installed")

        # A connection with the demo token.
        self.rail("Connections")

        def token():
            box = self.textbox()
            box.click()
            box.send_keys(TOKEN)
        self.new_connection("My Demo Shop", token)
        self.shot("connection", "Connections: My Demo Shop, made with the demo token")

        # The SQL editor from the rail, with the connection turned on.
        main = driver.current_window_handle
        self.press("SQL Editor")
        editor = self.editor_window(main)
        self.shot("editor", "The SQL editor, opened from the rail")
        self.click_text("My Demo Shop")
        self.app.wait_for(lambda: any(h.text.lower().startswith("functions (") for h in
                                      driver.find_elements(By.CSS_SELECTOR, ".editor-view-heading")))
        code = driver.find_element(By.CSS_SELECTOR, ".cm-content")
        code.click()
        code.send_keys("select order_id, status, amount from shop_demo_or")
        # The completion offers the table; Tab takes it.
        self.app.wait_for(lambda: any("shop_demo_orders" in o.text for o in
                                      driver.find_elements(By.CSS_SELECTOR, ".cm-tooltip-autocomplete li")))
        self.shot("completion", "The connection turned on, the completion offering shop_demo_orders")
        code.send_keys(Keys.TAB)
        self.app.wait_for(lambda: "from shop_demo_orders" in code.text)
        code.send_keys(Keys.CONTROL, Keys.ENTER)
        self.app.wait_for(lambda: "Found 250 rows" in driver.find_element(By.CSS_SELECTOR, ".editor-view").text,
                          timeout=30)
        self.app.wait_for(lambda: "ord-0000001" in driver.execute_script(
            "return document.querySelector('.editor-view-result').innerText"))
        self.shot("query-result", "The query run: 250 rows")

        # Saved as a task, which the main window then shows.
        self.press("Save as task")
        name = self.app.wait_for(lambda: driver.find_element(By.CSS_SELECTOR, ".new-task-dialog-input"))
        time.sleep(0.3)
        name.send_keys("Shop orders")
        self.shot("task-name", "Save as task: its name")
        name.send_keys(Keys.ENTER)
        self.app.wait_for(lambda: x_window("Editor") is None)
        driver.switch_to.window(main)
        self.app.wait_for(lambda: driver.execute_script("return location.hash").startswith("#/tasks/"))
        self.wait_text("Shop orders")
        self.shot("task", "Tasks: Shop orders, saved from the editor")

        # Its run, followed in its pane to the end.
        self.press("Run")
        self.app.wait_for(lambda: "250 rows" in self.pane_text(), timeout=30)
        self.shot("task-run", "The task run to its end with 250 rows")
        tasks = os.path.join(self.home, "com.pellimore.quorvel", "data", "tasks.sqlite")
        with sqlite3.connect(f"file:{tasks}?mode=ro", uri=True) as db:
            self.assertEqual(db.execute("select count(*) from shop_orders").fetchone(), (250,))
            self.assertEqual(db.execute("select amount from shop_orders where order_id = 'ord-0000001'").fetchone(),
                             (80.19,))

        # Quit, start again, unlock: the connection and the task are there.
        self.app.quit()
        self.app = App(self.home, binary=BINARY)
        self.driver = driver = self.app.driver
        self.app.wait_for(lambda: driver.execute_script(BODY_MODE) == "login")
        time.sleep(0.3)
        self.shot("unlock", "Started again: the password asked for")
        driver.find_element(By.CSS_SELECTOR, "input.main-secret-field").send_keys(PASSWORD + Keys.ENTER)
        self.app.wait_for(lambda: driver.execute_script(BODY_MODE) == "main")
        time.sleep(0.3)
        self.rail("Connections")
        self.wait_text("My Demo Shop")
        self.rail("Tasks")
        self.click_text("Shop orders")
        self.app.wait_for(lambda: "250 rows" in self.pane_text())
        self.shot("after-restart", "Unlocked: the connection and the task are still there")
        print(f"The main job's screenshots: {os.path.abspath(quorvel_app.SHOTS)}", flush=True)


def demo():
    """The walk for `make demo`: its steps as they come, and the test
    runner's report only when a step failed."""
    report = io.StringIO()
    result = unittest.TextTestRunner(stream=report, verbosity=0).run(
        unittest.defaultTestLoader.loadTestsFromTestCase(MainJob))
    if not result.wasSuccessful():
        sys.stderr.write(report.getvalue())
        return 1
    return 0


if __name__ == "__main__":
    if os.environ.get("QUORVEL_DEMO"):
        sys.exit(demo())
    unittest.main(verbosity=2)
