"""quorvel-call over pipes, one command at a time, on a given data folder.

call() writes one command line and reads standard output until that line's
reply (`N ok JSON` or `N err JSON`), passing over event and window lines; the
reply's JSON text comes back as bytes, read whole from the pipe.
"""

import json
import os
import subprocess

from bench_common import QUORVEL_CALL, BenchError


class CallTool:
    def __init__(self, home):
        if not os.access(QUORVEL_CALL, os.X_OK):
            raise BenchError(f"{QUORVEL_CALL} is not built")
        self.proc = subprocess.Popen([QUORVEL_CALL], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     env=dict(os.environ, XDG_DATA_HOME=home))
        self.number = 0
        self.buffer = bytearray()

    def call(self, name, args=None):
        """The reply's JSON text of a command that must succeed."""
        self.number += 1
        line = f"{name} {json.dumps(args if args is not None else {})}\n".encode()
        try:
            self.proc.stdin.write(line)
            self.proc.stdin.flush()
        except BrokenPipeError:
            raise BenchError(f"quorvel-call ended before {name}") from None
        ok, err = f"{self.number} ok ".encode(), f"{self.number} err ".encode()
        while True:
            reply = self._read_line()
            if reply.startswith(ok):
                return reply[len(ok):]
            if reply.startswith(err):
                raise BenchError(f"quorvel-call {name} failed: {reply[len(err):][:200].decode()}")

    def close(self):
        self.proc.stdin.close()
        if self.proc.wait(timeout=60) != 0:
            raise BenchError(f"quorvel-call ended with status {self.proc.returncode}")

    def _read_line(self):
        scanned = 0
        while True:
            end = self.buffer.find(b"\n", scanned)
            if end >= 0:
                line = self.buffer[:end]
                del self.buffer[:end + 1]
                return line
            scanned = len(self.buffer)
            chunk = os.read(self.proc.stdout.fileno(), 1 << 20)
            if not chunk:
                raise BenchError("quorvel-call ended before it answered")
            self.buffer += chunk
