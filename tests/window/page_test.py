#!/usr/bin/env python3
"""The application's own page in its real windows: the first start, the
unlock after a restart, the theme event in both windows, a catalogue that
cannot be fetched, and a start that fails. Run under a display (the CTest
entry uses xvfb-run -a dbus-run-session); screenshots go to the build
folder's window-screenshots.
"""

import os
import shutil
import tempfile
import time
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from quorvel_app import BINARY, App, StandIn, capture_screen, free_port

BODY_MODE = "return document.body.className"
# The drag bar's bottom and the top of the view's box, in the page.
BELOW_BAR = """
const bar = document.querySelector('.app-bar').getBoundingClientRect();
const view = document.querySelector(arguments[0]).getBoundingClientRect();
return [bar.bottom, view.top, view.bottom, window.innerHeight];
"""


class PageTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="quorvel-page-")
        self.app = None
        self.service = StandIn(self.home)
        os.environ["QUORVEL_SERVICE_URL"] = self.service.url

    def tearDown(self):
        if self.app:
            self.app.quit()
        self.service.stop()
        os.environ.pop("QUORVEL_SERVICE_URL", None)
        shutil.rmtree(self.home, ignore_errors=True)

    def start(self, mode):
        """The application over the page, once its page shows `mode`."""
        if self.app:
            self.app.quit()
        self.app = App(self.home, binary=BINARY)
        self.app.wait_for(lambda: self.app.driver.execute_script(BODY_MODE) == mode)
        return self.app

    def assert_below_the_bar(self, selector):
        """The view fills the window below the drag bar, which stays free."""
        bar_bottom, top, bottom, height = self.app.driver.execute_script(BELOW_BAR, selector)
        self.assertEqual(bar_bottom, 32)
        self.assertEqual([top, bottom], [bar_bottom, height], selector)

    def fields(self):
        return self.app.driver.find_elements(By.CSS_SELECTOR, "input.main-secret-field")

    def create_password(self, password):
        app = self.start("start")
        time.sleep(0.3)  # the field takes the focus after 0.1 s
        first, second = self.fields()
        self.assertEqual(first.get_attribute("type"), "password")
        first.send_keys(password)
        second.send_keys(password + Keys.ENTER)
        return app

    def test_a_first_start_creates_the_password_and_a_restart_asks_for_it(self):
        app = self.start("start")
        self.assertIn("Create an application password", app.driver.find_element(By.CLASS_NAME, "start-view").text)
        capture_screen("page-start")
        self.assert_below_the_bar(".start-view")
        self.app.quit()
        self.app = None

        app = self.create_password("my secret")
        app.wait_for(lambda: app.driver.execute_script(BODY_MODE) == "main")
        self.assertIn("desktop/extensions", " ".join(self.service.paths()))
        self.assertIn("Demo Shop", [e["title"] for e in app.ok("get_extensions", {"refresh": False})])
        time.sleep(0.3)
        capture_screen("page-main")

        app = self.start("login")
        self.assertIn("Unlock with your password", app.driver.find_element(By.CLASS_NAME, "login-view").text)
        time.sleep(0.3)
        capture_screen("page-login")
        self.assert_below_the_bar(".login-view")
        self.fields()[0].send_keys("not it" + Keys.ENTER)
        app.wait_for(lambda: app.driver.find_elements(By.CSS_SELECTOR, ".main-secret-input.is-shaking"))
        app.wait_for(lambda: not app.driver.find_elements(By.CSS_SELECTOR, ".main-secret-input.is-shaking"))
        self.assertEqual(app.driver.execute_script(BODY_MODE), "login")
        self.assertEqual(self.fields()[0].get_attribute("value"), "")
        self.fields()[0].send_keys("my secret" + Keys.ENTER)
        app.wait_for(lambda: app.driver.execute_script(BODY_MODE) == "main")

    def test_the_password_is_masked_until_shown_and_asked_twice(self):
        app = self.start("start")
        time.sleep(0.3)  # the field takes the focus after 0.1 s
        first, second = self.fields()
        first.send_keys("one")
        second.send_keys("two" + Keys.ENTER)
        app.wait_for(lambda: "not the same" in app.driver.find_element(By.CLASS_NAME, "start-view").text)
        self.assertEqual(app.driver.execute_script(BODY_MODE), "start")
        app.driver.find_elements(By.CLASS_NAME, "main-secret-show")[0].click()
        self.assertEqual(self.fields()[0].get_attribute("type"), "text")
        self.assertEqual(app.ok("get_setup"), {"has_secret_hash": False, "has_secret_key": False})

    def test_a_theme_event_repaints_both_windows(self):
        app = self.create_password("pw")
        driver = app.driver
        app.wait_for(lambda: driver.execute_script(BODY_MODE) == "main")
        main = driver.current_window_handle
        app.ok("open_editor", {"editor_type": "play", "connections": [], "sql_query": ""})
        editor = app.wait_for(lambda: [h for h in driver.window_handles if h != main])[0]
        driver.switch_to.window(editor)
        app.wait_for(lambda: driver.execute_script(BODY_MODE) == "editor")
        bar = "return getComputedStyle(document.querySelector('.app-bar')).backgroundColor"
        before = driver.execute_script(bar)
        app.ok("plugin:event|emit", {"event": "app-event", "payload": {"event": "theme", "value": "aqua"}})
        for handle in (editor, main):
            driver.switch_to.window(handle)
            app.wait_for(lambda: driver.execute_script("return document.body.dataset.theme") == "aqua")
            self.assertEqual(driver.execute_script(bar), "rgb(31, 91, 111)")
        self.assertNotEqual(before, "rgb(31, 91, 111)")
        # The next window paints the stored theme from its first frame.
        self.assertEqual(driver.execute_script("return localStorage.getItem('theme_color')"), "aqua")
        capture_screen("page-theme-aqua")

    def test_a_catalogue_that_cannot_be_fetched_still_enters_the_main_view(self):
        os.environ["QUORVEL_SERVICE_URL"] = f"http://127.0.0.1:{free_port()}/"
        app = self.create_password("pw")
        app.wait_for(lambda: app.driver.execute_script(BODY_MODE) == "main")
        notice = app.wait_for(lambda: app.driver.find_element(By.CLASS_NAME, "app-notice").text)
        self.assertIn("could not be fetched", notice)
        capture_screen("page-catalogue-failed")

    def test_a_start_that_fails_shows_why_and_a_retry_button(self):
        # A data folder whose name is not UTF-8 cannot be used: the settings
        # cannot be read, so the page's start fails.
        bad = os.fsdecode(os.fsencode(self.home) + b"/bad\xff")
        os.makedirs(bad)
        self.app = App(bad, binary=BINARY)
        driver = self.app.driver
        box = self.app.wait_for(lambda: driver.find_element(By.CLASS_NAME, "app-failure"))
        self.assertIn("could not start", box.text)
        retry = driver.find_element(By.CLASS_NAME, "app-retry")
        self.assertEqual(retry.text, "Retry")
        retry.click()
        self.app.wait_for(lambda: driver.find_element(By.CLASS_NAME, "app-failure"))
        capture_screen("page-start-failed")


if __name__ == "__main__":
    unittest.main(verbosity=2)
