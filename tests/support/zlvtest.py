"""What the Python tests share: their verdicts (a skip that scripts/test
turns into a failure), a free port, and a small address database written by
the producer tool from plain CSV tables.

A test imports it from tests/support:

    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
    import zlvtest
"""

import csv
import os
import socket
import subprocess
import sys

# A skip for CTest (SKIP_RETURN_CODE).
SKIP = 77


def fail(why):
    print(f"FAIL: {why}", flush=True)
    raise SystemExit(1)


def check(condition, why):
    if not condition:
        fail(why)


def skip(why):
    """A part of the test is missing here. Under scripts/test, which installs
    every part, that is a failure (ZLV_TESTS_NO_SKIP), not a skip."""
    if os.environ.get("ZLV_TESTS_NO_SKIP"):
        fail(f"{why}; scripts/test installs every part a test needs, so nothing may be skipped")
    print(f"SKIP: {why}", flush=True)
    sys.exit(SKIP)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write_database(makedb, src, out, tables, settings=None):
    """Writes tables ({TABLE: ("COL,COL,...", rows)}) as CSV files into src
    and the database made of them by zlve-makedb into out (with the settings
    file given, else the sample's); returns out."""
    os.makedirs(src)
    for table, (header, rows) in tables.items():
        with open(os.path.join(src, table + ".csv"), "w", newline="", encoding="utf-8") as f:
            w = csv.writer(f)
            w.writerow(header.split(","))
            w.writerows(rows)
    run = subprocess.run([makedb, "--quiet", "--csv", src] + (["--settings", settings] if settings else []) + [out],
                         capture_output=True, text=True)
    check(run.returncode == 0, f"zlve-makedb could not write the test database: {run.stdout}{run.stderr}")
    return out
