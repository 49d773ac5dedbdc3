#!/usr/bin/env python3
"""The real application in real windows, driven by WebKitWebDriver.

Run under a display (the CTest entry uses xvfb-run -a dbus-run-session). Each
test starts build/bin/quorvel with --automation over a fresh data folder
(quorvel_app.App).
Screenshots go to $QUORVEL_SCREENSHOTS (default: the build folder's
window-screenshots).
"""

import os
import shutil
import time
import unittest

from quorvel_app import App


class WindowTest(unittest.TestCase):
    def setUp(self):
        self.app = App()

    def tearDown(self):
        self.app.quit()
        shutil.rmtree(self.app.home, ignore_errors=True)

    def test_pages_are_found_by_the_lookup_order_with_their_types_and_policy(self):
        fetch = """
        const [path, done] = arguments;
        fetch(path).then(async (r) => done({
          status: r.status, type: r.headers.get('content-type'),
          policy: r.headers.get('content-security-policy'), text: await r.text() }),
          (e) => done({ error: String(e) }));
        """
        index = self.app.driver.execute_async_script(fetch, "/index.html")
        self.assertEqual(index["status"], 200)
        self.assertTrue(index["type"].startswith("text/html"), index["type"])
        self.assertIn("script-src 'self'", index["policy"])
        for path in ["/", "/dialog.html", "/assets/index", "/assets/nothing-12345678.js", "/index.html/"]:
            answer = self.app.driver.execute_async_script(fetch, path)
            self.assertEqual(answer["text"], index["text"], path)

    def test_the_five_reply_forms_and_an_unknown_command(self):
        app = self.app
        self.assertEqual(app.invoke("get_setup"), {"ok": True, "value": {"has_secret_hash": False, "has_secret_key": False}})
        self.assertEqual(app.invoke("close_window", {"window_name": "nowhere"}), {"ok": True, "value": None})
        self.assertEqual(app.invoke("get_task", {"task_id": "x"}), {"ok": False, "value": "Task x not found"})
        self.assertEqual(app.invoke("get_editor", {"editor_id": "x"}), {"ok": False, "value": ""})
        self.assertEqual(app.invoke("get_taskss"), {"ok": False, "value": "command get_taskss not found"})
        self.assertEqual(app.invoke("get_task_runs", {"task_id": "x"})["ok"], False)
        settings = app.ok("get_settings")
        self.assertEqual(settings["app_version"], "0.2.4")
        self.assertEqual(app.ok("plugin:app|version"), "0.1.0")

    def test_built_ins_follow_the_permission_table(self):
        app = self.app
        self.assertEqual(app.invoke("plugin:window|show"), {"ok": True, "value": None})
        for name in ["plugin:window|set_title", "plugin:window|close", "plugin:window-state|save_window_state"]:
            self.assertFalse(app.invoke(name)["ok"], name)
        refused = app.invoke("plugin:opener|open_url", {"url": "file:///etc/passwd"})
        self.assertEqual(refused, {"ok": False, "value": "Only http and https addresses can be opened"})
        refused = app.invoke("plugin:opener|open_url", {"url": "javascript:alert(1)"})
        self.assertFalse(refused["ok"])
        self.assertTrue(app.invoke("plugin:event|listen", {"event": "app-event", "handler": 1})["ok"])

    def test_the_editor_window_and_its_events(self):
        app = self.app
        driver = app.driver
        app.ok("plugin:window|show")
        driver.execute_script("""
          window.__events = [];
          window.__quorvel.addListener('app-event', (e) => window.__events.push(e.payload));
        """)
        main = driver.current_window_handle
        editor_id = app.ok("open_editor", {"editor_type": "play", "connections": [], "sql_query": ""})
        self.assertEqual(app.invoke("open_editor", {"editor_type": "play", "connections": [], "sql_query": ""}),
                         {"ok": False, "value": "Editor is already open"})
        handles = app.wait_for(lambda: [h for h in driver.window_handles if h != main])
        driver.switch_to.window(handles[0])
        app.wait_for(lambda: driver.execute_script("return !!window.__quorvel"))
        self.assertTrue(driver.current_url.endswith("#/editor/play/" + editor_id), driver.current_url)
        self.assertFalse(app.invoke("plugin:opener|open_url", {"url": "https://example.com/"})["ok"])
        app.ok("plugin:window|show")
        app.screenshot("editor")
        driver.switch_to.window(main)
        app.ok("close_window", {"window_name": "editor"})
        closes = app.wait_for(lambda: [e for e in driver.execute_script("return window.__events")
                                        if e["event"] == "close"])
        time.sleep(0.5)
        closes = [e for e in driver.execute_script("return window.__events") if e["event"] == "close"]
        self.assertEqual(closes, [{"event": "close", "value": "editor"}])

    def test_navigation_away_is_refused_and_inline_scripts_do_not_run(self):
        driver = self.app.driver
        before = driver.current_url
        driver.execute_script("window.location.href = 'https://example.invalid/'")
        time.sleep(1)
        self.assertEqual(driver.current_url, before)
        driver.execute_script("""
          const s = document.createElement('script');
          s.textContent = 'window.__injected = true';
          document.body.appendChild(s);
          document.body.insertAdjacentHTML('beforeend', '<img src="nowhere" onerror="window.__injected = true">');
        """)
        time.sleep(0.5)
        self.assertIsNone(driver.execute_script("return window.__injected === undefined ? null : true"))

    def test_clear_data_empties_the_pages_local_storage(self):
        app = self.app
        driver = app.driver
        driver.execute_script("localStorage.setItem('theme_color', 'green')")
        self.assertEqual(driver.execute_script("return localStorage.getItem('theme_color')"), "green")
        self.assertEqual(app.invoke("clear_data", {"names": ["user_settings"]}), {"ok": True, "value": None})
        driver.refresh()
        app.wait_for(lambda: driver.execute_script("return !!window.__quorvel"))
        self.assertIsNone(driver.execute_script("return localStorage.getItem('theme_color')"))

    def test_a_window_is_hidden_until_its_page_shows_it(self):
        app = self.app
        driver = app.driver
        self.assertEqual(driver.execute_script("return document.visibilityState"), "hidden")
        app.ok("plugin:window|show")
        app.wait_for(lambda: driver.execute_script("return document.visibilityState") == "visible")

    def test_a_large_reply_reaches_the_page_whole(self):
        app = self.app
        editor_id = app.ok("open_editor", {"editor_type": "play", "connections": [], "sql_query": ""})
        query = ("with recursive c(x) as (select 1 union all select x + 1 from c limit 40000) "
                 "select x, 'a text of some length to make the reply large' as t from c")
        result = app.ok("editor_query", {"editor_id": editor_id, "sql_query": query})
        self.assertEqual(result["total_rows"], 40000)
        self.assertEqual(result["rows"][-1], [40000, "a text of some length to make the reply large"])
        self.assertEqual(result["columns"], ["x", "t"])

    def test_a_screenshot_of_the_main_window(self):
        app = self.app
        app.ok("plugin:window|show")
        time.sleep(0.5)
        path = app.screenshot("main")
        self.assertGreater(os.path.getsize(path), 1000)


if __name__ == "__main__":
    unittest.main(verbosity=2)
