"""Start-up: from the process's start until its main window is on the
display, shown by its page. Ours is the application over its real page and a
data folder that already holds its database (an ordinary start); the
baseline, quorvel-bare-start, a bare WebKitGTK window that loads one static
page from a custom scheme and is shown when the page asks. Both are found by
their title, "Quorvel", as soon as the display maps them.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time

from bench_common import BUILD, BenchError, median
from call_tool import CallTool
from quorvel_app import APP_ID, BINARY, app_is_running, wait_until, x_window

ROUNDS = 7
TIMEOUT = 30.0
BARE_START = os.path.join(BUILD, "bench", "quorvel-bare-start")


def time_to_window(argv, env):
    started = time.perf_counter()
    process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while x_window("Quorvel") is None:
            if process.poll() is not None:
                raise BenchError(f"{argv[0]} ended with {process.returncode} before its window showed")
            if time.perf_counter() - started > TIMEOUT:
                raise BenchError(f"{argv[0]} showed no window in {TIMEOUT:.0f} s")
        return time.perf_counter() - started
    finally:
        process.send_signal(signal.SIGTERM)
        process.wait()
        wait_until(lambda: x_window("Quorvel") is None and not app_is_running(), what="the window to go")


def run():
    home = tempfile.mkdtemp(prefix="quorvel-bench-start-")
    try:
        env = dict(os.environ, XDG_DATA_HOME=home)
        tool = CallTool(home)  # the data folder and its database, as after a first start
        tool.call("get_setup")
        tool.close()
        if not os.path.exists(os.path.join(home, APP_ID, "system.sqlite")):
            raise BenchError("quorvel-call made no database")
        ours, bare = [], []
        time_to_window([BINARY], env)  # warm the caches of both once
        time_to_window([BARE_START], env)
        for _ in range(ROUNDS):
            ours.append(time_to_window([BINARY], env))
            bare.append(time_to_window([BARE_START], env))
        o, b = median(ours) * 1000, median(bare) * 1000
        return (f"main window shown after start (median of {ROUNDS}): ours {o:.0f} ms, "
                f"bare WebKitGTK window {b:.0f} ms, ratio {o / b:.2f} (goal at most 1.5)")
    finally:
        shutil.rmtree(home, ignore_errors=True)
