"""What the window benchmarks share: where the programs and the page files
are, the error a failed step raises, and the figures (percentile, median).
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "window"))

import quorvel_app  # noqa: E402  (found through the path above)

BUILD = os.path.abspath(quorvel_app.BUILD)
QUORVEL = quorvel_app.SHELL_BINARY  # the application over the fixture page
QUORVEL_CALL = os.path.join(BUILD, "bin", "quorvel-call")
BARE_WEBVIEW = os.path.join(BUILD, "bench", "quorvel-bare-webview")


class BenchError(Exception):
    """A step of a benchmark that failed; its text says which and why."""


def page_file(name):
    with open(os.path.join(HERE, name), encoding="utf-8") as f:
        return f.read()


def percentile(values, p):
    """The nearest-rank percentile p (0 < p <= 100) of a non-empty list."""
    ordered = sorted(values)
    rank = max(1, -(-len(ordered) * p // 100))
    return ordered[int(rank) - 1]


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2
