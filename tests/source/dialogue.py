# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""Runs a packaged program through the typical dialogue, as its user would.

    dialogue.py PROGRAM [ARGUMENT...]

Exits 0 when the program writes exactly the typical output, nothing on
standard error, and ends with status 0; otherwise prints what was expected
next to what came, and exits 1.
"""

import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from program_texts import TYPICAL_INPUT, TYPICAL_OUTPUT  # noqa: E402

TIMEOUT_SECONDS = 60


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    completed = subprocess.run(sys.argv[1:], input=TYPICAL_INPUT, capture_output=True,
                               timeout=TIMEOUT_SECONDS, check=False)
    got = (completed.stdout, completed.stderr, completed.returncode)
    expected = (TYPICAL_OUTPUT, b"", 0)
    if got != expected:
        for name, want, have in zip(("stdout", "stderr", "status"), expected, got):
            if want != have:
                print(f"{name}: expected {want!r}\n{' ' * len(name)}       got {have!r}")
        sys.exit(1)


if __name__ == "__main__":
    main()
