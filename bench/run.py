# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""What a run of deltatempo costs, next to the least that any program can
cost for the same run: the floor, a C program that writes the same bytes
with plain read and write (bench/floor.c), linked the same way.

    bench/run.py [--program PATH --linking static-pie|dynamic-pie]
                 [--white-space-bound RATIO]

Without --program it builds the default preset (static-pie) and the
package preset (dynamic-pie) and measures both. It prints, for the typical
run from a pipe, the instructions retired (valgrind's callgrind), with how
many more than the floor and how many times the floor, and the peak
resident memory (GNU time); then the time to skip 1 GiB of white space
before the first count, as a ratio to `wc -l` on the same bytes. Exits 1
when a target is missed.

Every run has the same empty environment and the same short argv[0]: the
C library's start reads each environment variable and the program's name,
so the caller's would otherwise pad both counts, and the figures would
depend on who runs them.
"""

import argparse
import platform
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TYPICAL_INPUT = b"8 30\n10 15\n"
EXPECTED_OUTPUT = (b"Dammi il primo tempo:  Dammi il secondo tempo:  "
                   b"Delta tempo pari a secondi:  6300\r\n"
                   b"Premere un tasto per continuare . . . \r\n")
WHITE_SPACE_BYTES = 1 << 30
# The hardening that every build has, and how each kind of build links.
HARDENING = ["-O2", "-fPIE", "-fstack-protector-strong", "-fstack-clash-protection",
             "-D_FORTIFY_SOURCE=2", "-Wl,-z,relro", "-Wl,-z,now"]
if platform.machine() in ("x86_64", "AMD64"):
    HARDENING.append("-fcf-protection")
FLOOR_LINKING = {
    "static-pie": ["-static-pie", "-Wl,-z,pack-relative-relocs"],
    "dynamic-pie": ["-pie"],
}
# Instructions more than the floor's: the program's own cost, mostly the
# standard streams setting up the classic locale and the start relocating
# the C++ runtime. A dynamic program's excess is the loader's and the
# shared C++ runtime's, so it is shown but not bounded.
EXCESS_INSTRUCTIONS_TARGET = {"static-pie": 64_000, "dynamic-pie": None}
# Instructions, as times the floor; the dynamic bound is there so that a
# regression shows.
INSTRUCTIONS_TARGET = {"static-pie": 3.2, "dynamic-pie": 18.0}
# Peak memory in KiB; a dynamic program's is set by the shared libraries.
PEAK_MEMORY_TARGET_KIB = {"static-pie": 2048, "dynamic-pie": None}
WHITE_SPACE_TARGET = 8.0  # times `wc -l`
TIMED_RUNS = 3
# What every measured run gets, whoever starts the benchmark.
FIXED_ENVIRONMENT = {}
PACKAGES = {"valgrind": "valgrind", "time": "time", "cc": "gcc", "wc": "coreutils"}


def tool(name):
    path = shutil.which(name)
    if path is None:
        sys.exit(f"bench: needs {name} (Debian package: {PACKAGES.get(name, name)})")
    return path


def build_presets():
    """The default and the package builds, as (program, linking) pairs."""
    subprocess.run(["cmake", "--workflow", "--preset", "default"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--preset", "package"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "package", "--target", "deltatempo"],
                   cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    return [(ROOT / "build" / "default" / "deltatempo", "static-pie"),
            (ROOT / "build" / "package" / "deltatempo", "dynamic-pie")]


def build_floor(folder, linking):
    floor = Path(folder) / f"floor-{linking}"
    subprocess.run([tool("cc"), *HARDENING, *FLOOR_LINKING[linking], "-o", floor,
                    ROOT / "bench" / "floor.c"], check=True)
    return floor


def run_fixed(command, folder, **options):
    """Runs a command in `folder` with the fixed environment; a program in
    that folder is named relative to it, so that its argv[0] is short and
    the same wherever the folder is."""
    return subprocess.run(command, cwd=folder, env=FIXED_ENVIRONMENT, check=False, **options)


def staged(program, folder, name):
    """The program copied into the measuring folder, as ./NAME."""
    shutil.copy2(program, Path(folder) / name)
    return f"./{name}"


def check_typical_run(program, folder):
    completed = run_fixed([program], folder, input=TYPICAL_INPUT, capture_output=True)
    if completed.stdout != EXPECTED_OUTPUT or completed.returncode != 0:
        sys.exit(f"bench: {program} does not do the typical run: {completed.stdout!r}")


def instructions(program, folder):
    """Instructions retired by the typical run, start to exit."""
    out_file = Path(folder) / "callgrind.out"
    run_fixed([tool("valgrind"), "--tool=callgrind", f"--callgrind-out-file={out_file}",
               program], folder, input=TYPICAL_INPUT, capture_output=True).check_returncode()
    totals = re.search(r"^(?:summary|totals): (\d+)", out_file.read_text(), re.MULTILINE)
    return int(totals.group(1))


def peak_memory_kib(program, folder):
    """Peak resident memory of the typical run, as GNU time reports it."""
    report = Path(folder) / "time.out"
    run_fixed([tool("time"), "-f", "%M", "-o", report, program], folder, input=TYPICAL_INPUT,
              capture_output=True).check_returncode()
    return int(report.read_text().split()[-1])


def best_time(command, input_path, folder):
    """The shortest of a few runs with the file on standard input."""
    best = float("inf")
    for _ in range(TIMED_RUNS):
        with open(input_path, "rb") as stdin:
            start = time.perf_counter()
            run_fixed(command, folder, stdin=stdin, stdout=subprocess.DEVNULL)
            best = min(best, time.perf_counter() - start)
    return best


def white_space_times(program, folder):
    """Seconds to read 1 GiB of white space and then the typical run, for
    the program and for `wc -l` on the same bytes (in the page cache)."""
    path = Path(folder) / "white-space"
    block = b" \n" * (1 << 19)
    with open(path, "wb") as file:
        for _ in range(WHITE_SPACE_BYTES // len(block)):
            file.write(block)
        file.write(TYPICAL_INPUT)
    with open(path, "rb") as stdin:
        completed = run_fixed([program], folder, stdin=stdin, capture_output=True)
    if completed.stdout != EXPECTED_OUTPUT:
        sys.exit("bench: wrong result after 1 GiB of white space")
    return best_time([program], path, folder), best_time([tool("wc"), "-l"], path, folder)


def verdict(met):
    """None: a figure shown without a target."""
    return "" if met is None else "met" if met else "MISSED"


def measure(source, linking, white_space_bound):
    """Prints the figures of one build next to its floor; True when every
    target is met."""
    with tempfile.TemporaryDirectory(prefix="deltatempo-bench-") as folder:
        build_floor(folder, linking)
        program, floor = staged(source, folder, "deltatempo"), f"./floor-{linking}"
        check_typical_run(program, folder)
        check_typical_run(floor, folder)
        program_instructions = instructions(program, folder)
        floor_instructions = instructions(floor, folder)
        program_peak = peak_memory_kib(program, folder)
        floor_peak = peak_memory_kib(floor, folder)
        program_seconds, wc_seconds = white_space_times(program, folder)

    instruction_ratio = program_instructions / floor_instructions
    instruction_target = INSTRUCTIONS_TARGET[linking]
    excess = program_instructions - floor_instructions
    excess_target = EXCESS_INSTRUCTIONS_TARGET[linking]
    peak_target = PEAK_MEMORY_TARGET_KIB[linking]
    white_space_ratio = program_seconds / wc_seconds
    rows = [
        ("instructions retired", f"{program_instructions:,}", f"{floor_instructions:,}",
         f"{instruction_ratio:.2f}x", f"<= {instruction_target:g}x floor",
         instruction_ratio <= instruction_target),
        ("  more than the floor", f"{excess:,}", "", "",
         f"<= {excess_target:,}" if excess_target else "(none)",
         None if excess_target is None else excess <= excess_target),
        ("peak RSS", f"{program_peak:,} KiB", f"{floor_peak:,} KiB",
         f"{program_peak / floor_peak:.2f}x",
         f"<= {peak_target:,} KiB" if peak_target else "(none)",
         None if peak_target is None else program_peak <= peak_target),
        ("1 GiB white space", f"{program_seconds:.3f} s", f"wc -l {wc_seconds:.3f} s",
         f"{white_space_ratio:.2f}x", f"<= {white_space_bound:g}x wc -l",
         white_space_ratio <= white_space_bound),
    ]
    print(f"program: {source} ({linking})")
    print(f"typical run: {TYPICAL_INPUT!r} from a pipe; floor: bench/floor.c, "
          f"cc {' '.join(HARDENING + FLOOR_LINKING[linking])}; empty environment")
    print(f"{'':22}{'program':>16}{'floor':>20}{'ratio':>9}   target")
    for name, measured, reference, ratio, target, met in rows:
        print(f"{name:22}{measured:>16}{reference:>20}{ratio:>9}   {target:18} {verdict(met)}".rstrip())
    return all(row[-1] is not False for row in rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", type=Path, help="measure this build instead")
    parser.add_argument("--linking", choices=sorted(FLOOR_LINKING), default="static-pie",
                        help="how --program is linked, and so its floor")
    parser.add_argument("--white-space-bound", type=float, default=WHITE_SPACE_TARGET,
                        help="the white-space ratio that counts as met (default: the target)")
    arguments = parser.parse_args()
    if arguments.program:
        builds = [(arguments.program, arguments.linking)]
    else:
        builds = build_presets()
    all_met = True
    for program, linking in builds:
        all_met = measure(program, linking, arguments.white_space_bound) and all_met
        print()
    print("all targets met" if all_met else "a target was missed")
    return 0 if all_met else 1


if __name__ == "__main__":
    sys.exit(main())
