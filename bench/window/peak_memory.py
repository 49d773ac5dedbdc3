"""The peak memory of a process and its descendants, as the sum of each
one's VmHWM (peak resident size) from /proc, sampled on a thread until
stop() so that a process that ends meanwhile still counts; by_program()
splits the sum by program name. A large reply crosses from the shell to a
web process as a sealed memory file, whose pages are in no process's
resident size (neither side maps it): the largest sum of such files open
at once counts too, as its own entry.

What one step adds: added_by() measures every benchmark the same way. It
sets each process's peak back to its present size just before the step
(reset_peaks()), so that what the start-up touched does not count, and
answers the peaks after it less that level (in all and by program). A
process that starts during the step counts whole, so whatever the step
needs opened (a window, its web process) is opened before it.
"""

import os
import threading

REPLY_FILES = "sealed reply files"


def children_by_parent():
    tree = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat", encoding="utf-8") as f:
                stat = f.read()
        except OSError:
            continue  # ended meanwhile
        # The command name may hold spaces and parentheses; the parent's id
        # is the second field after its closing parenthesis.
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        tree.setdefault(parent, []).append(int(name))
    return tree


def descendants(pid):
    tree = children_by_parent()
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(tree.get(p, []))
    return found


def program_name(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return os.path.basename(f.read().split(b"\0")[0].decode(errors="replace")) or "?"
    except OSError:
        return "?"


def status_kb(pid, field):
    """A size field of /proc/PID/status (VmRSS, VmHWM), in bytes; 0 when
    the process has ended."""
    try:
        with open(f"/proc/{pid}/status", encoding="utf-8") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def peak_bytes(pid):
    return status_kb(pid, "VmHWM")


def reply_files(pid, into):
    """The shell's sealed reply files that the process holds open, added to
    `into` ({inode: bytes in memory}): one file open in two processes is
    one file."""
    try:
        fds = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return
    for fd in fds:
        path = f"/proc/{pid}/fd/{fd}"
        try:
            if not os.readlink(path).startswith("/memfd:quorvel-reply"):
                continue
            status = os.stat(path)
        except OSError:
            continue  # closed meanwhile
        into[status.st_ino] = status.st_blocks * 512


def reset_peaks(root):
    """Each process's peak set back to its present size; answers their
    summed present size by program ({name: bytes}). A process whose peak
    cannot be reset counts from its peak so far."""
    level = {}
    for pid in descendants(root):
        try:
            with open(f"/proc/{pid}/clear_refs", "w") as f:
                f.write("5")
            size = status_kb(pid, "VmRSS")
        except OSError:
            size = status_kb(pid, "VmHWM")
        name = program_name(pid)
        level[name] = level.get(name, 0) + size
    return level


def memory_split(level, memory):
    """{program: bytes added}, from the level before and the peaks after."""
    split = {name: total for name, (total, _) in memory.by_program().items()}
    return {name: split.get(name, 0) - level.get(name, 0) for name in set(split) | set(level)}


def added_by(root, step):
    """step() run with the memory of root's processes watched: answers
    (what step answered, bytes added in all, {program: bytes added})."""
    level = reset_peaks(root)
    memory = PeakMemory(root)
    try:
        answer = step()
    finally:
        peak = memory.stop()
    return answer, peak - sum(level.values()), memory_split(level, memory)


class PeakMemory:
    def __init__(self, root_pid, interval=0.02):
        self.root = root_pid
        self.interval = interval
        self.peaks = {}
        self.names = {}
        self.files_peak = 0
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def stop(self):
        """The sum of the peaks, in bytes."""
        self.stopped.set()
        self.thread.join()
        self._sample()
        return sum(self.peaks.values()) + self.files_peak

    def by_program(self):
        """{program name: [summed peak in bytes, processes]}, after stop()."""
        split = {}
        for pid, peak in self.peaks.items():
            entry = split.setdefault(self.names[pid], [0, 0])
            entry[0] += peak
            entry[1] += 1
        if self.files_peak:
            split[REPLY_FILES] = [self.files_peak, 0]
        return split

    def _sample(self):
        files = {}
        for pid in descendants(self.root):
            if pid not in self.names:
                self.names[pid] = program_name(pid)
            self.peaks[pid] = max(self.peaks.get(pid, 0), peak_bytes(pid))
            reply_files(pid, files)
        self.files_peak = max(self.files_peak, sum(files.values()))

    def _run(self):
        while not self.stopped.is_set():
            self._sample()
            self.stopped.wait(self.interval)
