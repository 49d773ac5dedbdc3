#!/usr/bin/env python3
"""The main window's screens as a new user works in them: the extension
catalogue and a download (its bar drawn to the per cent it shows), an
update that a refresh brings to an open pane, a catalogue that could not be
fetched at the first start, the connections with their credentials (a
catalogue's long parameter labels in the smallest window, the pane's tools
beside its error box), and the quick search.
Driven through what a user sees (texts, clicks, keys) in the
real window under a display (the CTest entry uses xvfb-run -a
dbus-run-session); the stand-in of the maker's service serves the catalogue.
Screenshots go to the build folder's window-screenshots.
"""

import json
import os
import shutil
import subprocess
import time
import unittest

from selenium.common.exceptions import ElementClickInterceptedException
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from quorvel_app import SOURCE, StandIn, capture_screen, x_window
from user import TOKEN, UserActions

# A parameter label of one word, far wider than the pane.
LONG_LABEL = "customer_account_identifier_of_the_reporting_workspace_as_given_by_the_service"
MINIMUM = (470, 350)
CATALOGUE_FAILED = "The extension catalogue could not be fetched: Service temporarily unavailable"

# Every drawn frame while the download bar shows: the per cent shown beside
# the bar and the fill's drawn width as a per cent of its track.
FOLLOW_BAR = """
  window.__bar = [];
  const frame = () => {
    const shown = document.querySelector('.ui-download-bar-percent');
    const fill = document.querySelector('.ui-download-bar-fill');
    const track = document.querySelector('.ui-download-bar-track');
    if (shown && fill && track) {
      window.__bar.push([parseInt(shown.textContent, 10),
                         fill.getBoundingClientRect().width / track.getBoundingClientRect().width * 100]);
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);"""

# What lies over the controls named (what, selector, within): each must be
# drawn, be the topmost element at its centre and in its upper quarter (its
# first line), and meet none of the rectangles of `over`; answers the
# faults found.
UNCOVERED = """
  const [controls, over] = arguments;
  const meets = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  const covers = [...document.querySelectorAll(over)].map((e) => e.getBoundingClientRect());
  const faults = [];
  for (const [what, selector] of controls) {
    const e = [...document.querySelectorAll(selector)].find((c) => c.getClientRects().length > 0);
    if (!e) {
      faults.push(`${what}: not shown`);
      continue;
    }
    const r = e.getBoundingClientRect();
    if (covers.some((c) => meets(r, c))) faults.push(`${what}: meets ${over}`);
    const x = r.left + r.width / 2;
    for (const y of [r.top + r.height / 2, r.top + Math.max(2, r.height / 4)]) {
      const hit = document.elementFromPoint(x, y);
      if (!hit || !e.contains(hit)) faults.push(`${what}: under ${hit ? hit.className || hit.tagName : 'nothing'} at ${y}`);
    }
  }
  return faults;"""
# What the columns draw that meets the notice.
UNDER_NOTICE = """
  const n = document.querySelector('.app-notice').getBoundingClientRect();
  return [...document.querySelectorAll('.main-split *')].filter((e) => {
    const r = e.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && r.left < n.right && n.left < r.right && r.top < n.bottom && n.top < r.bottom;
  }).map((e) => e.className || e.tagName);"""
HOME_CONTROLS = [("Search", ".main-search-header-input input"), ("welcome close", ".ui-home-welcome-close")]
EXTENSIONS_CONTROLS = [
    ("list header", ".extensions-list .main-list-header"),
    ("Refresh", ".extensions-list .main-list-header button[aria-label=Refresh]"),
    ("pane header", ".main-split-pane .main-pane-header"),
    ("error message", ".extensions-list .ui-error-box-message"),
    ("error close", ".extensions-list .ui-error-box button"),
]


class ScreensTest(UserActions, unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.begin("screens")

    def tearDown(self):
        self.end()

    # The screens.

    def test_the_catalogue_and_a_download_with_its_progress(self):
        # The archive comes in small pieces, so that the bar moves.
        self.start(self.service.url + "_fault/pieces:128/")
        self.rail("Extensions")
        self.wait_text("Available")
        capture_screen("screens-catalogue")
        self.assertIn("Demo Shop", self.list_text())
        self.assertTrue(self.shown("Install"))

        before = self.service.paths().count("desktop/extensions")
        self.press_and_wait("Refresh")
        self.assertGreater(self.service.paths().count("desktop/extensions"), before)
        self.wait_text("Demo Shop")

        self.click_text("Demo Shop")
        self.wait_text("Download")
        self.assertIn("Orders and customers", self.list_text())
        # Every percentage the bar shows, as the page draws it.
        self.driver.execute_script("""
          window.__percents = [];
          new MutationObserver(() => {
            const text = document.querySelector('.main-split-pane')?.innerText ?? '';
            const seen = /(\\d+) %/.exec(text);
            if (seen && window.__percents.at(-1) !== seen[1]) window.__percents.push(seen[1]);
          }).observe(document.body, { subtree: true, childList: true, characterData: true });""")
        self.press("Download")
        self.app.wait_for(lambda: len(self.driver.execute_script("return window.__percents")) >= 2, timeout=30)
        self.assertIn("Downloading...", self.pane_text())
        capture_screen("screens-download-progress")

        self.wait_text("Version", timeout=30)
        self.wait_text("1.0.0")
        self.assertIn("pull-1.0.0.zip", self.pane_text())
        self.assertNotIn("Download", [b.text for b in self.driver.find_elements(By.CSS_SELECTOR, "button")])
        self.assertTrue(self.shown("Installed"))
        self.assertFalse(self.shown("Available"))
        capture_screen("screens-extension-installed")
        self.assertEqual(self.service.paths().count("desktop/download"), 1)
        percents = [int(p) for p in self.driver.execute_script("return window.__percents")]
        self.assertGreater(len(set(percents)), 1, percents)
        self.assertEqual(percents, sorted(percents))

        # An archive gone from its folder cannot be shown: the pane says why.
        archive = os.path.join(self.home, "com.pellimore.quorvel", "download", "pull-1.0.0.zip")
        os.remove(archive)
        self.press("Show in the file manager")
        self.app.wait_for(lambda: f"There is no item at {archive}" in self.pane_text())
        capture_screen("screens-archive-gone")
        self.assertEqual(self.browser.opened(), [])

        self.theme("pumpkin")
        capture_screen("screens-extension-pumpkin")
        self.window_size(470, 350)
        self.assertEqual(self.nothing_spills(), [])
        capture_screen("screens-extension-small")


    def test_an_open_extension_pane_offers_the_update_a_refresh_brings(self):
        # The Demo Shop's entry in a folder of the test's: the maker can
        # publish a newer revision of it while the application runs.
        folder = os.path.join(self.home, "catalogue")
        shutil.copytree(os.path.join(SOURCE, "tools", "service", "catalogue"), folder)
        self.service.stop()
        self.service = StandIn(self.home, "--extensions", folder)
        self.start()
        self.install_demo_shop()
        self.wait_text("1.0.0")
        pane_buttons = lambda: [b.text for b in self.driver.find_elements(By.CSS_SELECTOR, ".main-split-pane button")
                                if b.is_displayed()]
        self.assertNotIn("Update", pane_buttons())
        self.assertNotIn("Update", self.list_text())

        entry = os.path.join(folder, "pull", "extension.json")
        with open(entry) as f:
            newer = json.load(f)
        newer.update(revision=2, version="1.1.0")
        with open(entry, "w") as f:
            json.dump(newer, f)
        # Refreshed with the pane open: the list and the pane show the update.
        self.press_and_wait("Refresh")
        self.app.wait_for(lambda: "Update" in self.list_text())
        self.app.wait_for(lambda: "Update" in pane_buttons(), timeout=3)
        self.assertIn("1.0.0", self.pane_text())
        capture_screen("screens-extension-update")

        self.press("Update")
        self.wait_text("1.1.0", timeout=30)
        self.assertIn("pull-1.1.0.zip", self.pane_text())
        self.assertNotIn("Update", pane_buttons())
        self.assertNotIn("Update", self.list_text())
        capture_screen("screens-extension-updated")

    def test_the_download_bar_draws_the_per_cent_it_shows(self):
        # Two copies of the Demo Shop, one downloaded in each theme and size;
        # their archives come in small pieces, a progress report each.
        folder = os.path.join(self.home, "catalogue")
        shutil.copytree(os.path.join(SOURCE, "tools", "service", "catalogue"), folder)
        with open(os.path.join(folder, "pull", "extension.json")) as f:
            copy = json.load(f)
        copy.update(extension_id="pull_copy", title="Demo Shop Copy", file_name="pull_copy",
                    archive_files={"pull_copy.dylib": "{files_dir}/extensions/pull.dylib"})
        os.makedirs(os.path.join(folder, "pull_copy"))
        shutil.copy(os.path.join(folder, "pull", "icon.svg"), os.path.join(folder, "pull_copy"))
        with open(os.path.join(folder, "pull_copy", "extension.json"), "w") as f:
            json.dump(copy, f)
        self.service.stop()
        self.service = StandIn(self.home, "--extensions", folder)
        self.start(self.service.url + "_fault/pieces:64/")

        for label, title in (("mossy-default", "Demo Shop"), ("smokey-minimum", "Demo Shop Copy")):
            if label.startswith("smokey"):
                self.rail("Settings")
                self.click_text("General")
                self.press("Smokey")
                self.window_size(*MINIMUM)
            self.rail("Extensions")
            self.click_text(title)
            self.wait_text("Download")
            self.driver.execute_script(FOLLOW_BAR)
            self.press("Download")
            self.app.wait_for(lambda: any(40 <= shown <= 80 for shown, _ in self.driver.execute_script(
                "return window.__bar")), timeout=30)
            # Scrolled to, as a user would in the smallest window.
            self.driver.execute_script("document.querySelector('.ui-download-bar').scrollIntoView({block: 'nearest'})")
            capture_screen(f"screens-download-bar-{label}")
            self.wait_text("Version", timeout=30)
            frames = self.driver.execute_script("return window.__bar")
            self.assertGreater(len({shown for shown, _ in frames}), 10, frames)
            # The shown per cent is whole, the fill's width exact to a pixel.
            apart = [(shown, round(drawn, 1)) for shown, drawn in frames if abs(shown - drawn) > 1.5]
            self.assertEqual(apart, [], f"{label}: {len(apart)} of {len(frames)} frames drawn apart from the text")

    def test_a_catalogue_that_could_not_be_fetched_at_the_first_start_hides_no_control(self):
        answers = os.path.join(self.home, "answers.json")
        with open(answers, "w") as f:
            json.dump({"desktop/extensions": {"status": 503, "json": {"message": "Service temporarily unavailable"}}}, f)
        self.service.stop()
        self.service = StandIn(self.home, "--answers", answers)
        self.start()
        self.wait_text(CATALOGUE_FAILED)

        def check(label):
            """What covers a control of Home and of Extensions, by screen."""
            faults = {}
            self.rail("Home")
            self.app.wait_for(lambda: self.driver.find_element(By.CSS_SELECTOR, ".main-search-header-input input"))
            faults["home"] = (self.driver.execute_script(UNCOVERED, HOME_CONTROLS, ".app-notice") +
                              self.driver.execute_script(UNDER_NOTICE))
            capture_screen(f"screens-catalogue-failed-{label}-home")
            self.rail("Extensions")
            try:
                self.press_and_wait("Refresh")
            except ElementClickInterceptedException:
                faults["extensions"] = ["Refresh: the click lands on something over it"]
                return faults
            self.app.wait_for(lambda: "Service temporarily unavailable" in self.list_text())
            faults["extensions"] = (self.driver.execute_script(UNCOVERED, EXTENSIONS_CONTROLS, ".app-notice") +
                                    self.driver.execute_script(UNDER_NOTICE))
            capture_screen(f"screens-catalogue-failed-{label}-extensions")
            return faults

        self.assertEqual(check("mossy-default"), {"home": [], "extensions": []})
        self.rail("Settings")
        self.click_text("General")
        self.press("Smokey")
        self.window_size(*MINIMUM)
        self.assertTrue(self.shown(CATALOGUE_FAILED))
        self.assertEqual(check("smokey-minimum"), {"home": [], "extensions": []})

        # Dismissed, it gives its room back to the columns.
        self.press("Dismiss")
        self.app.wait_for(lambda: not self.shown(CATALOGUE_FAILED))
        self.assertEqual(self.driver.execute_script(
            "return document.querySelector('.main-split').getBoundingClientRect().top"), 32)
        capture_screen("screens-catalogue-failed-dismissed")

    def test_the_pane_tools_stay_out_of_the_error_band(self):
        self.start()
        self.app.ok("download_extension", {"extension_id": "pull"})
        self.app.ok("add_record", {"record": {"record_type": "connection", "extension_id": "pull",
                                              "title": "My Demo Shop", "prefix": "shop_", "params": {"token": TOKEN}}})
        self.start_again()
        caret = [("More actions", ".main-split-pane button[aria-label='More actions']")]
        band = [("error message", ".main-split-pane .ui-error-box-message"),
                ("error close", ".main-split-pane .ui-error-box button")]
        for label in ("mossy-default", "smokey-minimum"):
            if label.startswith("smokey"):
                self.rail("Settings")
                self.click_text("General")
                self.press("Smokey")
                self.window_size(*MINIMUM)
            self.rail("Connections")
            self.click_text("My Demo Shop")
            self.press("Edit")
            name = self.app.wait_for(lambda: self.driver.find_element(By.CSS_SELECTOR,
                                                                      ".main-split-pane input[type=text]"))
            self.retype(name, "")
            self.press("Save")
            self.wait_text("Name is required")
            self.assertEqual(self.driver.execute_script(UNCOVERED, caret, ".main-split-pane .ui-error-box"), [])
            self.assertEqual(self.driver.execute_script(UNCOVERED, band, ".main-pane-tools"), [])
            capture_screen(f"screens-pane-tools-error-{label}")
            # The caret still opens its menu; the next click closes it.
            self.press("More actions")
            self.app.wait_for(lambda: [e.get_attribute("textContent").strip() for e in self.driver.find_elements(
                By.CSS_SELECTOR, ".ui-butmenu-item") if e.is_displayed()] == ["Remove"])
            self.press("More actions")
            self.app.wait_for(lambda: not self.driver.find_elements(By.CSS_SELECTOR, ".ui-butmenu-item"))
            self.press("Close")
            self.app.wait_for(lambda: "Edit" in self.pane_text())

    def test_connections_with_their_credentials_and_the_quick_search(self):
        self.start()
        self.install_demo_shop()
        self.rail("Connections")
        self.wait_text("You do not have any connections yet.")

        def token():
            box = self.textbox()
            box.click()
            box.send_keys(TOKEN)
            self.assertNotIn(TOKEN, self.pane_text().replace("Show", ""))

        self.new_connection("My Demo Shop", token, shot="screens-new-connection")
        connections = self.app.ok("get_connections")
        self.assertEqual([c["title"] for c in connections], ["My Demo Shop"])
        shop = connections[0]["connection_id"]
        self.assertEqual(connections[0]["prefix"], "shop_")
        self.assertIn("Default", self.pane_text())
        capture_screen("screens-connection")
        self.assertEqual(self.query(shop, "select count(*) from shop_demo_orders"), [[250]])

        # A second credential becomes the Default; the first, marked, goes.
        self.press("New")
        self.wait_text("API token")
        box = self.textbox()
        box.click()
        box.send_keys(TOKEN)
        self.press("Save")
        self.app.wait_for(lambda: "Previous" in self.pane_text())
        credentials = self.app.ok("get_credentials", {"connection_id": shop})
        self.assertEqual(len(credentials), 2)
        self.click_text(credentials[1]["credential_id"])
        self.press("Remove")
        self.app.wait_for(lambda: "Previous" not in self.pane_text())
        self.assertEqual([c["credential_id"] for c in self.app.ok("get_credentials", {"connection_id": shop})],
                         [credentials[0]["credential_id"]])

        # An empty name is refused and its field marked; Cancel restores it.
        self.press("Edit")
        name = self.app.wait_for(lambda: self.driver.find_element(By.CSS_SELECTOR, ".main-split-pane input[type=text]"))
        self.retype(name, "")
        self.press("Save")
        self.wait_text("Name is required")
        self.assertTrue(self.driver.find_elements(By.CSS_SELECTOR, ".main-split-pane .is-highlight input"))
        capture_screen("screens-connection-name-required")
        self.press("Close")
        self.app.wait_for(lambda: "Edit" in self.pane_text())
        self.assertIn("My Demo Shop", self.pane_text())

        # Sample mode needs no credentials.
        self.rail("Connections")
        self.new_connection("Sample shop", lambda: self.click_text("Sample mode"))

        # A vault token: the service's authorization page opens in the browser.
        self.rail("Connections")

        def vault():
            self.click_text("Manual entry")
            self.click_text("Quorvel Vault")
            self.wait_text("Quorvel exchanges Vault tokens to a fresh access token as needed.")
            self.press("New Vault token")
            self.app.wait_for(lambda: self.browser.opened())
            box = self.textbox()
            box.click()
            box.send_keys("vault-token")
        self.new_connection("Vault shop", vault)
        self.assertEqual(len(self.browser.opened()), 1)
        self.assertIn("authorize?extension_id=pull", self.browser.opened()[0])
        self.assertIn("desktop/authorize", self.service.paths())
        titles = sorted(c["title"] for c in self.app.ok("get_connections"))
        self.assertEqual(titles, ["My Demo Shop", "Sample shop", "Vault shop"])
        sample = [c["connection_id"] for c in self.app.ok("get_connections") if c["title"] == "Sample shop"][0]
        self.assertGreater(len(self.query(sample, "select * from shop_demo_orders")), 0)

        # Ctrl+L opens the quick search, which finds the connection.
        window = self.app.wait_for(lambda: x_window("Quorvel"))
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=10)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+l"], check=True, timeout=10)
        field = self.app.wait_for(lambda: [e for e in self.driver.find_elements(By.CSS_SELECTOR, ".main-search input")
                                           if e.is_displayed()])[0]
        time.sleep(0.3)
        field.send_keys("my demo")
        self.wait_text("My Demo Shop")
        capture_screen("screens-quick-search")
        field.send_keys(Keys.ENTER)
        self.app.wait_for(lambda: self.driver.execute_script("return location.hash") == f"#/connections/{shop}")
        self.app.wait_for(lambda: not field.is_displayed())

        self.theme("aqua")
        capture_screen("screens-connection-aqua")
        self.press("Add new")
        self.step("Extension")
        self.click_text("Demo Shop")
        self.press("Next")
        self.step("Credentials")
        self.window_size(470, 350)
        self.assertEqual(self.nothing_spills(), [])
        capture_screen("screens-new-connection-small-aqua")

    def test_a_catalogue_label_of_one_long_word_wraps_in_the_smallest_window(self):
        # A catalogue whose extension names its parameters in long words.
        folder = os.path.join(self.home, "catalogue")
        os.makedirs(folder)
        with open(os.path.join(folder, "wide.json"), "w") as f:
            json.dump({"title": "Wide Labels", "short": "Parameters named at length", "setup_config": {
                "account": {"label": LONG_LABEL, "data_type": "string", "is_required": True},
                "writes": {"label": LONG_LABEL + "_writes", "data_type": "write_flags", "is_required": False}}}, f)
        self.service.stop()
        self.service = StandIn(self.home, "--extensions", folder)
        self.start()
        self.window_size(470, 350)
        self.rail("Connections")
        self.press("Add new")
        self.step("Extension")
        self.click_text("Wide Labels")
        self.press("Next")
        self.step("Credentials")
        label = self.wait_text(LONG_LABEL)
        self.assertEqual(self.driver.execute_script("""
          const pane = document.querySelector('.main-split-pane .main-pane');
          return [pane.scrollWidth - pane.clientWidth,
                  ...[...pane.querySelectorAll('.form-label')].map((l) => l.scrollWidth - l.clientWidth)];"""),
            [0, 0, 0])
        self.assertGreater(label.size["height"], 2 * 18)
        self.assertEqual(self.nothing_spills(), [])
        capture_screen("screens-long-label-small")


if __name__ == "__main__":
    unittest.main(verbosity=2)
