#!/usr/bin/env python3
"""The window benchmarks of `make bench`: the real application driven by
WebKitWebDriver, each figure printed beside a baseline measured in the same
run and their ratio. Goals are reported, never asserted. The scale
benchmark fills its data folders on its first run and keeps them in the
build folder's bench-scale.

Run under a display with Debian's Python, which carries selenium:
    QUORVEL_BUILD_DIR=build xvfb-run -a dbus-run-session /usr/bin/python3 bench/window/window_bench.py
"""

import subprocess
import sys

from selenium.common.exceptions import WebDriverException

import bridge_bench
import editor_bench
import result_bench
import scale_bench
import start_bench
from bench_common import BenchError


def main():
    for bench in (bridge_bench, result_bench, editor_bench, start_bench, scale_bench):
        try:
            print(bench.run(), flush=True)
        except (BenchError, AssertionError, WebDriverException, OSError, subprocess.SubprocessError) as e:
            print(f"window bench {bench.__name__}: {e}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
