#!/usr/bin/env python3
"""The real application in real windows, driven by WebKitWebDriver.

Run under a display (the CTest entry uses xvfb-run -a dbus-run-session). Each
test starts build/bin/quorvel with --automation over a fresh data folder.
Screenshots go to $QUORVEL_SCREENSHOTS (default: the build folder's
window-screenshots).
"""

import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from quorvel_app import (APP_ID, BINARY, BUILD, FETCH, SHELL_BINARY, SOURCE, App, StandIn, activate_action,
                         app_is_running, capture_screen, children, has_focus, wait_until, window_geometry,
                         x_window)


def program_of(pid):
    """The program a process runs: the first word of its command line."""
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        return os.path.basename(f.read().split(b"\0")[0].decode())


def under(pid):
    """The processes below pid, each with the programs between pid and it."""
    found = []
    for child in children(pid):
        found.append((child, []))
        found += [(p, [program_of(child)] + path) for p, path in under(child)]
    return found


class WindowTest(unittest.TestCase):
    def setUp(self):
        self.app = App()

    def tearDown(self):
        self.app.quit()
        shutil.rmtree(self.app.home, ignore_errors=True)

    def test_pages_are_found_by_the_lookup_order_with_their_types_and_policy(self):
        index = self.app.driver.execute_async_script(FETCH, "/index.html")
        self.assertEqual(index["status"], 200)
        self.assertTrue(index["type"].startswith("text/html"), index["type"])
        self.assertIn("script-src 'self'", index["policy"])
        for path in ["/", "/dialog.html", "/assets/index", "/assets/nothing-12345678.js", "/index.html/"]:
            answer = self.app.driver.execute_async_script(FETCH, path)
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

    def test_a_window_closed_before_its_page_shows_it_is_gone(self):
        # The fixture page never shows its window: the editor is closed while
        # it is still hidden, and the next one opens.
        app = self.app
        first = app.ok("open_editor", {"editor_type": "play", "connections": [], "sql_query": ""})
        self.assertIsNone(app.ok("close_window", {"window_name": "editor"}))
        app.ok("manage_editor", {"editor_id": first, "step_name": "close"})
        app.wait_for(lambda: len(app.driver.window_handles) == 1)
        second = app.ok("open_editor", {"editor_type": "play", "connections": [], "sql_query": ""})
        self.assertNotEqual(first, second)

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

    def test_a_call_whose_window_closes_before_its_answer(self):
        # The editor's page asks for a slow query, and its window closes while
        # the query runs: the answer comes for a page that is gone, and the
        # application goes on answering (get_setup waits for the query's
        # lock, so it is answered only after that answer).
        app = self.app
        driver = app.driver
        main = driver.current_window_handle
        editor_id = app.ok("open_editor", {"editor_type": "play", "connections": [], "sql_query": ""})
        driver.switch_to.window(app.wait_for(lambda: [h for h in driver.window_handles if h != main])[0])
        app.wait_for(lambda: driver.execute_script("return !!window.__quorvel"))
        driver.execute_script("window.__quorvel.post('editor_query', arguments[0])", {
            "editor_id": editor_id, "sql_query": "with recursive c(i) as (select 1 union all select i + 1 from c "
                                                 "where i < 10000000) select count(*) as n from c"})
        driver.switch_to.window(main)
        time.sleep(0.3)
        self.assertIsNone(app.ok("close_window", {"window_name": "editor"}))
        app.wait_for(lambda: len(driver.window_handles) == 1)
        self.assertEqual(app.ok("get_setup"), {"has_secret_hash": False, "has_secret_key": False})
        time.sleep(0.5)
        self.assertTrue(app_is_running())
        self.assertEqual(app.ok("plugin:app|version"), "0.1.0")

    def test_focus_moves_between_the_windows_as_events(self):
        # The virtual display has no window manager: the test moves the
        # keyboard focus itself, as one would by clicking a window.
        app = self.app
        driver = app.driver
        driver.execute_script("""
          window.__focus = [];
          window.__quorvel.addListener('app-event', (e) => {
            if (e.payload.event === 'focus') window.__focus.push(e.payload.value);
          });
        """)
        main = driver.current_window_handle
        app.ok("plugin:window|show")
        app.ok("open_editor", {"editor_type": "play", "connections": [], "sql_query": ""})
        driver.switch_to.window(app.wait_for(lambda: [h for h in driver.window_handles if h != main])[0])
        app.wait_for(lambda: driver.execute_script("return !!window.__quorvel"))
        app.ok("plugin:window|show")
        driver.switch_to.window(main)
        main_x, editor_x = app.wait_for(lambda: x_window("Quorvel")), app.wait_for(lambda: x_window("Editor"))
        focus = lambda: driver.execute_script("return window.__focus")
        subprocess.run(["xdotool", "windowfocus", "--sync", main_x], check=True, timeout=10)
        app.wait_for(lambda: focus())
        before = len(focus())
        # Main and editor, in the order the display reports loss and gain.
        subprocess.run(["xdotool", "windowfocus", "--sync", editor_x], check=True, timeout=10)
        app.wait_for(lambda: len(focus()) >= before + 2)
        moved = focus()[before:]
        self.assertEqual(sorted(moved), sorted(set(moved)), moved)
        self.assertEqual(set(moved), {"main", "editor"})

    def test_a_call_waits_while_another_holds_the_state_lock(self):
        # set_secret_key holds the lock while it derives the key; get_setup,
        # called right after it, runs only then, and sees the password. (The
        # two answers are posted by two threads once the lock is free, so
        # either may reach the page first.)
        answers = self.app.driver.execute_async_script("""
          const done = arguments[0];
          const order = [];
          const q = window.__quorvel;
          Promise.all([
            q.post('set_secret_key', { secret_key: 'a password' }).then((v) => order.push(['set', v])),
            q.post('get_setup').then((v) => order.push(['setup', v])),
          ]).then(() => done(order), (e) => done(['failed', e]));
        """)
        self.assertEqual(sorted(answers, key=lambda a: a[0]),
                         [["set", True], ["setup", {"has_secret_hash": True, "has_secret_key": True}]])

    def test_clear_data_holds_across_a_restart(self):
        home = self.app.home
        self.app.driver.execute_script("localStorage.setItem('theme_color', 'green')")
        self.app.quit()
        # Local storage outlives the process...
        self.app = App(home)
        self.assertEqual(self.app.driver.execute_script("return localStorage.getItem('theme_color')"), "green")
        self.app.ok("clear_data", {"names": ["user_settings"]})
        self.app.quit()
        # ...until it is cleared.
        self.app = App(home)
        self.assertIsNone(self.app.driver.execute_script("return localStorage.getItem('theme_color')"))

    def test_windows_show_the_default_icon(self):
        self.app.ok("plugin:window|show")
        window = self.app.wait_for(lambda: x_window("Quorvel"))
        prop = subprocess.run(["xprop", "-id", window, "-notype", "32c", "_NET_WM_ICON"], capture_output=True,
                              text=True, check=True).stdout
        values = [int(v) for v in re.findall(r"\d+", prop.split("=", 1)[1])]
        self.assertEqual(values[:2], [32, 32])
        with open(os.path.join(os.path.dirname(__file__), "..", "..", "icons", "32x32.rgba"), "rb") as f:
            rgba = f.read()
        # The property holds each pixel as one ARGB number.
        argb = [(rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2] for i in range(0, len(rgba), 4)]
        self.assertEqual(values[2:2 + 32 * 32], argb)

    def test_the_page_gets_the_windows_inner_size_and_keeps_its_minimum(self):
        # Each window's page, at its start and once the window was made
        # smaller than it may be; the menu bar is the window's, not the page's.
        app = self.app
        driver = app.driver
        main = driver.current_window_handle
        app.ok("plugin:window|show")
        app.ok("open_editor", {"editor_type": "play", "connections": [], "sql_query": ""})
        editor = app.wait_for(lambda: [h for h in driver.window_handles if h != main])[0]
        driver.switch_to.window(editor)
        app.wait_for(lambda: driver.execute_script("return !!window.__quorvel"))
        app.ok("plugin:window|show")
        page_size = "return [window.innerWidth, window.innerHeight]"
        for handle, title, size, least in [(main, "Quorvel", [550, 650], [470, 350]),
                                          (editor, "Editor", [850, 550], [470, 300])]:
            driver.switch_to.window(handle)
            window = app.wait_for(lambda: x_window(title))
            try:
                app.wait_for(lambda: driver.execute_script(page_size) == size, timeout=5)
            except AssertionError:
                pass  # the comparison below says what it is
            self.assertEqual(driver.execute_script(page_size), size, title)
            subprocess.run(["xdotool", "windowsize", window, "300", "200"], check=True, timeout=10)
            time.sleep(0.5)
            self.assertEqual(driver.execute_script(page_size), least, title)

    def test_the_web_process_runs_in_the_sandbox(self):
        # It starts under bubblewrap, in a file system of its own that holds
        # nothing of the user's data folder but the web view's own data
        # (WebKit lends it its media keys' folder there).
        app = self.app.process()
        data = os.path.join(self.app.home, APP_ID)
        database = os.path.join(data, "system.sqlite")
        self.assertTrue(os.path.isfile(database))
        web = [(pid, path) for pid, path in under(app) if program_of(pid) == "WebKitWebProcess"]
        self.assertTrue(web, [program_of(pid) for pid, _ in under(app)])
        for pid, path in web:
            self.assertIn("bwrap", path)
            self.assertNotEqual(os.readlink(f"/proc/{pid}/ns/mnt"), os.readlink(f"/proc/{app}/ns/mnt"))
            root = f"/proc/{pid}/root"
            self.assertFalse(os.path.exists(root + database))
            self.assertEqual(os.listdir(root + data), ["webview"])
            self.assertEqual(os.listdir(root + self.app.home), [APP_ID])
        # And the page works there.
        self.assertEqual(self.app.invoke("get_setup")["ok"], True)

    def test_a_screenshot_of_the_main_window(self):
        app = self.app
        app.ok("plugin:window|show")
        time.sleep(0.5)
        path = app.screenshot("main")
        self.assertGreater(os.path.getsize(path), 1000)
        capture_screen("main-screen")



RECORD_APP_EVENTS = """
  window.__events = [];
  window.__loads = (window.__loads || 0) + 1;
  window.__quorvel.addListener('app-event', (e) => window.__events.push(e.payload));
"""


class DesktopTest(unittest.TestCase):
    """The application as a desktop program: its menu, its folders, one
    instance per user, and what it remembers of its windows."""

    def setUp(self):
        self.app = None
        self.home = tempfile.mkdtemp(prefix="quorvel-desktop-")

    def tearDown(self):
        if self.app:
            self.app.quit()
        shutil.rmtree(self.home, ignore_errors=True)

    def start(self):
        self.app = App(self.home)
        return self.app

    def open_editor(self):
        """Opens and shows the editor; answers the driver's handles of both."""
        app = self.app
        driver = app.driver
        main = driver.current_window_handle
        app.ok("open_editor", {"editor_type": "play", "connections": [], "sql_query": ""})
        editor = app.wait_for(lambda: [h for h in driver.window_handles if h != main])[0]
        driver.switch_to.window(editor)
        app.wait_for(lambda: driver.execute_script("return !!window.__quorvel"))
        driver.execute_script(RECORD_APP_EVENTS)
        app.ok("plugin:window|show")
        driver.switch_to.window(main)
        return main, editor

    def events_in(self, handle):
        self.app.driver.switch_to.window(handle)
        return self.app.driver.execute_script("return window.__events")

    def test_menu_items_broadcast_to_both_windows_and_route_the_main_one(self):
        app = self.start()
        driver = app.driver
        driver.execute_script(RECORD_APP_EVENTS)
        app.ok("plugin:window|show")
        main, editor = self.open_editor()
        broadcasts = [("update", "update", ""), ("find", "find", ""), ("zoom_in", "zoom", "1"),
                      ("zoom_out", "zoom", "-1"), ("zoom_out", "zoom", "-1"), ("zoom_reset", "zoom", "0")]
        for action, event, value in broadcasts:
            self.assertEqual(activate_action(action).returncode, 0, action)
        wanted = [{"event": e, "value": v} for _, e, v in broadcasts]
        for handle in (main, editor):
            app.wait_for(lambda: [e for e in self.events_in(handle) if e["event"] != "focus"] == wanted)
        driver.switch_to.window(editor)
        editor_url = driver.current_url
        routes = [("about", "/settings/about"), ("settings", "/settings"), ("opensource", "/settings/opensource"),
                  ("clear", "/settings/clear"), ("feedback", "/settings/about")]
        driver.switch_to.window(main)
        for action, route in routes:
            self.assertEqual(activate_action(action).returncode, 0, action)
            app.wait_for(lambda: driver.execute_script("return location.hash") == "#" + route)
        # The page moved without loading again.
        self.assertEqual(driver.execute_script("return window.__loads"), 1)
        driver.switch_to.window(editor)
        self.assertEqual(driver.current_url, editor_url)
        self.assertNotEqual(activate_action("no_such_item").returncode, 0)

    def test_the_menu_keys_work_while_the_page_has_the_focus(self):
        app = self.start()
        driver = app.driver
        driver.execute_script(RECORD_APP_EVENTS)
        app.ok("plugin:window|show")
        window = app.wait_for(lambda: x_window("Quorvel"))
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=10)
        driver.find_element("tag name", "body").click()
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+comma"], check=True, timeout=10)
        app.wait_for(lambda: driver.execute_script("return location.hash") == "#/settings")
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+l"], check=True, timeout=10)
        app.wait_for(lambda: {"event": "find", "value": ""} in driver.execute_script("return window.__events"))
        # The editing items act on the focused page.
        self.assertEqual(driver.execute_script("return String(window.getSelection())"), "")
        self.assertEqual(activate_action("select_all").returncode, 0)
        app.wait_for(lambda: "Quorvel" in driver.execute_script("return String(window.getSelection())"))

    def test_a_file_where_a_folder_should_be_does_not_stop_the_start(self):
        folder = os.path.join(self.home, APP_ID)
        os.makedirs(folder)
        with open(os.path.join(folder, "download"), "w") as f:
            f.write("not a folder")
        app = self.start()
        self.assertEqual(app.ok("get_setup"), {"has_secret_hash": False, "has_secret_key": False})
        self.assertTrue(os.path.isdir(os.path.join(folder, "data")))
        self.assertTrue(os.path.isfile(os.path.join(folder, "download")))
        self.assertFalse(os.path.exists(os.path.join(folder, "sqlite")))

    def test_a_slow_version_step_delays_the_main_window_without_stopping_it(self):
        # A database of an older release makes the start fetch the catalogue,
        # from a service that waits 3 seconds before it answers.
        service = StandIn(self.home)
        self.addCleanup(service.stop)
        env = dict(os.environ, XDG_DATA_HOME=self.home)
        subprocess.run([os.path.join(BUILD, "bin", "quorvel-call")], input="get_setup {}\n", env=env, check=True,
                       capture_output=True, text=True)
        database = os.path.join(self.home, APP_ID, "system.sqlite")
        subprocess.run(["sqlite3", database, "update setup set value='0.2.3' where setup_id='app_version'"],
                       check=True)
        os.environ["QUORVEL_SERVICE_URL"] = service.url + "_fault/slow-head:3/"
        self.addCleanup(os.environ.pop, "QUORVEL_SERVICE_URL")
        started = time.time()
        app = self.start()
        self.assertGreaterEqual(time.time() - started, 3.0)
        self.assertTrue(app.ok("get_extensions", {"refresh": False}))
        self.assertIn("desktop/extensions", service.paths()[0])

    def test_size_and_position_come_back_after_a_restart(self):
        app = self.start()
        app.ok("plugin:window|show")
        window = app.wait_for(lambda: x_window("Quorvel"))
        subprocess.run(["xdotool", "windowsize", "--sync", window, "700", "560"], check=True, timeout=10)
        subprocess.run(["xdotool", "windowmove", "--sync", window, "120", "90"], check=True, timeout=10)
        time.sleep(0.3)
        before = window_geometry(window)
        self.assertEqual(activate_action("quit").returncode, 0)
        wait_until(lambda: not app_is_running(), what="Quit to end the application")
        self.app.quit()
        with open(os.path.join(self.home, APP_ID, "window-state.json")) as f:
            self.assertIn("main", json.load(f))
        app = self.start()
        app.ok("plugin:window|show")
        window = app.wait_for(lambda: x_window("Quorvel"))
        app.wait_for(lambda: window_geometry(window) == before)
        time.sleep(0.5)  # the page's first paint
        capture_screen("main-restored")

    def test_the_remembered_size_is_the_windows_with_its_menu_bar(self):
        # A file as every run has written it: the page is that size less the
        # menu bar, and the size is written back as it was read.
        folder = os.path.join(self.home, APP_ID)
        os.makedirs(folder)
        state = os.path.join(folder, "window-state.json")
        with open(state, "w") as f:
            json.dump({"main": {"width": 640, "height": 600, "decorated": True}}, f)
        app = self.start()
        app.ok("plugin:window|show")
        app.wait_for(lambda: x_window("Quorvel"))
        width, height = app.wait_for(lambda: app.driver.execute_script(
            "return window.innerWidth === 640 && [window.innerWidth, window.innerHeight]"))
        self.assertTrue(550 < height < 600, height)
        self.assertEqual(activate_action("quit").returncode, 0)
        wait_until(lambda: not app_is_running(), what="Quit to end the application")
        with open(state) as f:
            main = json.load(f)["main"]
        self.assertEqual([main["width"], main["height"]], [640, 600])

    def test_closing_the_main_window_keeps_the_editor_and_the_process(self):
        app = self.start()
        app.ok("plugin:window|show")
        self.open_editor()
        main = app.wait_for(lambda: x_window("Quorvel"))

        # The editor's window, shown last, can take the focus back after the
        # main one got it (as it does on a loaded machine): the action closes
        # the window that has the focus when it arrives.
        wait_until(lambda: has_focus(main), what="the main window to have the focus")
        self.assertEqual(activate_action("close_window").returncode, 0)
        wait_until(lambda: x_window("Quorvel") is None, what="the main window to close")
        time.sleep(0.5)
        self.assertTrue(app_is_running())
        self.assertIsNotNone(x_window("Editor"))
        # Routes do nothing now; broadcasts still reach the editor.
        self.assertEqual(activate_action("settings").returncode, 0)
        self.assertEqual(activate_action("find").returncode, 0)
        subprocess.run(["xdotool", "windowfocus", "--sync", x_window("Editor")], check=True, timeout=10)
        self.assertEqual(activate_action("close_window").returncode, 0)
        wait_until(lambda: not app_is_running(), what="the last window's close to end the application")

    def test_the_run_command_starts_the_application_over_the_local_service(self):
        os.environ.pop("QUORVEL_SERVICE_URL", None)
        app = App(self.home, binary=os.path.join(SOURCE, "scripts", "run.sh"))
        self.app = app
        extensions = app.ok("get_extensions", {"refresh": True})
        self.assertIn("Demo Shop", [e["title"] for e in extensions])
        service = [line for line in subprocess.run(["pgrep", "-af", "tools/service/service.py"], capture_output=True,
                                                   text=True).stdout.splitlines() if "--port-file" in line]
        self.assertEqual(len(service), 1, service)
        self.assertEqual(activate_action("quit").returncode, 0)
        wait_until(lambda: not app_is_running(), what="Quit")
        # The service ends with the application.
        pid = service[0].split()[0]
        wait_until(lambda: not os.path.exists(f"/proc/{pid}"), what="the local service to stop")

    def test_without_a_display_it_says_so_and_names_xvfb_run(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        for command, status in ([BINARY], 101), ([os.path.join(SOURCE, "scripts", "run.sh")], 1):
            answer = subprocess.run(command, env=env, capture_output=True, text=True, timeout=20)
            self.assertEqual(answer.returncode, status, command)
            self.assertIn("no display", answer.stderr)
            self.assertIn("xvfb-run", answer.stderr)

    def test_a_second_launch_presents_the_running_main_window_and_ends(self):
        app = self.start()
        driver = app.driver
        # Still hidden: nothing has shown it yet.
        self.assertEqual(driver.execute_script("return document.visibilityState"), "hidden")
        second = subprocess.run([SHELL_BINARY], env=dict(os.environ, XDG_DATA_HOME=self.home), capture_output=True,
                                text=True, timeout=20)
        self.assertEqual(second.returncode, 0, second.stderr)
        app.wait_for(lambda: driver.execute_script("return document.visibilityState") == "visible")
        self.assertTrue(app_is_running())


if __name__ == "__main__":
    unittest.main(verbosity=2)
