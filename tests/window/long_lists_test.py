#!/usr/bin/env python3
"""The lists of a user who has kept the application for years: a data folder
of 10,000 tasks and 1,000 connections, filled through quorvel-call before the
start. In the real window (under a display; the CTest entry uses xvfb-run -a
dbus-run-session) the Tasks list, the Connections list and the Run all pane
keep only the rows in view in the document, count every record, scroll to
their last one, select it and follow the arrow keys, and the Tasks list
turned by the wheel at a hundred clicks a second shows rows all the while
(the display captured as it scrolls), in two themes and at the window's
minimum size. Screenshots go to the build folder's
window-screenshots, named long-<theme>-<size>-<screen>.
"""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

from selenium.webdriver.common.keys import Keys

from quorvel_app import APP_ID, SHOTS, capture_screen, x_window
from user import UserActions, fill_folder

TASKS = 10_000
CONNECTIONS = 1_000
MINIMUM = (470, 350)

# What the list column's or a pane's scrolling box holds: its height, how
# far it scrolls, and its rows in the document, each row's text and where it
# is drawn in the box's view.
ROWS = """
  const [box, row] = arguments;
  const TITLE = '.main-item-title, .run-tasks-pane-title';
  const view = document.querySelector(box);
  const top = view.getBoundingClientRect().top;
  return { height: view.clientHeight, scroll: view.scrollHeight,
           rows: [...view.querySelectorAll(row)].map((e) => {
             const r = e.getBoundingClientRect();
             return { text: e.querySelector(TITLE).textContent.trim(), top: r.top - top, bottom: r.bottom - top,
                      selected: e.classList.contains('is-selected') || e.getAttribute('aria-pressed') === 'true' };
           }) };"""
LIST = ".main-split-list .main-list"
PANE = ".main-split-pane .main-pane"
TASK_ROW = ".ui-tasks-grid-item"
# Fast wheel scrolling: clicks of the wheel at about a hundred a second, the
# display captured meanwhile. A band of the list taller than a row with no
# pixel unlike the list's background is rows not drawn yet.
WHEEL_CLICKS = 200
WHEEL_DELAY_MS = 10
BLANK_BAND = 60
INK = 60  # the least difference of red, green and blue summed that is drawn
RUN_ROW = ".run-tasks-pane-item"


def title(i):
    return f"Task {i:05d}"


def sql(i):
    """Every task's query but the second one's, which fails."""
    return "select * from no_such_table" if i == 1 else f"select {i} as n"


class LongListsTest(UserActions, unittest.TestCase):
    def setUp(self):
        self.begin("long-lists")
        self.fill()

    def tearDown(self):
        self.end()

    def fill(self):
        """The records, added as the application would add them, through
        quorvel-call; the password is set first, so that the connections can
        be stored. Each addition is a transaction of its own: they are made
        in memory where the machine offers it (a disk's syncs took minutes),
        and the folder is then copied to the test's data folder."""
        memory = "/dev/shm" if os.path.isdir("/dev/shm") else None
        folder = tempfile.mkdtemp(prefix="quorvel-long-lists-", dir=memory)
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        lines = ['set_secret_key {"secret_key": "pw"}']
        lines += [f'add_record {{"record": ["task", "{title(i)}", "{sql(i)}", [], "table_{i}"]}}'
                  for i in range(TASKS)]
        lines += [f'add_record {{"record": {{"record_type": "connection", "extension_id": "pull", '
                  f'"title": "Shop {i:04d}", "prefix": "s{i}_", "params": {{"token": "t"}}}}}}'
                  for i in range(CONNECTIONS)]
        fill_folder(folder, lines)
        shutil.copytree(os.path.join(folder, APP_ID), os.path.join(self.home, APP_ID))

    def rows(self, box, row):
        return self.driver.execute_script(ROWS, box, row)

    def assert_rows_in_view(self, seen, row_height, what):
        """Every row of the view is drawn, and hardly more: the view's rows
        and a few beyond each edge (and one that holds the focus)."""
        shown = len(seen["rows"])
        self.assertGreaterEqual(shown, seen["height"] // row_height, what)
        self.assertLessEqual(shown, seen["height"] // row_height + 20, what)

    def scroll_to_end(self, box):
        self.driver.execute_script("const b = document.querySelector(arguments[0]); b.scrollTop = b.scrollHeight;", box)
        time.sleep(0.5)

    def visible_row(self, box, row, text):
        """The row of that text, once it is drawn wholly inside the box's view."""
        def found():
            seen = self.rows(box, row)
            return next((r for r in seen["rows"] if r["text"] == text and r["top"] >= -1
                         and r["bottom"] <= seen["height"] + 1), None)
        return self.app.wait_for(found)

    def click_row(self, box, row, text):
        """A click on the row of that text once it is in view, as the pointer
        gives it (the button takes the keyboard focus too)."""
        self.visible_row(box, row, text)
        self.driver.execute_script("""
          const [box, row, text] = arguments;
          return [...document.querySelectorAll(box + ' ' + row)]
            .find((e) => e.querySelector('.main-item-title, .run-tasks-pane-title').textContent.trim() === text);""",
                                   box, row, text).click()

    def list_on_screen(self):
        """Where the Tasks list's rows are on the display: left, top, width,
        height. The page fills the window below its menu bar."""
        window = self.app.wait_for(lambda: x_window("Quorvel"))
        shape = dict(line.split("=") for line in subprocess.run(
            ["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True,
            check=True).stdout.split())
        box = self.driver.execute_script("""
          const view = document.querySelector(arguments[0]);
          const r = view.getBoundingClientRect();
          const head = view.querySelector(arguments[1]).getBoundingClientRect();
          return [window.innerWidth, window.innerHeight, r.left, head.top, r.width, r.bottom - head.top];""",
                                         LIST, TASK_ROW)
        inner_w, inner_h, left, top, width, height = box
        page_x = int(shape["X"]) + int(shape["WIDTH"]) - inner_w
        page_y = int(shape["Y"]) + int(shape["HEIGHT"]) - inner_h
        return int(page_x + left), int(page_y + top), int(width), int(height)

    @staticmethod
    def blank_band(area):
        """The tallest band of the picture, in pixels, whose every line is
        the background's colour (the colour most of the picture has)."""
        pixels, stride, channels = area.get_pixels(), area.get_rowstride(), area.get_n_channels()
        width, height = area.get_width(), area.get_height()
        # The scroll bar at the right edge is left out.
        columns = range(4, width - 16, 2)
        counts = {}
        for y in range(0, height, 7):
            for x in columns:
                at = y * stride + x * channels
                colour = bytes(pixels[at:at + 3])
                counts[colour] = counts.get(colour, 0) + 1
        background = max(counts, key=counts.get)
        band = longest = 0
        for y in range(height):
            row = y * stride
            inked = False
            for x in columns:
                at = row + x * channels
                if (abs(pixels[at] - background[0]) + abs(pixels[at + 1] - background[1])
                        + abs(pixels[at + 2] - background[2])) >= INK:
                    inked = True
                    break
            band = 0 if inked else band + 1
            longest = max(longest, band)
        return longest

    def wheel_scroll(self, label):
        """The wheel turned fast over the Tasks list: at no moment is a band
        of the list left without rows."""
        import gi
        gi.require_version("Gdk", "3.0")
        from gi.repository import Gdk
        left, top, width, height = self.list_on_screen()
        root = Gdk.get_default_root_window()
        subprocess.run(["xdotool", "mousemove", "--sync", str(left + width // 2), str(top + height // 2)],
                       check=True, timeout=10)
        time.sleep(0.3)
        self.assertLess(self.blank_band(Gdk.pixbuf_get_from_window(root, left, top, width, height)), BLANK_BAND,
                        "the list at rest")
        start = self.driver.execute_script("return document.querySelector(arguments[0]).scrollTop", LIST)
        shots = []
        began = time.monotonic()
        wheel = subprocess.Popen(["xdotool", "click", "--repeat", str(WHEEL_CLICKS), "--delay", str(WHEEL_DELAY_MS),
                                  "5"])
        while wheel.poll() is None:
            shots.append(Gdk.pixbuf_get_from_window(root, left, top, width, height))
        rate = WHEEL_CLICKS / (time.monotonic() - began)
        self.assertEqual(wheel.returncode, 0)
        # Away from the rows, whose tooltip would be a second window of the
        # application's name.
        subprocess.run(["xdotool", "mousemove", "--sync", "0", "0"], check=True, timeout=10)
        travelled = self.driver.execute_script("return document.querySelector(arguments[0]).scrollTop", LIST) - start
        self.assertGreater(travelled, 50 * 51, "the wheel scrolled the list")
        os.makedirs(SHOTS, exist_ok=True)
        blank = []
        for i, shot in enumerate(shots):
            band = self.blank_band(shot)
            if band >= BLANK_BAND:
                blank.append((i, band))
                if len(blank) <= 3:
                    shot.savev(os.path.join(SHOTS, f"long-{label}-wheel-blank-{i}.png"), "png", [], [])
        shots[len(shots) // 2].savev(os.path.join(SHOTS, f"long-{label}-wheel-during.png"), "png", [], [])
        print(f"wheel over Tasks ({label}): {rate:.0f} clicks a second, {travelled} px, "
              f"{len(blank)} of {len(shots)} pictures with a blank band", flush=True)
        self.assertEqual(blank, [], f"blank bands (picture, pixels) at {rate:.0f} clicks a second")

    def walk(self, label):
        """The Tasks list, its end and last task, the keys, Run all and the
        Connections list, with the screenshots of each."""
        self.rail("Tasks")
        self.wait_text(f"{TASKS} items", timeout=30)
        seen = self.rows(LIST, TASK_ROW)
        self.assert_rows_in_view(seen, 51, "Tasks")
        self.assertGreaterEqual(seen["scroll"], TASKS * 51)
        self.assertEqual(seen["rows"][0]["text"], title(0))
        capture_screen(f"long-{label}-tasks")
        self.wheel_scroll(label)

        self.scroll_to_end(LIST)
        self.click_row(LIST, TASK_ROW, title(TASKS - 1))
        self.app.wait_for(lambda: title(TASKS - 1) in self.pane_text())
        last = self.visible_row(LIST, TASK_ROW, title(TASKS - 1))
        self.assertTrue(last["selected"])
        seen = self.rows(LIST, TASK_ROW)
        self.assertEqual([r["text"] for r in seen["rows"] if r["selected"]], [title(TASKS - 1)])
        self.assert_rows_in_view(seen, 51, "Tasks at the end")
        capture_screen(f"long-{label}-tasks-end")

        # The arrows move the selection and the focus, the pane following.
        focused = lambda: self.driver.execute_script(
            "return document.activeElement.querySelector('.main-item-title')?.textContent.trim()")
        self.assertEqual(focused(), title(TASKS - 1))
        self.driver.switch_to.active_element.send_keys(Keys.ARROW_UP)
        self.app.wait_for(lambda: title(TASKS - 2) in self.pane_text())
        self.assertEqual(focused(), title(TASKS - 2))
        self.assertTrue(self.visible_row(LIST, TASK_ROW, title(TASKS - 2))["selected"])
        self.driver.switch_to.active_element.send_keys(Keys.ARROW_DOWN)
        self.app.wait_for(lambda: title(TASKS - 1) in self.pane_text())
        self.assertEqual(focused(), title(TASKS - 1))

        self.press("Run all")
        self.wait_text("Unselect all")
        seen = self.rows(PANE, RUN_ROW)
        self.assert_rows_in_view(seen, 37, "Run all")
        self.assertTrue(all(r["selected"] for r in seen["rows"]))
        titles = self.driver.execute_script(
            "return document.querySelectorAll('.ui-tasks-grid-title, .run-tasks-pane-title').length")
        self.assertLessEqual(titles, (seen["height"] // 37 + 20) + (self.rows(LIST, TASK_ROW)["height"] // 51 + 20))
        capture_screen(f"long-{label}-run-all")
        self.scroll_to_end(PANE)
        self.click_row(PANE, RUN_ROW, title(TASKS - 1))
        self.wait_text("Select all")
        self.assertFalse(self.visible_row(PANE, RUN_ROW, title(TASKS - 1))["selected"])
        self.assert_rows_in_view(self.rows(PANE, RUN_ROW), 37, "Run all at the end")
        self.assertEqual(self.nothing_spills(), [])
        capture_screen(f"long-{label}-run-all-end")

        # A failed run's error makes its item taller; the items below it
        # move down to make room.
        self.press("Select all")
        self.wait_text("Unselect all")
        self.press("Unselect all")
        self.app.wait_for(lambda: not self.button("Run").is_enabled())
        self.driver.execute_script("document.querySelector(arguments[0]).scrollTop = 0", PANE)
        for i in (1, 2):
            self.click_row(PANE, RUN_ROW, title(i))
        self.press("Run")
        self.app.wait_for(lambda: "no such table" in self.pane_text() and "Stop" not in self.pane_text(), timeout=60)
        time.sleep(0.3)
        seen = {r["text"]: r for r in self.rows(PANE, RUN_ROW)["rows"]}
        failed, after = seen[title(1)], seen[title(2)]
        self.assertGreater(failed["bottom"] - failed["top"], 37 + 10)
        self.assertGreaterEqual(after["top"], failed["bottom"] - 1)
        self.assertLess(after["top"], failed["bottom"] + 10)
        capture_screen(f"long-{label}-run-all-failure")

        self.rail("Connections")
        self.wait_text(f"{CONNECTIONS} items", timeout=30)
        self.assert_rows_in_view(self.rows(LIST, ".ui-connections-grid-item"), 35, "Connections")
        self.scroll_to_end(LIST)
        self.click_row(LIST, ".ui-connections-grid-item", f"Shop {CONNECTIONS - 1:04d}")
        self.app.wait_for(lambda: f"Shop {CONNECTIONS - 1:04d}" in self.pane_text())
        self.assertEqual(self.nothing_spills(), [])
        capture_screen(f"long-{label}-connections-end")

    def test_the_long_lists_draw_the_rows_in_view_in_two_themes_and_two_sizes(self):
        self.unlock(timeout=60)
        self.walk("mossy-default")
        self.theme("smokey")
        self.window_size(*MINIMUM)
        self.walk("smokey-minimum")


if __name__ == "__main__":
    unittest.main(verbosity=2)
