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
for entry in package:package:package package-arm64:package-arm64:package-arm64 \
    windows:windows:windows default:default:archive default:default:rpm \
    arm64:arm64:arm64 arm64:arm64:rpm-arm64 web:web:web; do
    IFS=: read -r configure build package <<<"$entry"
    printf -- '--- %s\n' "$package"
    log=$logs/build-$package.log
    if ! (cd "$source" && cmake --preset "$configure" -DBUILD_TESTING=OFF &&
        cmake --build --preset "$build" && cpack --preset "$package") >"$log" 2>&1; then
        printf 'building the %s artifacts failed; the log:\n' "$package" >&2
        tail -30 "$log" >&2
        exit 1
    fi
done
