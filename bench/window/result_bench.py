"""A 1,000,000-row editor result: editor_query from the page's post() to
the resolved value in the page, against the same query through quorvel-call,
its reply read whole from the pipe. Beside it, the application's peak memory
(quorvel and its WebKit processes, summed VmHWM) against the JSON text's size.
Every round starts each side afresh on its own data folder.
"""

import os
import shutil
import tempfile
import time

from bench_common import QUORVEL, BenchError, median
from call_tool import CallTool
from peak_memory import PeakMemory, children_by_parent
from quorvel_app import App

ROWS = 1_000_000
ROUNDS = 3
QUERY = (f"with recursive c(i) as (select 1 union all select i + 1 from c where i < {ROWS}) "
         "select printf('id-%08d', i) as id, i * 7 as n, i * 0.25 + 0.1 as x, "
         "'some text value ' || i as s from c")
EDITOR = {"editor_type": "play", "connections": [], "sql_query": ""}

# The page keeps the value only to count its rows: WebDriver is handed none of it.
QUERY_IN_PAGE = """
const [editor, query, done] = arguments;
const post = window.__quorvel.post;
(async () => {
  const editorId = await post('open_editor', editor);
  const start = performance.now();
  const result = await post('editor_query', { editor_id: editorId, sql_query: query });
  const ms = performance.now() - start;
  return { ms, rows: result.rows.length, total: result.total_rows };
})().then(done, (e) => done({ failed: String(e) }));
"""


def application_pid(app):
    """The quorvel process the driver started."""
    for pid in children_by_parent().get(app.driver.service.process.pid, []):
        try:
            if os.readlink(f"/proc/{pid}/exe") == QUORVEL:
                return pid
        except OSError:
            continue
    raise BenchError("the quorvel process of the driver was not found")


def ours_round():
    home = tempfile.mkdtemp(prefix="quorvel-bench-result-")
    app = None
    try:
        app = App(home)
        app.driver.set_script_timeout(300)
        app.ok("plugin:window|show")
        memory = PeakMemory(application_pid(app))
        result = app.driver.execute_async_script(QUERY_IN_PAGE, EDITOR, QUERY)
        peak = memory.stop()
        split = memory.by_program()
    finally:
        if app:
            app.quit()
        shutil.rmtree(home, ignore_errors=True)
    if "failed" in result:
        raise BenchError(f"editor_query failed in the page: {result['failed']}")
    if result["rows"] != ROWS or result["total"] != ROWS:
        raise BenchError(f"the page got {result['rows']} rows of {result['total']}, not {ROWS}")
    return result["ms"], peak, split


def pipe_round():
    home = tempfile.mkdtemp(prefix="quorvel-bench-result-")
    try:
        tool = CallTool(home)
        editor_id = tool.call("open_editor", EDITOR).decode().strip('"')
        start = time.perf_counter()
        text = tool.call("editor_query", {"editor_id": editor_id, "sql_query": QUERY})
        ms = (time.perf_counter() - start) * 1000
        tool.close()
    finally:
        shutil.rmtree(home, ignore_errors=True)
    if not text.startswith(b"{") or f'"total_rows":{ROWS}'.encode() not in text[-200:] + text[:200]:
        raise BenchError(f"quorvel-call's reply is not the {ROWS}-row result")
    return ms, len(text)


def run():
    pipe_round()  # untimed: the caches of the first run of each
    ours_round()
    ours, pipe = [], []
    for _ in range(ROUNDS):
        ours.append(ours_round())
        pipe.append(pipe_round())
    ours_ms, peak = median([r[0] for r in ours]), median([r[1] for r in ours])
    pipe_ms, size = median([ms for ms, _ in pipe]), pipe[-1][1]
    # The split of the round whose peak was the median one (or nearest it).
    split = min(ours, key=lambda r: abs(r[1] - peak))[2]
    parts = ", ".join(f"{name} {total / 1e6:.0f} MB" + (f" ({n} processes)" if n > 1 else "")
                      for name, (total, n) in sorted(split.items(), key=lambda kv: -kv[1][0]))
    return (f"editor result {ROWS:,} rows (median of {ROUNDS} rounds): ours {ours_ms:.0f} ms, "
            f"quorvel-call pipe {pipe_ms:.0f} ms, ratio {ours_ms / pipe_ms:.2f} (goal at most 1.4); "
            f"peak memory {peak / 1e6:.0f} MB vs JSON {size / 1e6:.1f} MB "
            f"(ratio {peak / size:.1f}, goal at most 3)\n  peak memory by program: {parts}")
