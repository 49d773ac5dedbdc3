"""What a user does in the application's windows, for the window tests and
the walk through the main job: start it and give the password, use the rail,
press what is shown by its text or accessible name, type, look at the
columns. Mixed into a class that sets `app` (a quorvel_app.App), `driver`,
`home`, `service` (a StandIn) and `browser` (a Browser) as it starts.
"""

import os
import shutil
import subprocess
import tempfile
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from quorvel_app import BINARY, BUILD, App, StandIn, capture_screen, x_window

BODY_MODE = "return document.body.className"

FIND_BUTTON = """
const name = arguments[0];
for (const b of document.querySelectorAll('button')) {
  const label = b.getAttribute('aria-label') || b.textContent.trim();
  if (label === name && b.getClientRects().length > 0) return b;
}
return null;
"""
TOKEN = "demo-token"


def literal(text):
    """The text as an XPath string literal."""
    if "'" not in text:
        return f"'{text}'"
    return "concat('" + text.replace("'", "',\"'\",'") + "')"


class Browser:
    """A stand-in for the system's web browser and file manager: GIO's
    default handler of http and https addresses, folders and plain files in
    the test's own data and configuration folders, which writes each address
    it is asked to open to a file."""

    KINDS = ("x-scheme-handler/http", "x-scheme-handler/https", "inode/directory", "text/plain")

    def __init__(self, data, config):
        self.log = os.path.join(config, "opened.txt")
        script = os.path.join(config, "browser.sh")
        with open(script, "w") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{self.log}'\n")
        os.chmod(script, 0o755)
        apps = os.path.join(data, "applications")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, "quorvel-test-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Test browser\nNoDisplay=true\n"
                    f"Exec={script} %u\nMimeType={';'.join(self.KINDS)};\n")
        with open(os.path.join(config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n" +
                    "".join(f"{kind}=quorvel-test-browser.desktop\n" for kind in self.KINDS))

    def opened(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [line.strip() for line in f if line.strip()]


def fill_folder(folder, lines):
    """Runs the commands through quorvel-call over the data folder, as a
    script beside the application would; every one must succeed."""
    run = subprocess.run([os.path.join(BUILD, "bin", "quorvel-call")], input="\n".join(lines) + "\n",
                         env=dict(os.environ, XDG_DATA_HOME=folder), capture_output=True, text=True, timeout=600)
    failed = [line for line in run.stdout.splitlines() if " err " in line]
    assert (run.returncode, failed[:3]) == (0, []), (run.returncode, failed[:3], run.stderr[-500:])


class UserActions:
    def begin(self, name, *service_options):
        """A fresh data and configuration folder, the recording browser and
        the stand-in (with its options); the application is started later."""
        self.home = tempfile.mkdtemp(prefix=f"quorvel-{name}-")
        self.config = os.path.join(self.home, "config")
        os.makedirs(self.config)
        os.environ["XDG_CONFIG_HOME"] = self.config
        self.browser = Browser(self.home, self.config)
        self.service = StandIn(self.home, *service_options)
        self.app = None

    def end(self):
        """Quits the application and the stand-in and forgets the folders."""
        if self.app:
            self.app.quit()
        self.service.stop()
        for name in ("QUORVEL_SERVICE_URL", "XDG_CONFIG_HOME"):
            os.environ.pop(name, None)
        shutil.rmtree(self.home, ignore_errors=True)


    def start(self, service_url=None):
        """A first start: the password, twice, then the main view."""
        os.environ["QUORVEL_SERVICE_URL"] = service_url or self.service.url
        self.app = App(self.home, binary=BINARY)
        self.driver = self.app.driver
        self.app.wait_for(lambda: self.driver.execute_script(BODY_MODE) == "start")
        time.sleep(0.3)
        first, second = self.driver.find_elements(By.CSS_SELECTOR, "input.main-secret-field")
        first.send_keys("pw")
        second.send_keys("pw" + Keys.ENTER)
        self.app.wait_for(lambda: self.driver.execute_script(BODY_MODE) == "main")
        time.sleep(0.3)

    def start_again(self):
        """Quits and starts the application over the same data folder, then
        unlocks it with the password: the page reads everything afresh."""
        self.app.quit()
        self.unlock()

    def unlock(self, timeout=15.0):
        """The start of a user who has a password: the application over the
        data folder, then the password given."""
        os.environ.setdefault("QUORVEL_SERVICE_URL", self.service.url)
        self.app = App(self.home, binary=BINARY)
        self.driver = self.app.driver
        self.app.wait_for(lambda: self.driver.execute_script(BODY_MODE) == "login", timeout=timeout)
        time.sleep(0.3)
        self.driver.find_element(By.CSS_SELECTOR, "input.main-secret-field").send_keys("pw" + Keys.ENTER)
        self.app.wait_for(lambda: self.driver.execute_script(BODY_MODE) == "main", timeout=timeout)
        time.sleep(0.3)

    def editor_window(self, main):
        """Switches to the window beside `main` once it opens and its SQL
        editor shows; answers its handle."""
        handle = self.app.wait_for(lambda: [h for h in self.driver.window_handles if h != main])[0]
        self.driver.switch_to.window(handle)
        self.app.wait_for(lambda: self.driver.find_elements(By.CSS_SELECTOR, ".editor-view.is-loaded .cm-content"))
        time.sleep(0.5)
        return handle

    def shown(self, text, within=None):
        """The displayed elements whose own text is `text`."""
        root = within or self.driver
        found = root.find_elements(By.XPATH, f".//*[normalize-space(text())={literal(text)}]")
        return [e for e in found if e.is_displayed()]

    def wait_text(self, text, timeout=15.0):
        return self.app.wait_for(lambda: self.shown(text), timeout=timeout)[0]

    def click_text(self, text):
        self.wait_text(text).click()

    def button(self, name):
        """The displayed button whose accessible name or text is `name`
        (found in one call into the page: a busy machine makes every call
        slow)."""
        return self.app.wait_for(lambda: self.driver.execute_script(FIND_BUTTON, name))

    def press(self, name):
        self.button(name).click()

    def press_and_wait(self, name, timeout=15.0):
        """Presses the button, then waits until it can be pressed again: the
        list a Refresh re-reads takes no clicks until then."""
        self.press(name)
        time.sleep(0.1)
        self.app.wait_for(lambda: self.button(name).is_enabled(), timeout=timeout)

    def column_text(self, column):
        return self.driver.execute_script(f"return document.querySelector('.main-split-{column}').innerText")

    def pane_text(self):
        return self.column_text("pane")

    def list_text(self):
        return self.column_text("list")

    def rail(self, name):
        self.driver.find_element(By.CSS_SELECTOR, f".main-menu button[aria-label={literal(name)}]").click()
        time.sleep(0.4)

    def theme(self, name):
        self.app.ok("plugin:event|emit", {"event": "app-event", "payload": {"event": "theme", "value": name}})
        self.app.wait_for(lambda: self.driver.execute_script("return document.body.dataset.theme || ''") == name)
        time.sleep(0.3)

    def window_size(self, width, height):
        window = self.app.wait_for(lambda: x_window("Quorvel"))
        subprocess.run(["xdotool", "windowsize", "--sync", window, str(width), str(height)], check=True, timeout=10)
        time.sleep(0.5)

    def nothing_spills(self):
        """No element of the split area reaches past the window's right edge
        or under the rail."""
        return self.driver.execute_script("""
          const out = [];
          for (const e of document.querySelectorAll('.main-split *')) {
            const r = e.getBoundingClientRect();
            if (r.width === 0 || r.height === 0 || getComputedStyle(e).visibility === 'hidden') continue;
            let clipped = false;
            for (let p = e.parentElement; p && p !== document.body; p = p.parentElement) {
              const s = getComputedStyle(p);
              if (s.overflowX !== 'visible' || s.overflowY !== 'visible') {
                const c = p.getBoundingClientRect();
                if (r.right > c.right + 1 || r.left < c.left - 1) clipped = true;
                break;
              }
            }
            if (r.right > window.innerWidth + 1 || r.left < 52 - 1 || clipped) out.push(e.className || e.tagName);
          }
          return out;""")

    def install_demo_shop(self):
        self.rail("Extensions")
        self.click_text("Demo Shop")
        self.press("Download")
        self.wait_text("Version", timeout=30)

    def textbox(self):
        """The displayed multi-line text block of a credential form."""
        return self.app.wait_for(lambda: [e for e in self.driver.find_elements(By.CSS_SELECTOR, "[role=textbox]")
                                          if e.is_displayed()])[0]

    def step(self, name):
        self.app.wait_for(lambda: self.driver.find_element(By.CSS_SELECTOR, ".ui-stepper-label").text == name)
        time.sleep(0.3)

    def retype(self, field, text):
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(Keys.BACKSPACE)
        if text:
            field.send_keys(text)

    def new_connection(self, name, credentials, shot=None):
        """The wizard from the list's Add new to its Save; `credentials`
        fills the second step."""
        self.press("Add new")
        self.step("Extension")
        if shot:
            capture_screen(f"{shot}-1-extension")
        self.click_text("Demo Shop")
        self.press("Next")
        self.step("Credentials")
        credentials()
        if shot:
            capture_screen(f"{shot}-2-credentials")
        self.press("Next")
        self.step("Connection")
        field = self.driver.find_element(By.CSS_SELECTOR, ".main-split-pane input[type=text]")
        assert field.get_attribute("value") == "My Demo Shop", field.get_attribute("value")
        self.retype(field, name)
        if shot:
            capture_screen(f"{shot}-3-connection")
        # A quick second click on Save must not make a second connection.
        ActionChains(self.driver).double_click(self.button("Save")).perform()
        self.app.wait_for(lambda: self.driver.execute_script("return location.hash").startswith("#/connections/")
                          and "add" not in self.driver.execute_script("return location.hash"))
        self.wait_text("Credentials")
        time.sleep(0.5)

    def shop_with_a_task(self, title="Shop"):
        """The Demo Shop installed, a connection (of that title) and a task
        over it, and one finished run of the task, made through the bridge;
        answers the connection's and the task's ids."""
        self.app.ok("download_extension", {"extension_id": "pull"})
        connection = self.app.ok("add_record", {"record": {
            "record_type": "connection", "extension_id": "pull", "title": title, "prefix": "shop_",
            "params": {"token": TOKEN}}})
        task = self.app.ok("add_record", {"record": {
            "record_type": "task", "title": "Orders", "sql_query": "select order_id, amount from shop_demo_orders",
            "connections": [connection], "target_table": "orders"}})
        run = self.app.ok("run_task", {"task_id": task})
        self.app.wait_for(lambda: self.app.ok("get_task_run", {"task_run_id": run["task_run_id"]})["status"]
                          == "stopped", timeout=30)
        return connection, task

    def query(self, connection_id, sql):
        """The connection's rows through an editor's workspace, as the SQL
        editor would get them."""
        editor = self.app.ok("open_editor", {"editor_type": "play", "connections": [connection_id],
                                             "sql_query": ""})
        try:
            self.app.ok("manage_editor", {"editor_id": editor, "step_name": "connect"})
            self.app.ok("change_editor", {"editor_id": editor, "connection_ids": [connection_id]})
            return self.app.ok("editor_query", {"editor_id": editor, "sql_query": sql})["rows"]
        finally:
            self.app.wait_for(lambda: x_window("Editor"))
            self.app.ok("manage_editor", {"editor_id": editor, "step_name": "close"})
            self.app.ok("close_window", {"window_name": "editor"})
            self.app.wait_for(lambda: x_window("Editor") is None)

