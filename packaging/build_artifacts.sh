#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# Every artifact of the release built in SOURCE, as the release's workflows
# make it but without their tests: the configure, build and package
# presets, with the tests left out of the build, which they change nothing
# of but the time it takes and the tools that it needs. Each preset's log
# is LOGS/build-PRESET.log; on a failure, its end is shown.
#   build_artifacts.sh SOURCE LOGS
set -euo pipefail
source=$1 logs=$2
# Each package preset, with after a colon the configure and build preset
# that it packages where that is not the one of its own name.
for entry in package package-arm64 windows archive:default rpm:default arm64 rpm-arm64:arm64 web; do
    package=${entry%%:*} preset=${entry#*:}
    printf -- '--- %s\n' "$package"
    log=$logs/build-$package.log
    if ! (cd "$source" && cmake --preset "$preset" -DBUILD_TESTING=OFF &&
        cmake --build --preset "$preset" && cpack --preset "$package") >"$log" 2>&1; then
        printf 'building the %s artifacts failed; the log:\n' "$package" >&2
        tail -30 "$log" >&2
        exit 1
    fi
done
