#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""Runs the timing-sensitive tests again and again on a few cores that busy
processes keep loaded, as on a small machine that does other work, and
counts the failures of each test. A test that waits on a time in place of
a state fails here now and then.

    under_load.py [--runs N] [--cores LIST] [--busy N] [--logs DIR] BUILD=TEST,TEST...

Each BUILD=TESTS names a configured build tree and the ctest names to run
in it, for example `build/test=terminal,end_to_end,faults` or
`build/windows=terminal_wine,installer_wine`. ctest runs them, and any
fixture that they need, once a round, pinned to the cores (taskset's list,
default 0,1) beside BUSY processes (default 4) that spin on the same cores.
The output of every failed round is kept in the logs folder. Exits 1 when
any test failed at least once.
"""

import argparse
import collections
import re
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

# ctest's line for each test that it has run.
RESULT_LINE = re.compile(r"^\s*\d+/\d+ Test +#\d+: (\S+) \.+\W*(\w+)", re.MULTILINE)
SPIN = "while :; do :; done"


def parse_group(text):
    build, _, tests = text.partition("=")
    names = [name for name in tests.split(",") if name]
    if not build or not names:
        raise argparse.ArgumentTypeError(f"expected BUILD=TEST,TEST..., got {text!r}")
    return Path(build), names


def start_busy(cores, count):
    return [subprocess.Popen(["taskset", "-c", cores, "sh", "-c", SPIN]) for _ in range(count)]


def run_group(build, names, cores):
    pattern = "^(" + "|".join(re.escape(name) for name in names) + ")$"
    completed = subprocess.run(["taskset", "-c", cores, "ctest", "--test-dir", str(build),
                                "-R", pattern, "--output-on-failure"],
                               capture_output=True, text=True, check=False)
    outcomes = dict(RESULT_LINE.findall(completed.stdout))
    # A test that ctest never got to counts as a failure, not as a pass.
    for name in names:
        outcomes.setdefault(name, "missing")
    return outcomes, completed.stdout + completed.stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=30)
    parser.add_argument("--cores", default="0,1")
    parser.add_argument("--busy", type=int, default=4)
    parser.add_argument("--logs", type=Path)
    parser.add_argument("groups", nargs="+", type=parse_group)
    arguments = parser.parse_args()
    logs = arguments.logs or Path(tempfile.mkdtemp(prefix="under-load-"))
    logs.mkdir(parents=True, exist_ok=True)

    runs, failures = collections.Counter(), collections.Counter()
    # Stopped from outside, it still takes its busy processes with it.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    busy = start_busy(arguments.cores, arguments.busy)
    started = time.monotonic()
    try:
        for round_number in range(1, arguments.runs + 1):
            for build, names in arguments.groups:
                outcomes, output = run_group(build, names, arguments.cores)
                failed = sorted(name for name, outcome in outcomes.items() if outcome != "Passed")
                for name, outcome in outcomes.items():
                    runs[name] += 1
                    failures[name] += outcome != "Passed"
                if failed:
                    log = logs / f"round-{round_number}-{build.name}.log"
                    log.write_text(output, encoding="utf-8")
                print(f"round {round_number}: {build}: "
                      + (f"FAILED {', '.join(failed)} (see {log})" if failed else "passed"),
                      flush=True)
    finally:
        for process in busy:
            process.kill()
            process.wait()

    print(f"\n{'test':<24} {'runs':>5} {'failures':>9}")
    for name in sorted(runs):
        print(f"{name:<24} {runs[name]:>5} {failures[name]:>9}")
    print(f"on cores {arguments.cores} beside {arguments.busy} busy processes, "
          f"{time.monotonic() - started:.0f} s")
    return 1 if any(failures.values()) else 0


if __name__ == "__main__":
    sys.exit(main())
