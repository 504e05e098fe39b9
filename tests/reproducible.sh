#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# Two builds of one commit, from clones at different paths and at different
# times, with one toolchain and one maintainer, must give the same bytes for
# every artifact: the .deb and its .ddeb, the .exe, the .zip and the .msi.
# Neither the build's path nor its clock may reach them.
#   reproducible.sh [COMMIT]    (default: HEAD of this checkout)
# Needs what the package and windows presets need, and DEBFULLNAME and
# DEBEMAIL for the .deb.
set -euo pipefail
repository=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
commit=$(git -C "$repository" rev-parse "${1:-HEAD}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

artifacts=(build/package/deltatempo_*.deb build/package/deltatempo-dbgsym_*.ddeb
           build/windows/deltatempo.exe
           build/windows/deltatempo-*-win32.zip build/windows/deltatempo-*-win32.msi)

build_tree() {
    local tree=$1
    git clone -q "$repository" "$tree"
    git -C "$tree" checkout -q "$commit"
    (
        cd "$tree"
        # The Windows build makes the .msi too.
        cmake --preset package >/dev/null
        cmake --build --preset package >/dev/null
        cpack --preset package >/dev/null
        cmake --preset windows >/dev/null
        cmake --build --preset windows >/dev/null
        cpack --preset windows >/dev/null
    )
}

build_tree "$work/first"
sleep 2 # so that a clock that leaks shows as a different second
build_tree "$work/second/at/a/longer/path"

status=0
for pattern in "${artifacts[@]}"; do
    # shellcheck disable=SC2206 # the pattern names one file in each tree
    first=($work/first/$pattern) second=($work/second/at/a/longer/path/$pattern)
    if [ ! -f "${first[0]}" ] || [ ! -f "${second[0]}" ]; then
        echo "missing: $pattern" >&2
        status=1
    elif cmp -s "${first[0]}" "${second[0]}"; then
        echo "same bytes: $pattern ($(sha256sum <"${first[0]}" | cut -c1-16))"
    else
        echo "differs: $pattern" >&2
        cmp -l "${first[0]}" "${second[0]}" | head -5 >&2 || true
        status=1
    fi
done
exit $status
