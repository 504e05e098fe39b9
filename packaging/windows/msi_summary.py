# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""Sets the parts of an .msi's summary information that wixl takes from the
clock and from chance: the creation and last-saved times become
SOURCE_DATE_EPOCH, and the package code (the revision number) a given one.
The .msi is a compound file; the values are rewritten in place, at the
same length, so that nothing else in it moves.

    msi_summary.py PACKAGE.msi EPOCH PACKAGE_CODE
"""

import struct
import sys

SIGNATURE = bytes.fromhex("d0cf11e0a1b11ae1")
END_OF_CHAIN = 0xFFFFFFFE
STREAM_NAME = "\x05SummaryInformation"
VT_LPSTR, VT_FILETIME = 30, 64
PID_REVNUMBER, PID_CREATE_DTM, PID_LASTSAVE_DTM = 9, 12, 13
# FILETIME counts 100 ns steps from 1601.
SECONDS_FROM_1601_TO_1970 = 11644473600


class CompoundFile:
    def __init__(self, data):
        if data[:8] != SIGNATURE:
            raise ValueError("not a compound file")
        self.data = data
        self.sector_size = 1 << struct.unpack_from("<H", data, 0x1E)[0]
        self.mini_sector_size = 1 << struct.unpack_from("<H", data, 0x20)[0]
        (fat_sectors, self.directory_start, _, self.mini_cutoff, mini_fat_start, _,
         difat_start, difat_count) = struct.unpack_from("<IIIIIIII", data, 0x2C)
        fat_sector_list = list(struct.unpack_from("<109I", data, 0x4C))
        next_difat = difat_start
        for _ in range(difat_count):
            entries = struct.unpack_from(f"<{self.sector_size // 4}I", data,
                                         self.sector_offset(next_difat))
            fat_sector_list += entries[:-1]
            next_difat = entries[-1]
        self.fat = []
        for sector in fat_sector_list[:fat_sectors]:
            self.fat += struct.unpack_from(f"<{self.sector_size // 4}I", data,
                                           self.sector_offset(sector))
        self.mini_fat = []
        for sector in self.chain(mini_fat_start, self.fat):
            self.mini_fat += struct.unpack_from(f"<{self.sector_size // 4}I", data,
                                                self.sector_offset(sector))

    def sector_offset(self, sector):
        return (sector + 1) * self.sector_size

    @staticmethod
    def chain(start, table):
        sector = start
        while sector != END_OF_CHAIN:
            yield sector
            sector = table[sector]

    def directory(self):
        """(name, start sector, size) of every directory entry; the root first."""
        for sector in self.chain(self.directory_start, self.fat):
            for at in range(self.sector_offset(sector), self.sector_offset(sector) + self.sector_size,
                            128):
                name_length = struct.unpack_from("<H", self.data, at + 64)[0]
                name = self.data[at:at + max(name_length - 2, 0)].decode("utf-16-le")
                start, size = struct.unpack_from("<IQ", self.data, at + 116)
                yield name, start, size

    def stream_offsets(self, name):
        """The file offset of each byte of the named stream."""
        entries = list(self.directory())
        _, root_start, _ = entries[0]
        for entry_name, start, size in entries[1:]:
            if entry_name == name:
                break
        else:
            raise ValueError(f"no stream {name!r}")
        if size >= self.mini_cutoff:
            sectors = [(self.sector_offset(sector), self.sector_size)
                       for sector in self.chain(start, self.fat)]
        else:
            container = [self.sector_offset(sector) for sector in self.chain(root_start, self.fat)]
            sectors = []
            for mini in self.chain(start, self.mini_fat):
                position = mini * self.mini_sector_size
                sectors.append((container[position // self.sector_size]
                                + position % self.sector_size, self.mini_sector_size))
        offsets = [base + index for base, length in sectors for index in range(length)]
        return offsets[:size]


def properties(stream):
    """{property id: (type, offset of its value in the stream)}."""
    (section_offset,) = struct.unpack_from("<I", stream, 44)
    _, count = struct.unpack_from("<II", stream, section_offset)
    found = {}
    for index in range(count):
        pid, offset = struct.unpack_from("<II", stream, section_offset + 8 + 8 * index)
        (value_type,) = struct.unpack_from("<I", stream, section_offset + offset)
        found[pid] = (value_type, section_offset + offset + 4)
    return found


def main():
    path, epoch, package_code = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(path, "rb") as file:
        data = bytearray(file.read())
    offsets = CompoundFile(bytes(data)).stream_offsets(STREAM_NAME)
    stream = bytearray(data[offset] for offset in offsets)
    found = properties(stream)

    filetime = (epoch + SECONDS_FROM_1601_TO_1970) * 10_000_000
    for pid in (PID_CREATE_DTM, PID_LASTSAVE_DTM):
        value_type, at = found[pid]
        if value_type != VT_FILETIME:
            raise ValueError(f"property {pid} is not a time")
        struct.pack_into("<Q", stream, at, filetime)
    value_type, at = found[PID_REVNUMBER]
    (length,) = struct.unpack_from("<I", stream, at)
    code = ("{" + package_code.upper() + "}").encode("ascii") + b"\0"
    if value_type != VT_LPSTR or length != len(code):
        raise ValueError("the package code is not a GUID string of the expected length")
    stream[at + 4:at + 4 + length] = code

    for offset, byte in zip(offsets, stream):
        data[offset] = byte
    with open(path, "wb") as file:
        file.write(data)


if __name__ == "__main__":
    main()
