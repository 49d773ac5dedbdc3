"""The data folders of the scale benchmark: a heavy user's records and a new
user's, each made once and kept under the build folder.

A folder is filled as the program fills it: the password, the catalogue
(from the stand-in of the maker's service, so that connections show their
extension), connections and tasks through quorvel-call's add_record, and
real runs through run_task, one at a time, each awaited (a tenth of the tasks
read a table that is not there and fail). What a year of use adds beyond
that is copied from the program's own rows with SQLite: runs spread over the
tasks and events over the year before the fill, under fresh ids of the
program's form.

The filled folder is kept under build/bench-scale, named by FILL_VERSION
and the size; fresh_copy() hands out a copy, so that a run cannot alter it.
Change FILL_VERSION whenever the way a folder is filled changes.
"""

import hashlib
import json
import os
import random
import shutil
import sqlite3
import subprocess
import tempfile
import time
from dataclasses import dataclass

from bench_common import BUILD, QUORVEL_CALL, BenchError
from call_tool import CallTool
from quorvel_app import APP_ID, StandIn

FILL_VERSION = "1"
PASSWORD = "pw"
REAL_RUNS = 100
YEAR_MS = 365 * 24 * 3600 * 1000
CACHE = os.path.join(BUILD, "bench-scale")


@dataclass(frozen=True)
class Size:
    connections: int
    tasks: int
    runs: int
    events: int

    def name(self):
        return f"c{self.connections}-t{self.tasks}-r{self.runs}-e{self.events}"

    def describe(self):
        return (f"{self.connections:,} connections, {self.tasks:,} tasks, {self.runs:,} runs, "
                f"{self.events:,} events")


def connection_title(i):
    return f"Scale connection {i:04d}"


def task_title(i):
    return f"Scale task {i:05d}"


CONNECTION_PATTERN = r"^Scale connection \d{4}$"
TASK_PATTERN = r"^Scale task \d{5}$"


def system_db(home):
    return os.path.join(home, APP_ID, "system.sqlite")


def call_lines(home, lines, env):
    """Each command line through one quorvel-call, one after another; answers
    the replies' JSON values in order, or raises on the first failure."""
    text = "".join(f"{name} {json.dumps(args)}\n" for name, args in lines)
    done = subprocess.run([QUORVEL_CALL], input=text.encode(), capture_output=True,
                          env=dict(env, XDG_DATA_HOME=home), timeout=1800)
    if done.returncode != 0:
        raise BenchError(f"quorvel-call ended with {done.returncode}: {done.stderr[-500:].decode(errors='replace')}")
    replies = {}
    for line in done.stdout.split(b"\n"):
        number, _, rest = line.partition(b" ")
        if not number.isdigit():
            continue  # an event or window line
        status, _, body = rest.partition(b" ")
        if status != b"ok":
            raise BenchError(f"quorvel-call {lines[int(number) - 1][0]} failed: {body[:200].decode(errors='replace')}")
        replies[int(number)] = json.loads(body)
    if len(replies) != len(lines):
        raise BenchError(f"quorvel-call answered {len(replies)} of {len(lines)} commands")
    return [replies[n] for n in range(1, len(lines) + 1)]


def add_records(home, size, service_url):
    """The password, the catalogue, the connections and the tasks; answers
    the tasks' ids in title order."""
    connections = [("add_record", {"record": {
        "record_type": "connection", "extension_id": "pull", "title": connection_title(i),
        "prefix": f"shop{i}_", "params": {"token": "scale-token"}}}) for i in range(size.connections)]
    tasks = [("add_record", {"record": {
        "record_type": "task", "title": task_title(i), "connections": [], "target_table": f"scale_{i:05d}",
        "sql_query": "select n from scale_gone" if i % 10 == 9 else f"select {i} as n"}})
        for i in range(size.tasks)]
    head = [("set_secret_key", {"secret_key": PASSWORD}), ("get_extensions", {"refresh": True})]
    replies = call_lines(home, head + connections + tasks, dict(os.environ, QUORVEL_SERVICE_URL=service_url))
    if not any(e.get("extension_id") == "pull" for e in replies[1]):
        raise BenchError("the stand-in's catalogue did not reach the data folder")
    return replies[len(head) + len(connections):]


def real_runs(home, task_ids):
    """One run of each task, started with run_task and awaited, so that no
    two run at once."""
    tool = CallTool(home)
    try:
        for task_id in task_ids:
            run = json.loads(tool.call("run_task", {"task_id": task_id}))
            deadline = time.time() + 60
            while json.loads(tool.call("get_task_run", {"task_run_id": run["task_run_id"]}))["status"] != "stopped":
                if time.time() > deadline:
                    raise BenchError(f"task run {run['task_run_id']} did not stop")
                time.sleep(0.005)
    finally:
        tool.close()


def fresh_ids(prefix, count, taken):
    """Ids of the program's form (ten hex digits), none of them taken."""
    out = []
    n = 0
    while len(out) < count:
        candidate = hashlib.sha256(f"{prefix}{n}".encode()).hexdigest()[:10]
        n += 1
        if candidate not in taken:
            taken.add(candidate)
            out.append(candidate)
    return out


def top_up(home, size):
    """Copies of the program's runs and events, older than the originals,
    until the tables hold the size's counts."""
    db = sqlite3.connect(system_db(home))
    try:
        tasks = [row[0] for row in db.execute("select task_id from task order by title")]
        runs = db.execute("select status, duration, result, rows, error, created_at from task_run "
                          "order by created_at").fetchall()
        events = db.execute("select event_type, event_data, created_at from event order by created_at").fetchall()
        more_runs, more_events = size.runs - len(runs), size.events - len(events)
        if more_runs < 0 or more_events < 0:
            raise BenchError(f"the program made {len(runs)} runs and {len(events)} events, more than {size.describe()}")
        if more_runs:
            step = YEAR_MS // more_runs
            oldest = runs[0][5]
            ids = fresh_ids("run", more_runs, {row[0] for row in db.execute("select task_run_id from task_run")})
            db.executemany(
                "insert into task_run (task_run_id, task_id, created_at, status, duration, result, rows, error) "
                "values (?, ?, ?, ?, ?, ?, ?, ?)",
                ((ids[n], tasks[n % len(tasks)], oldest - (n + 1) * step, *runs[n % len(runs)][:5])
                 for n in range(more_runs)))
        if more_events:
            step = YEAR_MS // more_events
            oldest = events[0][2]
            ids = fresh_ids("event", more_events, {row[0] for row in db.execute("select event_id from event")})
            db.executemany(
                "insert into event (event_id, created_at, event_type, event_data) values (?, ?, ?, ?)",
                ((ids[n], oldest - (n + 1) * step, *events[n % len(events)][:2]) for n in range(more_events)))
        db.commit()
        counts = [db.execute(f"select count(*) from {table}").fetchone()[0]
                  for table in ("connection", "task", "task_run", "event")]
    finally:
        db.close()
    if counts != [size.connections, size.tasks, size.runs, size.events]:
        raise BenchError(f"the filled folder holds {counts}, not {size.describe()}")


def fill(work, home, size):
    os.makedirs(home)
    service = StandIn(work)
    try:
        task_ids = add_records(home, size, service.url)
    finally:
        service.stop()
    chosen = random.Random(size.tasks).sample(range(size.tasks), min(REAL_RUNS, size.runs, size.tasks))
    real_runs(home, [task_ids[i] for i in sorted(chosen)])
    top_up(home, size)


def data_folder(size):
    """The kept folder of this size, filled first when there is none."""
    folder = os.path.join(CACHE, f"{FILL_VERSION}-{size.name()}")
    if os.path.isdir(folder):
        return folder
    os.makedirs(CACHE, exist_ok=True)
    # Filled beside it and renamed when whole: an interrupted fill is never kept.
    work = tempfile.mkdtemp(prefix=".filling-", dir=CACHE)
    try:
        fill(work, os.path.join(work, "home"), size)
        os.rename(os.path.join(work, "home"), folder)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return folder


def fresh_copy(size):
    """A copy of the kept folder of this size, in a new temporary folder."""
    kept = data_folder(size)
    home = tempfile.mkdtemp(prefix="quorvel-bench-scale-")
    shutil.copytree(kept, home, symlinks=True, dirs_exist_ok=True)
    return home
