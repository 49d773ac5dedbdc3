"""Crash safety: the back end's process killed with SIGKILL at random moments
of a catalogue refresh, of the download and installation of a 40 MB archive
and of a 500,000-row task run, started again after each kill, and what it
left checked: both databases pass SQLite's integrity check; the installed
library is the old or the new one, whole; every archive is one the service
served, whole; the catalogue is the old or the new one in all its tables; a
target table holds whole runs only; after the next start no run is left
"started" and no temporary file is left in sqlite/ or download/.

The process is quorvel-call, which runs one command at a time in a process
of its own, the way the application does; the maker's service is its local
stand-in (tests/window/quorvel_app.py's StandIn), over catalogue folders made
here. The kill moments come from a seeded generator; the seed is printed
first, and QUORVEL_CRASH_SEED=<seed> replays the same moments (the machine's
timing still varies). QUORVEL_CRASH_ROUNDS sets the kills per operation.

Needs QUORVEL_BUILD_DIR (the build tree with bin/quorvel-call and
extensions/probe.dylib) and the zip tool.
"""

import hashlib
import json
import os
import queue
import random
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "window"))
from quorvel_app import StandIn  # noqa: E402

BUILD = os.path.abspath(os.environ.get("QUORVEL_BUILD_DIR", os.path.join(HERE, "..", "..", "build")))
CALL = os.path.join(BUILD, "bin", "quorvel-call")
PROBE = os.path.join(BUILD, "extensions", "probe.dylib")
APP_FOLDER = "com.pellimore.quorvel"

ROUNDS = int(os.environ.get("QUORVEL_CRASH_ROUNDS", "10"))
ARCHIVE_PADDING = 40 * 1024 * 1024
TASK_ROWS = 500_000
CATALOGUE_SIZE = 2000  # entries, each with 5 parameters and 3 functions
INTERRUPTED = ("stopped", "failure", "The application ended during the run")
TASK_SQL = ("with recursive c(x) as (select 1 union all select x + 1 from c where x < %d) "
            "select x as id, printf('row %%d', x) as label, x * 0.5 as half from c" % TASK_ROWS)


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def query(path, sql, args=()):
    conn = sqlite3.connect(path, timeout=10)
    try:
        return conn.execute(sql, args).fetchall()
    finally:
        conn.close()


class Call:
    """One quorvel-call process over a data folder. Its standard output is
    read all the time, so that a download's progress lines never hold it
    up."""

    def __init__(self, home, service_url, log):
        env = dict(os.environ, XDG_DATA_HOME=home, QUORVEL_SERVICE_URL=service_url,
                   NO_PROXY="127.0.0.1,localhost", no_proxy="127.0.0.1,localhost")
        self.process = subprocess.Popen([CALL], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log,
                                        env=env, text=True, bufsize=1)
        self.log = log
        self.lines = queue.Queue()
        self.number = 0
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def send(self, line):
        self.number += 1
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        return self.number

    def reply(self, number, timeout=120):
        """("ok" or "err", the JSON value) of the input line `number`."""
        end = time.monotonic() + timeout
        while True:
            line = self.lines.get(timeout=max(0.01, end - time.monotonic()))
            if line is None:
                raise AssertionError("quorvel-call ended before answering line %d" % number)
            head, _, rest = line.partition(" ")
            if head == str(number):
                kind, _, value = rest.partition(" ")
                return kind, json.loads(value)

    def ok(self, line):
        kind, value = self.reply(self.send(line))
        if kind != "ok":
            raise AssertionError("%s answered %s %r" % (line.split(" ")[0], kind, value))
        return value

    def replied(self, number):
        """Whether line `number` has been answered, from what was read so far."""
        while True:
            try:
                line = self.lines.get_nowait()
            except queue.Empty:
                return False
            if line is not None and line.startswith("%d " % number):
                return True

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()

    def finish(self):
        """Ends the input and waits for the process (and its task runs)."""
        self.process.stdin.close()
        rc = self.process.wait(timeout=300)
        if rc != 0:
            raise AssertionError("quorvel-call exited with %d; the end of its standard error:\n%s"
                                 % (rc, self.log_tail()))

    def log_tail(self, size=8000):
        self.log.flush()
        with open(self.log.name, errors="replace") as f:
            return f.read()[-size:]


class Place:
    """A data folder and what is checked in it after every kill."""

    def __init__(self, root, name, service_url):
        self.name = name
        self.home = os.path.join(root, name)
        os.makedirs(self.home)
        self.folder = os.path.join(self.home, APP_FOLDER)
        self.service_url = service_url
        self.log = open(os.path.join(root, name + ".stderr"), "w")
        # What an archive or a library may hold, by file name.
        self.archives = {}
        self.libraries = set()
        self.counts = {"kills": 0, "during": 0}

    def call(self):
        return Call(self.home, self.service_url, self.log)

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def kill_during(self, line, delay, setup=None, during=None):
        """Starts a process, waits until it has started (and runs `setup` on
        it), sends `line` and kills the process `delay` seconds later.
        `during` tells from the process whether the operation was still
        going when it was killed (by default: the line had no answer yet)."""
        call = self.call()
        call.ok("get_setup")
        if setup:
            setup(call)
        number = call.send(line)
        time.sleep(delay)
        still = during(call) if during else not call.replied(number)
        call.kill()
        self.counts["kills"] += 1
        self.counts["during"] += bool(still)

    def restart_and_check(self, round_):
        where = "%s, round %d" % (self.name, round_)
        # The next start tidies what the killed process left.
        call = self.call()
        call.ok("get_setup")
        call.finish()

        for db in ("system.sqlite", os.path.join("data", "tasks.sqlite")):
            result = query(self.path(db), "pragma integrity_check")
            assert result == [("ok",)], "%s: %s integrity: %r" % (where, db, result)
        runs = query(self.path("system.sqlite"), "select status, result, error from task_run "
                     "where status != 'stopped' or (result = 'failure' and error != ?)", (INTERRUPTED[2],))
        assert runs == [], "%s: runs not finished as interrupted: %r" % (where, runs)

        if self.libraries:
            assert os.path.exists(self.path("sqlite", "probe.dylib")), "%s: no library" % where
        for name in os.listdir(self.path("sqlite")):
            assert name == "probe.dylib", "%s: left in sqlite/: %s" % (where, name)
            digest = sha256(self.path("sqlite", name))
            assert digest in self.libraries, "%s: the library is neither the old nor the new one" % where
        for name in os.listdir(self.path("download")):
            assert name in self.archives, "%s: left in download/: %s" % (where, name)
            assert sha256(self.path("download", name)) == self.archives[name], \
                "%s: %s is not the archive that was served" % (where, name)

    def close(self):
        self.log.close()


def kill_moments(rng, duration):
    """ROUNDS moments over the operation's measured duration, one in each of
    ROUNDS equal slots, so that every phase of it gets its kills."""
    return [(i + rng.random()) * duration / ROUNDS for i in range(ROUNDS)]


def timed(work):
    start = time.monotonic()
    work()
    return time.monotonic() - start


def add_small_task(call):
    """A task whose run creates the tasks database, so that every data
    folder has both databases to check."""
    task = call.ok('add_record {"record":{"record_type":"task","title":"One","sql_query":"select 1 as id",'
                   '"connections":[],"target_table":"one"}}')
    call.ok('run_task {"task_id":"%s"}' % task)


# ---- the catalogue refresh ----

def write_catalogue(folder, letter):
    """CATALOGUE_SIZE entries whose texts all begin with `letter`, so that
    each table tells which catalogue it holds."""
    os.makedirs(folder)
    for i in range(CATALOGUE_SIZE):
        entry = {
            "extension_id": "ext%04d" % i, "revision": 1, "version": "1.0.0", "title": "%s %04d" % (letter, i),
            "short": letter + " short", "long": letter + " long text " * 20, "file_name": "ext%04d" % i,
            "functions": {"f%d" % k: {"complete": "%s f%d(x)" % (letter, k)} for k in range(3)},
            "setup_config": {"p%d" % k: {"label": "%s P%d" % (letter, k), "data_type": "text", "default": "",
                                         "is_required": k == 0} for k in range(5)},
        }
        with open(os.path.join(folder, "ext%04d.json" % i), "w") as f:
            json.dump(entry, f)


def catalogue_letters(place):
    return [sorted(r[0] for r in query(place.path("system.sqlite"), sql)) for sql in (
        "select distinct substr(title, 1, 1) from extension",
        "select distinct substr(label, 1, 1) from extension_param",
        "select distinct substr(complete, 1, 1) from extension_function")]


def refresh_scenario(root, rng):
    services = []
    for letter in "AB":
        folder = os.path.join(root, "catalogue-" + letter)
        write_catalogue(folder, letter)
        services.append(StandIn(root, "--extensions", folder))
    place = Place(root, "refresh", services[0].url)
    try:
        call = place.call()
        add_small_task(call)
        call.ok('get_extensions {"refresh":true}')
        call.finish()
        # Timed as the rounds work: one catalogue replacing the other.
        place.service_url = services[1].url
        call = place.call()
        call.ok("get_setup")
        duration = timed(lambda: call.ok('get_extensions {"refresh":true}'))
        call.finish()
        for round_, delay in enumerate(kill_moments(rng, duration)):
            place.service_url = services[round_ % 2].url
            place.kill_during('get_extensions {"refresh":true}', delay)
            place.restart_and_check(round_)
            letters = catalogue_letters(place)
            assert letters in ([["A"]] * 3, [["B"]] * 3), \
                "refresh, round %d: the catalogue's tables hold different catalogues: %r" % (round_, letters)
        call = place.call()
        call.ok('get_extensions {"refresh":true}')
        call.finish()
        return place, duration
    finally:
        place.close()
        for s in services:
            s.stop()


# ---- the download and installation ----

def zip_archive(root, name, library):
    """An archive made by the zip tool: 40 MB that do not compress, stored,
    then the library."""
    work = os.path.join(root, "zip-" + name)
    os.makedirs(work)
    with open(os.path.join(work, "padding.bin"), "wb") as f:
        f.write(random.Random(name).randbytes(ARCHIVE_PADDING))
    with open(os.path.join(work, "probe.dylib"), "wb") as f:
        f.write(library)
    archive = os.path.join(root, name)
    subprocess.run(["zip", "-q", "-X", "-n", ".bin", archive, "padding.bin", "probe.dylib"], cwd=work,
                   check=True)
    shutil.rmtree(work)
    return archive


def download_scenario(root, rng):
    """Revisions alternate between 1.0.0 (the old library) and 2.0.0 (the
    new one), so every round replaces an installed library and an archive
    downloaded before."""
    with open(PROBE, "rb") as f:
        old = f.read()
    new = old + b"\0" * 4096 + b"another build"
    catalogue = os.path.join(root, "catalogue-probe")
    os.makedirs(catalogue)
    versions = {"1.0.0": zip_archive(catalogue, "probe-1.0.0.zip", old),
                "2.0.0": zip_archive(catalogue, "probe-2.0.0.zip", new)}

    def offer(revision):
        version = "1.0.0" if revision % 2 else "2.0.0"
        with open(os.path.join(catalogue, "probe.json"), "w") as f:
            json.dump({"extension_id": "probe", "revision": revision, "version": version, "title": "Probe",
                       "file_name": "probe", "setup_func": "probe_setup",
                       "archive": os.path.basename(versions[version])}, f)

    service = StandIn(root, "--extensions", catalogue)
    place = Place(root, "download", service.url)
    place.archives = {os.path.basename(p): sha256(p) for p in versions.values()}
    place.libraries = {hashlib.sha256(old).hexdigest(), hashlib.sha256(new).hexdigest()}
    try:
        offer(1)
        call = place.call()
        add_small_task(call)
        call.ok('get_extensions {"refresh":true}')
        duration = timed(lambda: call.ok('download_extension {"extension_id":"probe"}'))
        call.finish()
        for round_, delay in enumerate(kill_moments(rng, duration)):
            offer(round_ + 2)
            place.kill_during('download_extension {"extension_id":"probe"}', delay,
                              setup=lambda c: c.ok('get_extensions {"refresh":true}'))
            place.restart_and_check(round_)
        # What the kills left still updates: the last revision installs whole.
        offer(ROUNDS + 2)
        call = place.call()
        call.ok('get_extensions {"refresh":true}')
        call.ok('download_extension {"extension_id":"probe"}')
        call.finish()
        expected = old if (ROUNDS + 2) % 2 else new
        assert sha256(place.path("sqlite", "probe.dylib")) == hashlib.sha256(expected).hexdigest()
        return place, duration
    finally:
        place.close()
        service.stop()


# ---- the task run ----

def task_scenario(root, rng, service_url):
    place = Place(root, "task", service_url)
    try:
        call = place.call()
        task = call.ok('add_record {"record":{"record_type":"task","title":"Rows","sql_query":%s,'
                       '"connections":[],"target_table":"rows"}}' % json.dumps(TASK_SQL))
        run = 'run_task {"task_id":"%s"}' % task
        call.ok(run)
        duration = timed(call.finish)  # quorvel-call waits for the run

        def run_going(c):
            return query(place.path("system.sqlite"), "select 1 from task_run where status = 'started'") != []

        for round_, delay in enumerate(kill_moments(rng, duration)):
            place.kill_during(run, delay, during=run_going)
            place.restart_and_check(round_)
            rows = query(place.path("data", "tasks.sqlite"), "select count(*) from rows")[0][0]
            assert rows % TASK_ROWS == 0, "task, round %d: %d rows, not whole runs" % (round_, rows)
        # What the kills left still runs the task.
        call = place.call()
        run_id = call.ok(run)["task_run_id"]
        call.finish()
        ended = query(place.path("system.sqlite"), "select status, result, rows from task_run "
                      "where task_run_id = ?", (run_id,))
        assert ended == [("stopped", "success", TASK_ROWS)], "task: the last run: %r" % ended
        return place, duration
    finally:
        place.close()


def main():
    seed = int(os.environ.get("QUORVEL_CRASH_SEED", random.SystemRandom().randrange(1 << 32)))
    print("seed %d (QUORVEL_CRASH_SEED=%d replays it), %d kills per operation" % (seed, seed, ROUNDS),
          flush=True)
    rng = random.Random(seed)
    root = tempfile.mkdtemp(prefix="quorvel-crash-")
    started = time.monotonic()
    try:
        places = [refresh_scenario(root, rng)]
        places.append(download_scenario(root, rng))
        places.append(task_scenario(root, rng, "http://127.0.0.1:9/"))
        for place, duration in places:
            print("%-8s %d kills, %d during the operation (which takes %.2f s unkilled)"
                  % (place.name, place.counts["kills"], place.counts["during"], duration), flush=True)
        print("all checks held after every kill (%.0f s)" % (time.monotonic() - started))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
