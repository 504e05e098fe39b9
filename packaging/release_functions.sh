# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# What the release, verify.sh and their tests each need to know or do in
# the same way, sourced by them: the project's version and the commit's
# time, the .exe of the Windows .zip, the Windows packages made again
# around a signed .exe, whether an Authenticode signature signs a file,
# and the host's apt sources, which clean machines are made from.

# The version that CMAKELISTS (a CMakeLists.txt) sets.
project_version() {
    sed -n 's/^set(deltatempo_version \([0-9.]*\))$/\1/p' "$1"
}

# The time of COMMIT in the checkout TREE, in seconds: the release's
# SOURCE_DATE_EPOCH.
commit_epoch() {
    git -C "$1" log -1 --format=%ct "$2"
}

# The deltatempo.exe that ZIP holds, into OUT.
exe_from_zip() {
    python3 -c 'import sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
name = next(n for n in archive.namelist() if n.endswith("/deltatempo.exe"))
sys.stdout.buffer.write(archive.read(name))' "$1" >"$2"
}

# The .msi and the .zip made again in the source tree SOURCE around the
# .exe that its windows build holds, as after signing it.
windows_packages_again() {
    (cd "$1" && cmake --build --preset windows --target msi && cpack --preset windows)
}

# Whether the Authenticode signature of SIGNED, attached to UNSIGNED,
# gives SIGNED: so it signs UNSIGNED's digest, even where signing wrote the
# whole file again. SCRATCH is the path that the signature and the
# attached file are written beside.
authenticode_signature_signs() {
    local signed=$1 unsigned=$2 scratch=$3
    osslsigncode extract-signature -in "$signed" -out "$scratch.signature" >/dev/null || return 1
    # attach-signature fails its own check of the chain, without the
    # publisher's certificate; the bytes that it writes are what counts.
    osslsigncode attach-signature -sigin "$scratch.signature" -in "$unsigned" \
        -out "$scratch.attached" >/dev/null 2>&1 || true
    cmp -s "$scratch.attached" "$signed"
}

# The files that the host's apt reads its sources from, one a line, as
# mmdebstrap takes them.
host_apt_sources() {
    local etc file
    etc=$(apt-config shell etc Dir::Etc/d | sed "s/^etc='\(.*\)'$/\1/")
    for file in "$etc/sources.list" "$etc"/sources.list.d/*.list "$etc"/sources.list.d/*.sources; do
        [ ! -s "$file" ] || echo "$file"
    done
}
