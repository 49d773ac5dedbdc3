"""The main window at a heavy user's scale against a new user's: the real
application over the data folders of scale_fill (1,000 connections, 10,000
tasks, 50,000 runs and 200,000 events against 10, 100, 100 and 1,000),
each figure printed for both sizes with their ratio, large over small.

For Home, Connections, Tasks and Logs, a click on the rail's button (from the
settings, whose list is short) and, on Tasks, the click on "Run all":
- painted: from the click until the screen's content is in the document and
  shown (seen in an animation frame, then one frame more). The content is
  what a user looks for: the first connection's or task's title, the newest
  journal entry's kind (Home also its "Task runs" figure);
  Home is clicked twice: as it is shown again with nothing written since,
  and after another program's commit, which changes no figure but leaves
  none of the last visit's to answer with (that second line is printed for
  what it shows, held to no goal for its time: Home's goal is for the first);
- the longest gap between animation frames from the last frame before the
  click until painted, from a frame loop started before the click;
- the rows in the document against the rows shown: a row is an element
  whose own text is a connection's or task's title, or a journal entry's
  kind, in the screen's column; shown when it lies within the window and
  every clipping ancestor's visible area.

Then the resident memory of the web processes on the Tasks screen, a second
after it is painted.

Each size runs in its own start of the application, on a fresh copy of its
kept folder; figures are medians of ROUNDS.

Run alone, under a display with Debian's Python, as window_bench.py is:
    QUORVEL_BUILD_DIR=build xvfb-run -a dbus-run-session /usr/bin/python3 bench/window/scale_bench.py
"""

import sqlite3
import time

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from bench_common import SETTLE, AppOnFolder, BenchError, application_pid, median, no_service
from peak_memory import descendants, program_name, status_kb
from quorvel_app import BINARY, App
from scale_fill import (CONNECTION_PATTERN, PASSWORD, TASK_PATTERN, Size, connection_title, fresh_copy,
                        system_db, task_title)

ROUNDS = 3
LARGE = Size(connections=1000, tasks=10000, runs=50000, events=200000)
SMALL = Size(connections=10, tasks=100, runs=100, events=1000)
PAINT_GOAL_MS = 300
PAINT_GOAL_RATIO = 1.5
GAP_GOAL_MS = 100
ROW_MARGIN = 20  # rows beyond those shown that a lazy list may keep ready
MEMORY_GOAL = 1.2
LIST = ".main-split-list"
PANE = ".main-split-pane"
WEB_PROCESS = "WebKitWebProcess"

# One click measured. Arguments: what to press ({rail: label} or {button:
# label}), the column's selector, the texts that must all show in it, and
# what a row is ({pattern: regular expression} or {words: [texts]}); done
# with {painted, gap, rows, shown} or {failed}.
MEASURE = """
const [press, column, wanted, row, done] = arguments;
const now = () => performance.now();
const ownText = (e) => {
  let text = '';
  for (const n of e.childNodes) if (n.nodeType === Node.TEXT_NODE) text += n.data;
  return text.replace(/\\s+/g, ' ').trim();
};
const root = () => document.querySelector(column);
const displayed = (e) => e.getClientRects().length > 0;
const shows = (text) => {
  const r = root();
  if (!r) return false;
  for (const e of r.getElementsByTagName('*')) if (ownText(e) === text && displayed(e)) return true;
  return false;
};
const ready = () => wanted.every(shows);
const isRow = row.pattern ? ((t) => new RegExp(row.pattern).test(t)) : ((t) => row.words.includes(t));
// Whether the element lies, at least in part, within the window and within
// every ancestor that clips what overflows it.
const clips = new Map();
const clipOf = (e) => {
  if (!clips.has(e)) {
    const s = getComputedStyle(e);
    clips.set(e, s.overflowX !== 'visible' || s.overflowY !== 'visible' ? e.getBoundingClientRect() : null);
  }
  return clips.get(e);
};
const overlaps = (a, b) => a.right > b.left && a.left < b.right && a.bottom > b.top && a.top < b.bottom;
const inView = (e) => {
  const r = e.getBoundingClientRect();
  if (r.width === 0 || r.height === 0) return false;
  if (!overlaps(r, { left: 0, top: 0, right: innerWidth, bottom: innerHeight })) return false;
  for (let p = e.parentElement; p && p !== document.body; p = p.parentElement) {
    const clip = clipOf(p);
    if (clip && !overlaps(r, clip)) return false;
  }
  return true;
};
const findButton = () => {
  if (press.rail) return document.querySelector(`.main-menu button[aria-label="${press.rail}"]`);
  for (const b of document.querySelectorAll('button')) {
    const label = b.getAttribute('aria-label') || b.textContent.trim();
    if (label === press.button && displayed(b) && !b.disabled) return b;
  }
  return null;
};

const button = findButton();
if (!button) done({ failed: `no button ${JSON.stringify(press)}` });
else if (ready()) done({ failed: `${JSON.stringify(wanted)} shown before the click` });
else {
  const frames = [];
  let start = null, seen = null;
  const finish = (painted) => {
    // From the last frame before the click on.
    const first = Math.max(0, frames.findIndex((t) => t > start) - 1);
    let gap = 0;
    for (let i = first + 1; i < frames.length; i++) gap = Math.max(gap, frames[i] - frames[i - 1]);
    const rows = [...root().getElementsByTagName('*')].filter((e) => isRow(ownText(e)));
    done({ painted: painted - start, seen: seen - start, gap, rows: rows.length,
           shown: rows.filter(inView).length });
  };
  const tick = () => {
    const t = now();
    frames.push(t);
    if (start === null) {
      // Three frames of the loop before the click, which comes from a task
      // of its own, as a user's would.
      if (frames.length === 3) setTimeout(() => { start = now(); button.click(); });
    } else if (seen === null) {
      if (ready()) seen = t;
    } else {
      finish(t);
      return;
    }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}
"""

class Screen:
    """A click to measure: what to press, the column and texts it shows,
    what a row is there; `from_settings`: whether it is pressed from the
    settings rather than from the screen shown before it; `before`: what is
    done to the data folder (given) before the click, if anything."""

    def __init__(self, name, press, column, wanted, row, from_settings=True, before=None):
        self.name, self.press, self.column, self.wanted, self.row, self.from_settings = (
            name, press, column, wanted, row, from_settings)
        self.before = before


def screens(newest_kind, kinds):
    journal = {"words": kinds}
    tasks = {"pattern": TASK_PATTERN}
    return [
        Screen("Home", {"rail": "Home"}, LIST, [newest_kind, "Task runs"], journal),
        Screen("Home after a write", {"rail": "Home"}, LIST, [newest_kind, "Task runs"], journal,
               before=touch_database),
        Screen("Connections", {"rail": "Connections"}, LIST, [connection_title(0)], {"pattern": CONNECTION_PATTERN}),
        Screen("Tasks", {"rail": "Tasks"}, LIST, [task_title(0)], tasks),
        Screen("Run all", {"button": "Run all"}, PANE, [task_title(0)], tasks, from_settings=False),
        Screen("Logs", {"rail": "Logs"}, LIST, [newest_kind], journal),
    ]


def touch_database(home):
    """A commit by another program that changes no figure (the database's
    user version, which the program does not read): Home reads its figures
    again rather than answer those it kept."""
    db = sqlite3.connect(system_db(home), isolation_level=None)
    try:
        version = db.execute("pragma user_version").fetchone()[0]
        db.execute(f"pragma user_version = {version + 1}")
    finally:
        db.close()


SETTINGS = Screen("Settings", {"rail": "Settings"}, LIST, ["Clear Data"], {"words": []})


def journal_facts(home):
    """The newest entry's kind and every kind in the journal."""
    db = sqlite3.connect(f"file:{system_db(home)}?mode=ro", uri=True)
    try:
        newest = db.execute("select event_type from event order by created_at desc limit 1").fetchone()[0]
        kinds = [row[0] for row in db.execute("select distinct event_type from event")]
    finally:
        db.close()
    return newest, kinds


class Session(AppOnFolder):
    """The application on a fresh copy of one size's folder, unlocked, on
    its home screen."""

    def __init__(self, size):
        super().__init__(fresh_copy(size))

    def _open(self):
        self.newest, self.kinds = journal_facts(self.home)
        self.app = App(self.home, binary=BINARY)
        driver = self.app.driver
        driver.set_script_timeout(300)
        mode = "return document.body.className"
        self.app.wait_for(lambda: driver.execute_script(mode) == "login", timeout=120)
        driver.find_element(By.CSS_SELECTOR, "input.main-secret-field").send_keys(PASSWORD + Keys.ENTER)
        self.app.wait_for(lambda: driver.execute_script(mode) == "main", timeout=120)
        self.pid = application_pid(self.app, BINARY)
        driver.execute_async_script(SETTLE)

    def measure(self, screen):
        result = self.app.driver.execute_async_script(MEASURE, screen.press, screen.column, screen.wanted,
                                                      screen.row)
        if "failed" in result:
            raise BenchError(f"{screen.name}: {result['failed']}")
        self.app.driver.execute_async_script(SETTLE)
        return result

    def visit(self, screen):
        """The screen, clicked from the settings or from where the window
        is; answers the figures."""
        if screen.from_settings:
            self.measure(SETTINGS)
        if screen.before:
            screen.before(self.home)
        time.sleep(0.3)
        return self.measure(screen)

    def web_memory(self):
        """The web processes' summed resident size and peak, in bytes."""
        pids = [p for p in descendants(self.pid) if program_name(p) == WEB_PROCESS]
        if not pids:
            raise BenchError("no web process under the application")
        return sum(status_kb(p, "VmRSS") for p in pids), sum(status_kb(p, "VmHWM") for p in pids)


def run_size(size):
    """{screen: [figures of each round]} and the web processes' memory on
    Tasks ([resident of each round], peak). The screens come in their
    order, Run all pressed on the Tasks screen just measured. The first
    round is timed too: only the Run all pane's script loads then, in a
    fraction of the time its drawing takes, and the median leaves it out."""
    session = Session(size)
    try:
        shown = screens(session.newest, session.kinds)
        figures = {screen.name: [] for screen in shown}
        resident = []
        for _ in range(ROUNDS):
            for screen in shown:
                figures[screen.name].append(session.visit(screen))
                if screen.name == "Tasks":
                    time.sleep(1)  # what the drawing left to collect
                    resident.append(session.web_memory()[0])
        return figures, (resident, session.web_memory()[1])
    finally:
        session.close()


def mb(n):
    return f"{n / 1e6:.0f} MB"


def ratio(a, b):
    return f"{a / b:.2f}" if b else "-"


# Screens whose time to paint is shown without a goal.
UNHELD_PAINT = {"Home after a write"}


def screen_line(name, large, small):
    def mid(rounds, key):
        return median([r[key] for r in rounds])

    pl, ps = mid(large, "painted"), mid(small, "painted")
    gl, gs = mid(large, "gap"), mid(small, "gap")
    rl, rs = mid(large, "rows"), mid(small, "rows")
    sl, ss = mid(large, "shown"), mid(small, "shown")
    each = ", ".join(f"{r['painted']:.0f}" for r in large)
    goal = "no goal" if name in UNHELD_PAINT else f"goal at most {PAINT_GOAL_MS} ms and {PAINT_GOAL_RATIO}"
    return (f"  {name}: painted {pl:.0f} ms vs {ps:.0f} ms, ratio {ratio(pl, ps)} ({goal}); "
            f"longest frame gap {gl:.0f} ms vs {gs:.0f} ms, ratio {ratio(gl, gs)} (goal at most {GAP_GOAL_MS} ms); "
            f"rows in the document {rl:.0f} (shown {sl:.0f}) vs {rs:.0f} (shown {ss:.0f}), ratio {ratio(rl, rs)} "
            f"(goal at most shown + {ROW_MARGIN}); large rounds painted {each} ms")


def run():
    with no_service():
        large, large_memory = run_size(LARGE)
        small, small_memory = run_size(SMALL)
    lines = [f"scale, large ({LARGE.describe()}) vs small ({SMALL.describe()}), median of {ROUNDS}:"]
    lines += [screen_line(name, large[name], small[name]) for name in large]
    (rl, pl), (rs, ps) = large_memory, small_memory
    rl, rs = median(rl), median(rs)
    lines.append(f"  web process memory on Tasks: {mb(rl)} vs {mb(rs)}, ratio {ratio(rl, rs)} "
                 f"(goal at most {MEMORY_GOAL}); the session's peak {mb(pl)} vs {mb(ps)}")
    return "\n".join(lines)


if __name__ == "__main__":
    print(run())
