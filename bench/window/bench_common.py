"""What the window benchmarks share: where the programs and the page files
are, the error a failed step raises, the figures (percentile, median), an
application over a data folder of its own, the catalogue's address pointed
at nothing, and the page script that waits until the page has painted.
"""

import contextlib
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "window"))

import quorvel_app  # noqa: E402  (found through the path above)
from peak_memory import children_by_parent  # noqa: E402

BUILD = os.path.abspath(quorvel_app.BUILD)
QUORVEL = quorvel_app.SHELL_BINARY  # the application over the fixture page
QUORVEL_CALL = os.path.join(BUILD, "bin", "quorvel-call")
BARE_WEBVIEW = os.path.join(BUILD, "bench", "quorvel-bare-webview")


# Resolves after two frames: whatever the page had to paint is painted.
SETTLE = """
const done = arguments[0];
requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
"""


class BenchError(Exception):
    """A step of a benchmark that failed; its text says which and why."""


def application_pid(app, binary):
    """The process of `binary` that the app's driver started (the
    application itself, not its web processes)."""
    for pid in children_by_parent().get(app.driver.service.process.pid, []):
        try:
            if os.readlink(f"/proc/{pid}/exe") == binary:
                return pid
        except OSError:
            continue
    raise BenchError(f"the {os.path.basename(binary)} process of the driver was not found")


class AppOnFolder:
    """The application over the data folder `home`, which close() removes
    with it. A subclass starts it in _open() (setting `app`); a failure
    there closes it."""

    def __init__(self, home):
        self.home = home
        self.app = None
        try:
            self._open()
        except BaseException:
            self.close()
            raise

    def _open(self):
        raise NotImplementedError

    def close(self):
        if self.app:
            self.app.quit()
            self.app = None
        shutil.rmtree(self.home, ignore_errors=True)


@contextlib.contextmanager
def no_service():
    """Meanwhile the maker's service is a loopback port nothing answers on:
    the catalogue is not fetched from anywhere."""
    saved = os.environ.get("QUORVEL_SERVICE_URL")
    os.environ["QUORVEL_SERVICE_URL"] = f"http://127.0.0.1:{quorvel_app.free_port()}/"
    try:
        yield
    finally:
        if saved is None:
            os.environ.pop("QUORVEL_SERVICE_URL", None)
        else:
            os.environ["QUORVEL_SERVICE_URL"] = saved


def page_file(name):
    with open(os.path.join(HERE, name), encoding="utf-8") as f:
        return f.read()


def percentile(values, p):
    """The nearest-rank percentile p (0 < p <= 100) of a non-empty list."""
    ordered = sorted(values)
    rank = max(1, -(-len(ordered) * p // 100))
    return ordered[int(rank) - 1]


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2
