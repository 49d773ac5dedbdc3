"""A 1,000,000-row editor result from the page's post() of editor_query to
its resolved value in the page, against the same query through quorvel-call,
its reply read whole from the pipe; beside each, the memory the reply adds
to the application's processes (quorvel and its WebKit processes: their
peaks while it comes, less their level just before) against the JSON text's
size. The query needs an editor session, whose opening brings its window
and that window's web process: both are open and painted before the
measuring starts, as the editor bench's window is. Two roads: the reply's
UTF-8 bytes (post(..., 'bytes')), the one the editor takes and so held to
the editor's goals, and the reply parsed into a script value, what a plain
post of so large a reply would cost, shown beside it with no goal of its
own. Every round starts each side afresh on its own data folder.
"""

import shutil
import tempfile
import time

from bench_common import QUORVEL, SETTLE, BenchError, application_pid, median
from call_tool import CallTool
from peak_memory import added_by
from quorvel_app import App

ROWS = 1_000_000
ROUNDS = 3
# The editor window's goals (editor_bench.py): its whole Run, of which this
# road is one part, is held to them.
TIME_GOAL = 1.2
MEMORY_GOAL = 5
QUERY = (f"with recursive c(i) as (select 1 union all select i + 1 from c where i < {ROWS}) "
         "select printf('id-%08d', i) as id, i * 7 as n, i * 0.25 + 0.1 as x, "
         "'some text value ' || i as s from c")
EDITOR = {"editor_type": "play", "connections": [], "sql_query": ""}

# The page keeps the reply only to check it: WebDriver is handed none of it.
# The bytes are checked by their ends, which hold the row count.
QUERY_IN_PAGE = """
const [editorId, query, road, done] = arguments;
const post = window.__quorvel.post;
(async () => {
  const start = performance.now();
  if (road === 'bytes') {
    const bytes = await post('editor_query', { editor_id: editorId, sql_query: query }, 'bytes');
    const ms = performance.now() - start;
    const decoder = new TextDecoder();
    const ends = decoder.decode(bytes.subarray(0, 200)) + decoder.decode(bytes.subarray(bytes.length - 200));
    const total = Number((ends.match(/"total_rows":(\\d+)/) || [])[1]);
    return { ms, total };
  }
  const result = await post('editor_query', { editor_id: editorId, sql_query: query });
  const ms = performance.now() - start;
  return { ms, rows: result.rows.length, total: result.total_rows };
})().then(done, (e) => done({ failed: String(e) }));
"""


def open_editor(app):
    """The editor's session, its window's page loaded and the main window
    painted; answers its id. The query is posted from the main window.
    (The fixture page has no editor page to show its window, which thus
    never paints a frame.)"""
    driver = app.driver
    main = driver.current_window_handle
    editor_id = app.ok("open_editor", EDITOR)
    editor = app.wait_for(lambda: [h for h in driver.window_handles if h != main])[0]
    driver.switch_to.window(editor)
    app.wait_for(lambda: driver.execute_script("return document.readyState") == "complete")
    driver.switch_to.window(main)
    driver.execute_async_script(SETTLE)
    return editor_id


def ours_round(road):
    home = tempfile.mkdtemp(prefix="quorvel-bench-result-")
    app = None
    try:
        app = App(home)
        app.driver.set_script_timeout(300)
        app.ok("plugin:window|show")
        pid = application_pid(app, QUORVEL)
        editor_id = open_editor(app)
        result, added, split = added_by(
            pid, lambda: app.driver.execute_async_script(QUERY_IN_PAGE, editor_id, QUERY, road))
    finally:
        if app:
            app.quit()
        shutil.rmtree(home, ignore_errors=True)
    if "failed" in result:
        raise BenchError(f"editor_query failed in the page: {result['failed']}")
    if result.get("rows", result["total"]) != ROWS or result["total"] != ROWS:
        raise BenchError(f"the page got {result.get('rows')} rows of {result['total']}, not {ROWS}")
    return result["ms"], added, split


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


def figures(rounds):
    """The median time and memory added of the rounds, and the memory split
    of the round nearest that median."""
    ms, added = median([r[0] for r in rounds]), median([r[1] for r in rounds])
    split = min(rounds, key=lambda r: abs(r[1] - added))[2]
    parts = ", ".join(f"{name} {n / 1e6:.0f} MB" for name, n in sorted(split.items(), key=lambda kv: -kv[1])
                      if abs(n) >= 1e6)
    return ms, added, parts


def run():
    pipe_round()  # untimed: the caches of the first run of each
    ours_round("bytes")
    roads = {"bytes": [], "value": []}
    pipe = []
    for _ in range(ROUNDS):
        for road, rounds in roads.items():
            rounds.append(ours_round(road))
        pipe.append(pipe_round())
    pipe_ms, size = median([ms for ms, _ in pipe]), pipe[-1][1]
    bytes_ms, bytes_added, bytes_parts = figures(roads["bytes"])
    value_ms, value_added, value_parts = figures(roads["value"])
    each = "; ".join(f"{road} " + ", ".join(f"{ms:.0f} ms {a / 1e6:.0f} MB" for ms, a, _ in rounds)
                     for road, rounds in roads.items())
    return (f"editor result {ROWS:,} rows (median of {ROUNDS} rounds), JSON {size / 1e6:.1f} MB, "
            f"quorvel-call pipe {pipe_ms:.0f} ms:\n"
            f"  as bytes (the editor's road): {bytes_ms:.0f} ms, ratio {bytes_ms / pipe_ms:.2f} "
            f"(goal at most {TIME_GOAL}); memory added {bytes_added / 1e6:.0f} MB, "
            f"ratio {bytes_added / size:.1f} (goal at most {MEMORY_GOAL}); by program: {bytes_parts}\n"
            f"  as a script value (no goal): {value_ms:.0f} ms, ratio {value_ms / pipe_ms:.2f}; "
            f"memory added {value_added / 1e6:.0f} MB, ratio {value_added / size:.1f}; by program: {value_parts}\n"
            f"  each round: {each}; pipe {', '.join(f'{ms:.0f}' for ms, _ in pipe)} ms")
