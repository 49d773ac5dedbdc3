"""One run of the real application, driven by WebKitWebDriver, and what the
tests see of the display around it.

Shared by the window tests and the window benchmarks. App starts
build/bin/quorvel with --automation over a fresh data folder (XDG_DATA_HOME)
unless it is handed one; it needs a display (xvfb-run -a dbus-run-session).
The application runs once per user: App.quit waits until it has ended, so
that the next App starts a new one.
"""

import json
import os
import subprocess
import tempfile
import time
import warnings

from selenium.common.exceptions import WebDriverException
from selenium.webdriver.remote.webdriver import WebDriver as RemoteWebDriver
from selenium.webdriver.webkitgtk.options import Options
from selenium.webdriver.webkitgtk.service import Service

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("QUORVEL_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
BINARY = os.path.abspath(os.path.join(BUILD, "bin", "quorvel"))
# The same program over the small fixture page, which does nothing by itself
# (it does not even show its window): the shell's tests and benchmarks.
SHELL_BINARY = os.path.abspath(os.path.join(BUILD, "bin", "quorvel-fixture"))
SHOTS = os.environ.get("QUORVEL_SCREENSHOTS", os.path.join(BUILD, "window-screenshots"))

# A call through the page's bridge, answered as {"ok": bool, "value": ...}.
INVOKE = """
const [name, args, done] = arguments;
window.__quorvel.post(name, args).then(
  (value) => done({ ok: true, value }),
  (value) => done({ ok: false, value }));
"""

# A fetch from the page: the answer's status, content type, policy headers
# and text, or the error it failed with.
FETCH = """
const [address, done] = arguments;
fetch(address).then(async (r) => done({
  status: r.status, type: r.headers.get('content-type'),
  policy: r.headers.get('content-security-policy'),
  sniff: r.headers.get('x-content-type-options'), text: await r.text() }),
  (e) => done({ error: String(e) }));
"""


APP_ID = "com.pellimore.quorvel"


class QuorvelOptions(Options):
    """WebKitGTK's options with W3C capabilities only: the defaults' legacy
    "platform" and "version" are converted with a warning on every start."""

    @property
    def default_capabilities(self):
        return {}


class Driver(RemoteWebDriver):
    """WebKitWebDriver started as selenium's WebKitGTK class starts it, but
    through the arguments its version no longer deprecates (that class
    passes desired capabilities and keep_alive, each warned about)."""

    def __init__(self, executable, options, log_path):
        self.service = Service(executable, log_path=log_path)
        self.service.start()
        try:
            super().__init__(command_executor=self.service.service_url, options=options)
        except BaseException:
            self.service.stop()
            raise
        self._is_remote = False

    def quit(self):
        try:
            super().quit()
        finally:
            self.service.stop()


def wait_until(condition, timeout=15.0, what="a condition"):
    end = time.time() + timeout
    while time.time() < end:
        if condition():
            return
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def app_is_running():
    """Whether an instance holds the application's name on the session bus."""
    answer = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                             "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", APP_ID],
                            capture_output=True, text=True)
    return "true" in answer.stdout


def activate_action(name):
    """Chooses a menu item as the desktop does, through the application's
    actions on the session bus."""
    return subprocess.run(["gdbus", "call", "--session", "--dest", APP_ID, "--object-path",
                           "/" + APP_ID.replace(".", "/"), "--method", "org.gtk.Actions.Activate", name, "[]", "{}"],
                          capture_output=True, text=True, timeout=10)


def capture_screen(name):
    """A picture of the whole virtual display, window frames and menus
    included (the driver's screenshots hold only the page)."""
    time.sleep(0.5)  # the display shows the page's last frame a moment later
    # gi's importer is of an older kind that Python warns about on import.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ImportWarning)
        import gi
        gi.require_version("Gdk", "3.0")
        from gi.repository import Gdk
    root = Gdk.get_default_root_window()
    pixbuf = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
    os.makedirs(SHOTS, exist_ok=True)
    path = os.path.join(SHOTS, name + ".png")
    pixbuf.savev(path, "png", [], [])
    return path


def children(pid):
    """The ids of the processes whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                # The name, in brackets, may hold blanks: the fields after it count.
                if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                    found.append(int(entry))
        except (OSError, IndexError, ValueError):
            pass  # ended meanwhile
    return sorted(found)


def resident_bytes(pid):
    """The process's resident memory, from /proc."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise AssertionError(f"no VmRSS for process {pid}")


def window_geometry(window):
    """Position and size of an X window, as xdotool reports them."""
    return subprocess.run(["xdotool", "getwindowgeometry", window], capture_output=True, text=True).stdout.split("\n", 1)[1]


def x_window(title):
    """The X id of the mapped top-level window with this title, or None."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], capture_output=True,
                           text=True).stdout.split()
    return found[0] if len(found) == 1 else None


def has_focus(window):
    """Gives the X window the focus; whether it has it a moment later (on a
    loaded machine another window of the program can take it back). A
    window takes a driver's click only while it has the focus."""
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=10)
    time.sleep(0.2)
    focused = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True).stdout.strip()
    return focused == window


class App:
    """One run of the application with its own data folder."""

    def __init__(self, home=None, binary=SHELL_BINARY):
        self.home = home or tempfile.mkdtemp(prefix="quorvel-window-")
        # A running instance would take this start over: the driver would
        # wait for a window that never comes.
        wait_until(lambda: not app_is_running(), what="an earlier instance to end")
        os.environ["XDG_DATA_HOME"] = self.home
        options = QuorvelOptions()
        options.binary_location = binary
        options.add_argument("--automation")
        options.set_capability("browserName", "Quorvel")
        self.driver = Driver(os.environ.get("QUORVEL_WEBDRIVER", "WebKitWebDriver"), options,
                             os.path.join(self.home, "driver.log"))
        self.driver.set_script_timeout(20)
        self.wait_for(lambda: self.driver.execute_script("return !!window.__quorvel"))

    def process(self):
        """The application's own process (the UI process, not its web
        processes): the one the driver started."""
        return children(self.driver.service.process.pid)[0]

    def invoke(self, name, args=None):
        return self.driver.execute_async_script(INVOKE, name, args if args is not None else {})

    def ok(self, name, args=None):
        reply = self.invoke(name, args)
        if not reply["ok"]:
            raise AssertionError(f"{name} failed: {reply['value']!r}")
        return reply["value"]

    def wait_for(self, condition, timeout=15.0):
        end = time.time() + timeout
        while time.time() < end:
            try:
                value = condition()
            except Exception:  # the page may be between loads
                value = None
            if value:
                return value
            time.sleep(0.1)
        raise AssertionError("timed out waiting")

    def screenshot(self, name):
        os.makedirs(SHOTS, exist_ok=True)
        path = os.path.join(SHOTS, name + ".png")
        self.driver.save_screenshot(path)
        return path

    def quit(self):
        # Closing the last window ends the application, so the driver may
        # find its window gone by the time it ends the session.
        try:
            self.driver.quit()
        except WebDriverException:
            pass
        # One instance per user: the next start must not find this one. The
        # driver closes the windows as it ends, unless it is itself ended
        # first (a busy machine): then the menu's Quit ends the application.
        try:
            wait_until(lambda: not app_is_running(), timeout=5.0, what="the application to end")
            return
        except AssertionError:
            activate_action("quit")
        try:
            wait_until(lambda: not app_is_running(), what="the application to end")
        except AssertionError as e:
            still = subprocess.run(["pgrep", "-a", "quorvel"], capture_output=True, text=True).stdout
            raise AssertionError(f"{e}; still running:\n{still}") from None


class StandIn:
    """The local stand-in of the maker's service (tools/service) with the
    catalogue that offers the Demo Shop; every request goes to its log."""

    def __init__(self, folder, *options):
        self.log = os.path.join(folder, "requests.log")
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(SOURCE, "tools", "service", "service.py"), "--extensions",
             os.path.join(SOURCE, "tools", "service", "catalogue"), "--files-dir", os.path.abspath(BUILD),
             "--request-log", self.log, *options], stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline().split()[1])
        self.url = f"http://127.0.0.1:{self.port}/"

    def paths(self):
        """The paths requested so far, in order."""
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [json.loads(line)["path"] for line in f if line.strip()]

    def stop(self):
        self.process.terminate()
        self.process.wait()
        self.process.stdout.close()


def free_port():
    """A loopback port nothing listens on (closed at once after binding)."""
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
