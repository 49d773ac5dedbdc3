"""Command round trip through the real bridge: get_tasks with 100 tasks
stored, CALLS awaited calls timed one by one in the application's page,
against the bare web view (quorvel-bare-webview) answering the same reply
text at once. Both pages run the same loop, round_trips.js.
"""

import json
import os
import shutil
import subprocess
import tempfile

from bench_common import BARE_WEBVIEW, HERE, BenchError, median, page_file, percentile
from call_tool import CallTool
from quorvel_app import App

TASKS = 100
CALLS = 1000
WARMUP = 20
ROUNDS = 5

LOOP = page_file("round_trips.js") + """
const [calls, warmup, done] = arguments;
timeRoundTrips(window.__quorvel.post, calls, warmup).then(done, (e) => done({ failed: String(e) }));
"""


def store_tasks(home):
    """Adds the tasks through quorvel-call; answers get_tasks's reply text."""
    tool = CallTool(home)
    for i in range(1, TASKS + 1):
        tool.call("add_record", {"record": ["task", f"Task {i}", f"select {i} as n", [], f"table_{i}"]})
    reply = bytes(tool.call("get_tasks"))
    tool.close()
    return reply


def checked(result, side):
    if "failed" in result:
        raise BenchError(f"the {side} page failed: {result['failed']}")
    if result["answered"] != TASKS or len(result["times"]) != CALLS:
        raise BenchError(f"the {side} page was answered {result['answered']} tasks, not {TASKS}")
    return result["times"]


def ours_round(app):
    return checked(app.driver.execute_async_script(LOOP, CALLS, WARMUP), "application's")


def bare_round(reply_file):
    run = subprocess.run([BARE_WEBVIEW, HERE, reply_file, str(CALLS), str(WARMUP)],
                         capture_output=True, text=True, timeout=180)
    if run.returncode != 0:
        raise BenchError(f"quorvel-bare-webview failed: {run.stderr.strip()[-500:]}")
    # The accessibility bus may write to the same output; the figures are one line.
    for line in run.stdout.splitlines():
        if line.startswith('{"done":'):
            return checked(json.loads(line)["done"], "bare")
    raise BenchError("quorvel-bare-webview printed no figures")


def run():
    if not os.access(BARE_WEBVIEW, os.X_OK):
        raise BenchError(f"{BARE_WEBVIEW} is not built")
    home = tempfile.mkdtemp(prefix="quorvel-bench-bridge-")
    app = None
    try:
        reply = store_tasks(home)
        reply_file = os.path.join(home, "get_tasks.json")
        with open(reply_file, "wb") as f:
            f.write(reply)
        app = App(home)
        app.driver.set_script_timeout(120)
        app.ok("plugin:window|show")
        if app.ok("get_tasks") != json.loads(reply):
            raise BenchError("the application's get_tasks differs from quorvel-call's")
        ours, bare = [], []
        for _ in range(ROUNDS):
            ours.append(ours_round(app))
            bare.append(bare_round(reply_file))
    finally:
        if app:
            app.quit()
        shutil.rmtree(home, ignore_errors=True)

    def figure(rounds, p):
        return median([percentile(times, p) for times in rounds])

    o50, o99, b50, b99 = figure(ours, 50), figure(ours, 99), figure(bare, 50), figure(bare, 99)
    return (f"bridge round trip ({CALLS} x get_tasks, {TASKS} tasks, {len(reply)} bytes, median of {ROUNDS} rounds): "
            f"ours p50 {o50:.3f} ms p99 {o99:.3f} ms, baseline p50 {b50:.3f} ms p99 {b99:.3f} ms, "
            f"ratio p50 {o50 / b50:.2f} (goal at most 1.3), p99 {o99 / b99:.2f}")
