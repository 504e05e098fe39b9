# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""Packs a folder into a .zip whose bytes depend on the files alone: the
entries in name order under one top folder, each stamped with the time of
SOURCE_DATE_EPOCH, with fixed modes and no extra fields (which would carry
the build's access and change times).

    reproducible_zip.py ARCHIVE FOLDER TOP_FOLDER_NAME EPOCH
"""

import sys
import time
import zipfile
from pathlib import Path

# A zip time has two-second steps and starts in 1980.
EARLIEST = (1980, 1, 1, 0, 0, 0)


def entry(name, epoch, mode):
    info = zipfile.ZipInfo(name, date_time=max(EARLIEST, time.gmtime(epoch)[:6]))
    info.create_system = 3  # Unix, so that the mode below is read
    info.external_attr = mode << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    return info


def main():
    archive, folder, top, epoch = sys.argv[1], Path(sys.argv[2]), sys.argv[3], int(sys.argv[4])
    files = sorted(path for path in folder.rglob("*") if path.is_file())
    with zipfile.ZipFile(archive, "w") as zip_file:
        for path in files:
            name = f"{top}/{path.relative_to(folder).as_posix()}"
            mode = 0o100755 if path.suffix.lower() == ".exe" else 0o100644
            zip_file.writestr(entry(name, epoch, mode), path.read_bytes(), compresslevel=9)


if __name__ == "__main__":
    main()
