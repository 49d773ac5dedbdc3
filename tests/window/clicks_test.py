#!/usr/bin/env python3
"""One press, one action, in the real window: two clicks of a person 60, 120
and 180 ms apart on Next, Save, Remove and Download, and Stop clicked twice
in the run-all pane. The clicks are the pointer's own (WebKitWebDriver's
actions with pauses); the page records what lay under the pointer at each
press, so that a second click landing on a button that has come to mean
something else is judged by what it showed then. Run under a display (the
CTest entry uses xvfb-run -a dbus-run-session); screenshots go to the build
folder's window-screenshots.
"""

import time
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

from quorvel_app import capture_screen
from user import TOKEN, UserActions

GAPS = (60, 120, 180)

# What the page saw: each click as it arrived (when it was made, on the
# clock of the page, and the button it reached) and each look of the button
# that `arguments[0]` selects (its name, "(disabled)" added while disabled,
# or null when there is none), with the moment the document took it on.
WATCH = """
const selector = arguments[0];
const look = () => {
  const b = document.querySelector(selector);
  if (!b) return null;
  return (b.getAttribute('aria-label') || b.textContent.trim()) + (b.disabled ? ' (disabled)' : '');
};
window.__clicks = [];
window.__looks = [{ at: performance.now(), look: look() }];
window.__observer?.disconnect();
window.__observer = new MutationObserver(() => {
  const now = look();
  if (now !== window.__looks.at(-1).look) window.__looks.push({ at: performance.now(), look: now });
});
window.__observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
if (!window.__listening) {
  window.__listening = true;
  window.addEventListener('click', (e) => {
    const b = e.target.closest?.('button');
    window.__clicks.push({ made: e.timeStamp, name: b ? (b.getAttribute('aria-label') || b.textContent.trim()) : null });
  }, true);
}
"""
# Many seconds of counting: a task still running while it is stopped.
SLOW = ("with recursive c(i) as (select 1 union all select i + 1 from c where i < 20000000) "
        "select count(*) as n from c")


class ClicksTest(UserActions, unittest.TestCase):
    def setUp(self):
        self.begin("clicks")

    def tearDown(self):
        self.end()

    def watch(self, selector):
        self.driver.execute_script(WATCH, selector)

    def seen(self):
        """The clicks and the looks the page recorded since watch()."""
        return self.driver.execute_script("return [window.__clicks, window.__looks]")

    def second_click_meant(self, look):
        """Whether the second click was made on the watched button once it
        showed `look`: only then may it do what that look means."""
        clicks, looks = self.seen()
        if len(clicks) < 2 or clicks[1]["name"] != look.split(" (")[0]:
            return False
        shown = [entry["at"] for entry in looks if entry["look"] == look]
        return bool(shown) and clicks[1]["made"] >= shown[0]

    def double_click(self, element, gap):
        """Two clicks `gap` ms apart where the pointer is, as a person makes
        them: the second lands on whatever is there by then."""
        ActionChains(self.driver).click(element).pause(gap / 1000).click().perform()

    def route(self):
        return self.driver.execute_script("return location.hash")

    def step_label(self):
        """The wizard's step, or None once the wizard has gone (it saved)."""
        found = self.driver.find_elements(By.CSS_SELECTOR, ".ui-stepper-label")
        return found[0].text if found else None

    def test_two_clicks_on_next_move_one_step_and_on_save_make_one_connection(self):
        self.start()
        self.install_demo_shop()
        self.rail("Connections")
        for gap in GAPS:
            made = len(self.app.ok("get_connections"))
            self.press("Add new")
            self.step("Extension")
            self.click_text("Demo Shop")
            time.sleep(0.3)
            self.double_click(self.button("Next"), gap)
            self.step("Credentials")
            time.sleep(0.6)
            self.assertEqual(self.step_label(), "Credentials", gap)
            box = self.textbox()
            box.click()
            box.send_keys(TOKEN)
            time.sleep(0.3)
            self.watch(".ui-stepper-next")
            self.double_click(self.button("Next"), gap)
            time.sleep(1)
            if self.second_click_meant("Save"):
                # Made once the wizard showed Save: a second press, and it saved.
                self.assertIsNone(self.step_label(), (gap, self.seen()))
                self.assertEqual(len(self.app.ok("get_connections")), made + 1, gap)
                self.rail("Connections")
                continue
            # Step 2's Next pressed twice shows the name; it saves nothing.
            self.assertEqual(self.step_label(), "Connection", (gap, self.seen()))
            self.assertEqual(len(self.app.ok("get_connections")), made, gap)
            field = self.driver.find_element(By.CSS_SELECTOR, ".main-split-pane input[type=text]")
            self.assertEqual(field.get_attribute("value"), "My Demo Shop")
            if gap == GAPS[0]:
                capture_screen("clicks-next-twice")
            self.retype(field, f"Shop {gap}")
            time.sleep(0.3)
            self.double_click(self.button("Save"), gap)
            self.app.wait_for(lambda: self.route().startswith("#/connections/") and "add" not in self.route())
            time.sleep(1)
            titles = [c["title"] for c in self.app.ok("get_connections")]
            self.assertEqual(len(titles), made + 1, (gap, titles))
            self.assertIn(f"Shop {gap}", titles)
            self.assertNotIn("Save", self.pane_text())
        capture_screen("clicks-saved-once")

    def test_two_clicks_on_remove_remove_one_credential(self):
        self.start()
        self.app.ok("download_extension", {"extension_id": "pull"})
        shop = self.app.ok("add_record", {"record": {
            "record_type": "connection", "extension_id": "pull", "title": "Shop", "prefix": "shop_",
            "params": {"token": TOKEN}}})
        for _ in GAPS:
            self.app.ok("add_record", {"record": {"record_type": "credential", "connection_id": shop,
                                                  "params": {"token": TOKEN}}})
        self.driver.refresh()
        self.app.wait_for(lambda: self.driver.execute_script("return document.body.className") == "main")
        time.sleep(0.3)
        self.rail("Connections")
        self.click_text("Shop")
        for gap in GAPS:
            self.app.wait_for(lambda: self.route() == f"#/connections/{shop}")
            self.wait_text("Credentials")
            credentials = [c["credential_id"] for c in self.app.ok("get_credentials", {"connection_id": shop})]
            self.click_text(credentials[-1])
            remove = self.button("Remove")
            time.sleep(0.3)
            self.watch(".ui-credentials-grid .form-label-action button")
            self.double_click(remove, gap)
            time.sleep(1.5)
            left = [c["credential_id"] for c in self.app.ok("get_credentials", {"connection_id": shop})]
            self.assertEqual(left, credentials[:-1], (gap, self.seen()))
            self.assertEqual([c["name"] for c in self.seen()[0][:1]], ["Remove"])
            # The second click opens the new-credential pane only when it
            # was made on "New", shown once the removal was done.
            opened = self.route().endswith("/credentials/add")
            self.assertEqual(opened, self.second_click_meant("New"), (gap, self.seen(), self.route()))
            if gap == GAPS[0]:
                capture_screen("clicks-removed-once")
            if opened:
                self.press("Close")

    def test_two_clicks_on_download_download_once(self):
        for gap in GAPS:
            if gap != GAPS[0]:
                self.end()
                self.begin("clicks")
            # The archive comes in small pieces, so that the bar shows a while.
            self.start(self.service.url + "_fault/pieces:128/")
            self.rail("Extensions")
            self.click_text("Demo Shop")
            download = self.button("Download")
            time.sleep(0.3)
            self.watch(".extension-pane-start")
            self.double_click(download, gap)
            self.wait_text("Version", timeout=30)
            time.sleep(1)
            self.assertEqual(self.service.paths().count("desktop/download"), 1, (gap, self.seen()))
            self.assertEqual([c["name"] for c in self.seen()[0][:1]], ["Download"])
            self.assertTrue(self.shown("Installed"))
            if gap == GAPS[-1]:
                capture_screen("clicks-downloaded-once")

    def test_stop_twice_then_run_never_has_two_runs_going_at_once(self):
        self.start()
        ids = [self.app.ok("add_record", {"record": {
            "record_type": "task", "title": title, "sql_query": sql, "connections": [], "target_table": table}})
            for title, sql, table in (("A slow", SLOW, "slow"), ("B second", "select 2 as two", "second"),
                                      ("C third", "select 3 as three", "third"))]
        self.driver.refresh()
        self.app.wait_for(lambda: self.driver.execute_script("return document.body.className") == "main")
        time.sleep(0.3)
        self.rail("Tasks")
        self.wait_text("A slow")
        self.press("Run all")
        self.wait_text("Unselect all")
        run = self.driver.find_element(By.CSS_SELECTOR, ".run-tasks-pane-run button")
        self.press("Run")

        def runs():
            return [r for task in ids for r in self.app.ok("get_task_runs", {"task_id": task, "limit": 100})]

        for _ in range(3):
            # While the first task runs: Stop twice, 130 ms apart; then Run.
            if run.text == "Run":
                run.click()
            self.app.wait_for(lambda: run.text == "Stop" and any(r["status"] == "started" for r in runs()),
                              timeout=60)
            time.sleep(0.5)
            self.double_click(run, 130)
            time.sleep(0.7)
            run.click()
            time.sleep(0.3)
        capture_screen("clicks-stop-twice")
        # Everything started has ended and the pane rests; then one more
        # Run takes all three tasks through.
        self.app.wait_for(lambda: run.text == "Run" and all(r["status"] == "stopped" for r in runs()), timeout=120)
        before = len(runs())
        self.press("Run")
        self.app.wait_for(lambda: len(runs()) >= before + 3 and all(r["status"] == "stopped" for r in runs()),
                          timeout=120)
        self.app.wait_for(lambda: run.text == "Run")
        capture_screen("clicks-run-after-stops")
        spans = sorted((r["created_at"], r["created_at"] + r["duration"], r["task_id"]) for r in runs())
        going, end = [], 0
        for span in spans:
            if span[0] < end:
                going.append(span)
            end = max(end, span[1])
        self.assertEqual(going, [], spans)


    def test_the_menus_open_with_their_entries_in_two_themes(self):
        self.start()
        self.shop_with_a_task()
        self.driver.refresh()
        self.app.wait_for(lambda: self.driver.execute_script("return document.body.className") == "main")
        time.sleep(0.3)
        for theme in ("", "lavender"):
            self.theme(theme)
            name = theme or "mossy"
            # The pane's tools: a caret menu under the header.
            self.rail("Tasks")
            self.click_text("Orders")
            self.press("More actions")
            self.wait_text("Remove")
            self.assertEqual(self.nothing_spills(), [])
            capture_screen(f"clicks-tools-menu-{name}")
            self.click_text("Target table")  # a click anywhere closes it
            self.app.wait_for(lambda: not self.shown("Remove"))
            # The token's mode: a choice menu in the credential form.
            self.rail("Connections")
            self.press("Add new")
            self.step("Extension")
            self.click_text("Demo Shop")
            self.press("Next")
            self.step("Credentials")
            self.click_text("Manual entry")
            self.wait_text("Quorvel Vault")
            self.assertEqual(len(self.shown("Manual entry")), 2)
            self.assertEqual(self.nothing_spills(), [])
            capture_screen(f"clicks-mode-menu-{name}")
            self.click_text("Quorvel Vault")
            self.wait_text("Quorvel exchanges Vault tokens to a fresh access token as needed.")
            self.press("Close")

if __name__ == "__main__":
    unittest.main(verbosity=2)
