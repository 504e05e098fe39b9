# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""An .rpm without its signature, as rpmbuild wrote it before signing.

    unsigned_rpm.py SIGNED OUT

`rpmsign --delsign` removes the signature, but Debian 12's rpm (4.18.0)
leaves two things of the signing behind, which this takes back:
- the space that the signature took from the signature header's reserved
  space is not given back, so the package comes out shorter than the
  unsigned one: the reserved space (the header's last entry, all zeros)
  grows until the signature header is as long as the signed one's, which
  signing kept as long as the unsigned one's;
- rpmsign writes the lead (the legacy first 96 bytes, which rpm ignores)
  again with the signing machine's architecture number, where rpmbuild
  wrote the package's: that number, from rpmrc's arch_canon, goes back.
"""

import re
import shutil
import struct
import subprocess
import sys

LEAD = 96
RESERVED_SPACE = 1008


def signature_header(data):
    """(entries, store size, length) of the signature header, whose
    padding to 8 bytes follows it."""
    _, _, entries, size = struct.unpack(">4sIII", data[LEAD:LEAD + 16])
    return entries, size, 16 + 16 * entries + size


def give_back_reserved_space(data, wanted):
    """The reserved space grown by what the header lacks; the header
    region's trailer, which follows it in the store, moves along."""
    entries, size, length = signature_header(data)
    missing = wanted - length
    if missing == 0:
        return data
    index = LEAD + 16
    last = index + 16 * (entries - 1)
    tag, kind, offset, count = struct.unpack(">IIII", data[last:last + 16])
    if tag != RESERVED_SPACE or missing < 0:
        sys.exit("unsigned_rpm.py: the signature header does not end in its reserved space")
    header = bytearray(data[LEAD:LEAD + length])
    struct.pack_into(">I", header, 12, size + missing)
    struct.pack_into(">IIII", header, last - LEAD, tag, kind, offset, count + missing)
    for entry in range(entries - 1):
        at = 16 + 16 * entry + 8
        (moved,) = struct.unpack(">I", header[at:at + 4])
        if moved >= offset + count:
            struct.pack_into(">I", header, at, moved + missing)
    end = 16 + 16 * entries + offset + count
    header[end:end] = bytes(missing)
    rest = data[LEAD + length + (-length % 8):]
    return data[:LEAD] + bytes(header) + bytes(-len(header) % 8) + rest


def with_package_architecture(data, path):
    """The lead with the architecture number that rpmbuild gives the
    package's architecture."""
    architecture = subprocess.run(["rpm", "--query", "--package", "--nosignature", "--queryformat",
                                   "%{ARCH}", path], check=True, capture_output=True,
                                  text=True).stdout
    rpmrc = subprocess.run(["rpm", "--eval", "%{_rpmconfigdir}/rpmrc"], check=True,
                           capture_output=True, text=True).stdout.strip()
    match = re.search(rf"^arch_canon:\s*{re.escape(architecture)}:\s*\S+\s+(\d+)\s*$",
                      open(rpmrc).read(), re.M)
    if not match:
        return data
    return data[:8] + struct.pack(">H", int(match.group(1))) + data[10:]


def main():
    signed, out = sys.argv[1:3]
    wanted = signature_header(open(signed, "rb").read())[2]
    shutil.copyfile(signed, out)
    subprocess.run(["rpmsign", "--delsign", out], check=True, stdout=subprocess.DEVNULL)
    data = with_package_architecture(give_back_reserved_space(open(out, "rb").read(), wanted), out)
    open(out, "wb").write(data)


if __name__ == "__main__":
    main()
