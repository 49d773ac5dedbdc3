"""The SQL editor window with a 1,000,000-row result, in the real application.

Run: from a script click on Run, with the query in the SQL input, until the
table's first row is in the document and painted (seen in an animation
frame, then one frame more); the button's own 0.1 s before it acts counts
too. Its baseline: the same query through quorvel-call, its reply read whole
from a pipe. Beside it, the reply's text reaching the same editor window's
page through the bridge alone, editor_query from post() (asking for the
bytes, as the editor does) until its promise resolves.

Jump: with the result shown, the table's scroller set to its end until the
row numbered 1,000,000 is in the document and painted; beside it, the same
wait for a jump back to row 1.

Memory: the peak of the application's processes (quorvel and its WebKit
processes) while the query runs and its rows are shown, less their level
just before, against the reply's JSON text. Each process's peak is reset
(clear_refs) before the query, so that what the start-up touched does not
count.

Long text: a query whose one value is a text of 50,000,000 characters (as
an outside service may send one), from the click on Run until the row's
summary is painted, beside the reply's own arrival in the page's script in
the same run (the figure is what the page adds after it); then the next
query, a one-row one, from its click until painted, beside the same query
run once more after it.

Every round starts each side afresh: its own data folder, the password,
the editor window with the query typed into its input.
"""

import tempfile
import time

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from bench_common import SETTLE, AppOnFolder, BenchError, application_pid, median, no_service
from peak_memory import added_by
from quorvel_app import BINARY, App, x_window
from result_bench import QUERY, ROWS, pipe_round

ROUNDS = 3
JUMPS = 3  # to the end and back, per round
FIRST_VALUE = "id-00000001"
RUN_GOAL = 1.2
JUMP_GOAL_MS = 50
MEMORY_GOAL = 5
LONG_QUERY = "select replace(hex(zeroblob(25000000)), '0', 'x') as body"
LONG_SHOWN = "x" * 20 + " ... (50000 KB) "
LONG_GOAL_MS = 1000
NEXT_QUERY = "select '{}' as word"
NEXT_GOAL = 1.5

# Notes, from this side of the page, when its steps happen: the running
# status shows, the large reply's bytes or text reach the page's script
# (the bytes handed to the page's promise, or the first indexOf on the
# text, or JSON.parse), its value is parsed whole (should the page do so),
# the table comes into the document (the result assigned and rendered), its
# first row holds the first value, and the frame after it. Nothing of the
# page's code is changed; JSON.parse is wrapped and the bytes' then watched
# only until the rows are painted, String.prototype.indexOf only until its
# first call on the large text.
WATCH = """
window.__bench = (() => {
  const marks = {};
  const now = () => performance.now();
  const parse0 = JSON.parse;
  JSON.parse = function (text, ...rest) {
    const large = typeof text === 'string' && text.length > 1000000;
    if (large) marks.arrived ??= now();
    const value = parse0.call(this, text, ...rest);
    if (large) {
      marks.parsed ??= now();
      if (value && typeof value.duration === 'number') marks.query_ms ??= value.duration;
    }
    return value;
  };
  const indexOf0 = String.prototype.indexOf;
  String.prototype.indexOf = function (...args) {
    if (this.length > 1000000) {
      marks.arrived ??= now();
      String.prototype.indexOf = indexOf0;
    }
    return indexOf0.apply(this, args);
  };
  // A large reply's bytes, as the bridge script settles the page's promise
  // with them (which asks them for a then); they come made by the engine,
  // through nothing else of the page's.
  Object.defineProperty(Uint8Array.prototype, 'then', {
    configurable: true,
    get() {
      if (this.byteLength > 1000000) marks.arrived ??= now();
      return undefined;
    },
  });
  const restore = () => {
    JSON.parse = parse0;
    String.prototype.indexOf = indexOf0;
    delete Uint8Array.prototype.then;
  };
  return { marks, now, restore };
})();
"""

RUN = WATCH + """
const [firstValue, done] = arguments;
const { marks, now, restore } = window.__bench;
const firstCell = () => document.querySelector(
  '.ui-table-data:not(.is-disabled) .ui-table-data-row[aria-rowindex="2"] [role=cell]');
const hasRows = () => firstCell()?.textContent === firstValue;
const observer = new MutationObserver(() => {
  if (marks.status === undefined && document.querySelector('.editor-view-status')) marks.status = now();
  if (marks.table === undefined && document.querySelector('.ui-table-data')) marks.table = now();
  if (marks.rows === undefined && hasRows()) marks.rows = now();
});
observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true,
                                  attributeFilter: ['class'] });
const finish = () => {
  observer.disconnect();
  restore();
  const out = {};
  for (const [name, at] of Object.entries(marks)) out[name] = name === 'query_ms' ? at : at - marks.start;
  done(out);
};
const poll = () => {
  if (hasRows()) {
    marks.seen = now();
    requestAnimationFrame(() => { marks.painted = now(); finish(); });
  } else {
    requestAnimationFrame(poll);
  }
};
const run = document.querySelector('.editor-view-action-run');
if (!run || run.disabled) {
  restore();
  done({ failed: 'the Run button is not there or is off' });
} else {
  if (hasRows()) {
    restore();
    done({ failed: 'rows are shown before Run' });
  } else {
    marks.start = now();
    run.click();
    requestAnimationFrame(poll);
  }
}
"""

BRIDGE = WATCH + """
const [query, done] = arguments;
const { marks, now, restore } = window.__bench;
const editorId = location.hash.split('/').pop();
(async () => {
  marks.start = now();
  window.__benchResult = await window.__quorvel.post('editor_query', { editor_id: editorId, sql_query: query }, 'bytes');
  const ms = now() - marks.start;
  restore();
  return { ms };
})().then(done, (e) => { restore(); done({ failed: String(e) }); });
"""

# The bridge's answer, kept by BRIDGE: the reply's JSON bytes, its rows
# counted and its size, then let go.
BRIDGE_ANSWER = """
const done = arguments[0];
const bytes = window.__benchResult;
delete window.__benchResult;
const result = JSON.parse(new TextDecoder().decode(bytes));
done({ rows: result.rows.length, total: result.total_rows, size: bytes.length });
"""

# The scroller set to one end; done with the milliseconds until the row of
# that number is in the document, then one frame more.
JUMP = """
const [toEnd, number, done] = arguments;
const scroller = document.querySelector('.ui-table-data');
const wanted = String(number);
const shown = () => {
  const row = document.querySelector(`.ui-table-data-row[aria-rowindex="${number + 1}"] .ui-table-data-number`);
  return row?.textContent === wanted;
};
if (!scroller) done({ failed: 'no table' });
else if (shown()) done({ failed: `row ${number} is already shown` });
else {
  const start = performance.now();
  scroller.scrollTop = toEnd ? scroller.scrollHeight : 0;
  const poll = () => {
    if (shown()) requestAnimationFrame(() => done({ ms: performance.now() - start }));
    else requestAnimationFrame(poll);
  };
  requestAnimationFrame(poll);
}
"""

class EditorWindow(AppOnFolder):
    """A fresh application on its own data folder, past the password, with
    the editor window open and the query in its SQL input."""

    def __init__(self, query=QUERY):
        self.query = query
        super().__init__(tempfile.mkdtemp(prefix="quorvel-bench-editor-"))

    def _open(self):
        self.app = App(self.home, binary=BINARY)
        driver = self.app.driver
        driver.set_script_timeout(300)
        main = driver.current_window_handle
        self.app.ok("set_secret_key", {"secret_key": "pw"})
        driver.refresh()
        self.app.wait_for(lambda: driver.execute_script("return document.body.className") == "main", timeout=30)
        self.app.ok("open_editor", {"editor_type": "play", "connections": [], "sql_query": self.query})
        editor = self.app.wait_for(lambda: [h for h in driver.window_handles if h != main])[0]
        driver.switch_to.window(editor)
        self.app.wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, ".editor-view.is-loaded .cm-content"))
        self.app.wait_for(lambda: x_window("Editor"))
        code = driver.find_element(By.CSS_SELECTOR, ".cm-content")
        code.click()
        code.send_keys(self.query)
        code.send_keys(Keys.ESCAPE)  # the completion list, if the last word opened it
        try:
            self.app.wait_for(lambda: driver.execute_script(
                "return document.querySelector('.cm-content').innerText.trim()") == self.query)
        except AssertionError:
            raise BenchError("the query typed did not reach the SQL input whole") from None
        self.app.wait_for(lambda: driver.execute_script(
            "const b = document.querySelector('.editor-view-action-run'); return b && !b.disabled"))
        self.pid = application_pid(self.app, BINARY)
        driver.execute_async_script(SETTLE)

    def replace_query(self, sql):
        """The SQL input's text replaced as a paste replaces it."""
        driver = self.app.driver
        code = driver.find_element(By.CSS_SELECTOR, ".cm-content")
        code.click()
        code.send_keys(Keys.CONTROL, "a")
        driver.execute_script("document.execCommand('insertText', false, arguments[0])", sql)
        self.app.wait_for(lambda: driver.execute_script(
            "return document.querySelector('.cm-content').innerText.trim()") == sql)
        self.app.wait_for(lambda: driver.execute_script(
            "const b = document.querySelector('.editor-view-action-run'); return b && !b.disabled"))

    def script(self, source, *args):
        result = self.app.driver.execute_async_script(source, *args)
        if isinstance(result, dict) and "failed" in result:
            raise BenchError(f"editor window: {result['failed']}")
        return result


def run_round():
    window = EditorWindow()

    def run_and_jump():
        marks = window.script(RUN, FIRST_VALUE)
        window.script(SETTLE)
        jumps = {"end": [], "start": []}
        for _ in range(JUMPS):
            for to_end, number, key in ((True, ROWS, "end"), (False, 1, "start")):
                jumps[key].append(window.script(JUMP, to_end, number)["ms"])
                time.sleep(0.3)  # past the scroll's end, which the virtualizer waits for
                window.script(SETTLE)
        return marks, jumps

    try:
        (marks, jumps), added, split = added_by(window.pid, run_and_jump)
        return marks, jumps, added, split
    finally:
        window.close()


def bridge_round():
    window = EditorWindow()
    try:
        result, added, _ = added_by(window.pid, lambda: window.script(BRIDGE, QUERY))
        result.update(window.script(BRIDGE_ANSWER))
    finally:
        window.close()
    if result["rows"] != ROWS or result["total"] != ROWS:
        raise BenchError(f"the page got {result['rows']} rows of {result['total']}, not {ROWS}")
    result["added"] = added
    return result


def long_text_round():
    """The long text's run ({marks}), then the next query's and the same
    query's once more (ms to painted)."""
    window = EditorWindow(LONG_QUERY)
    try:
        marks = window.script(RUN, LONG_SHOWN)
        window.script(SETTLE)
        after = []
        for word in ("next", "again"):
            window.replace_query(NEXT_QUERY.format(word))
            after.append(window.script(RUN, word)["painted"])
            window.script(SETTLE)
        return marks, after[0], after[1]
    finally:
        window.close()


RUN_STEPS = [("status", "running shown"), ("arrived", "reply in the page's script"),
             ("parsed", "reply's value in the page"), ("table", "table in the document"),
             ("rows", "first row in the document"), ("painted", "painted")]


def profile(marks):
    """The Run side's steps, in ms after the click."""
    steps = [f"{label} {marks[key]:.0f}" for key, label in RUN_STEPS if key in marks]
    if "query_ms" in marks:
        steps.append(f"(the back end's query {marks['query_ms']:.0f})")
    return ", ".join(steps)


def mb(n):
    return f"{n / 1e6:.0f} MB"


def run():
    with no_service():
        run_round()  # untimed: the caches of a first start
        pipe_round()
        runs, bridges, pipes, longs = [], [], [], []
        for i in range(ROUNDS):
            longs.append(long_text_round())
            # Alternate which side goes first.
            if i % 2:
                pipes.append(pipe_round()[0])
                bridges.append(bridge_round())
                runs.append(run_round())
            else:
                runs.append(run_round())
                bridges.append(bridge_round())
                pipes.append(pipe_round()[0])

    run_ms = median([marks["painted"] for marks, _, _, _ in runs])
    bridge_ms = median([b["ms"] for b in bridges])
    pipe_ms = median(pipes)
    to_end = median([ms for _, jumps, _, _ in runs for ms in jumps["end"]])
    to_start = median([ms for _, jumps, _, _ in runs for ms in jumps["start"]])
    added = median([a for _, _, a, _ in runs])
    size = median([b["size"] for b in bridges])
    bridge_added = median([b["added"] for b in bridges])
    # The profile and split of the round whose figure was the median one (or nearest it).
    middle = min(runs, key=lambda r: abs(r[0]["painted"] - run_ms))[0]
    split = min(runs, key=lambda r: abs(r[2] - added))[3]
    parts = ", ".join(f"{name} {mb(n)}" for name, n in sorted(split.items(), key=lambda kv: -kv[1]) if abs(n) >= 1e6)
    long_shown = median([marks["painted"] - marks["arrived"] for marks, _, _ in longs])
    long_arrived = median([marks["arrived"] for marks, _, _ in longs])
    next_ms = median([n for _, n, _ in longs])
    again_ms = median([a for _, _, a in longs])
    each_long = ", ".join(f"{marks['arrived']:.0f} + {marks['painted'] - marks['arrived']:.0f}" for marks, _, _ in longs)
    each_run = ", ".join(f"{marks['painted']:.0f}" for marks, _, _, _ in runs)
    each_bridge = ", ".join(f"{b['ms']:.0f}" for b in bridges)
    each_pipe = ", ".join(f"{ms:.0f}" for ms in pipes)
    return (f"editor window {ROWS:,} rows (median of {ROUNDS}): run to first rows painted {run_ms:.0f} ms, "
            f"quorvel-call pipe {pipe_ms:.0f} ms, ratio {run_ms / pipe_ms:.2f} (goal at most {RUN_GOAL}); "
            f"jump to the last row painted {to_end:.0f} ms (goal within {JUMP_GOAL_MS} ms; "
            f"to the first row {to_start:.0f} ms); "
            f"memory added {mb(added)} vs JSON {size / 1e6:.1f} MB "
            f"(ratio {added / size:.1f}, goal at most {MEMORY_GOAL})\n"
            f"  run, ms after the click: {profile(middle)}\n"
            f"  the reply's bytes through the bridge alone: {bridge_ms:.0f} ms after post "
            f"(the run's ratio to it {run_ms / bridge_ms:.2f}); memory added {mb(bridge_added)} "
            f"(ratio {bridge_added / size:.1f}, goal at most {MEMORY_GOAL}, as a part of the run's)\n"
            f"  memory added by program (run): {parts}\n"
            f"  each round, ms: run {each_run}; bridge {each_bridge}; pipe {each_pipe}\n"
            f"editor window, one text of 50,000,000 characters (median of {ROUNDS}): its reply in the page's "
            f"script {long_arrived:.0f} ms after the click, its summary painted {long_shown:.0f} ms after that "
            f"(goal within {LONG_GOAL_MS} ms; ratio painted to reply {(long_arrived + long_shown) / long_arrived:.2f}); "
            f"the next one-row query painted {next_ms:.0f} ms after its click, the same query once more "
            f"{again_ms:.0f} ms, ratio {next_ms / again_ms:.2f} (goal at most {NEXT_GOAL})\n"
            f"  each round, ms: reply + summary {each_long}")


if __name__ == "__main__":
    print(run())
