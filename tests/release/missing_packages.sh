#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# A release on a machine that lacks one of the web page's packages stops
# in its first check, within a minute, naming the package, where it would
# otherwise build and test for many minutes before the web workflow's
# configure stopped. Each row hides the package's command, /dev/null bound
# over it in the script's own mount namespace, and runs
# packaging/release.sh of CLONE, a clean checkout, into a folder in WORK.
#
#   tests/release/missing_packages.sh CLONE WORK
#
# Runs as root, for the mount namespace, with DEBFULLNAME and DEBEMAIL set.
set -euo pipefail
if [ -z "${DELTATEMPO_HIDING:-}" ]; then
    exec unshare --mount --propagation private env DELTATEMPO_HIDING=1 "$0" "$@"
fi
clone=$1 work=$2

# Each row: the package, which names the case, and its command.
rows=(
    "orca orca"
    "firefox-esr firefox-esr"
    "webkit2gtk-driver WebKitWebDriver"
)

# release.sh's output and exit status with COMMAND hidden, 124 if it is
# still going after a minute; the command is back after it.
release_without() {
    local command=$1 path status=0
    path=$(type -P "$command") || true
    if [ ! -x "$path" ]; then
        echo "$command is not here to hide"
        return 1
    fi
    mount --bind /dev/null "$path"
    if [ -x "$(type -P "$command")" ]; then
        echo "$command is still there after hiding it"
        status=1
    else
        (cd "$clone" && timeout 60 packaging/release.sh "$work/without-$command") 2>&1 || status=$?
    fi
    umount "$path"
    return "$status"
}

failures=0
for row in "${rows[@]}"; do
    read -r package command <<<"$row"
    start=$SECONDS
    status=0
    output=$(release_without "$command") || status=$?
    expected="release: missing: $command (Debian package $package)"
    if [ "$status" = 1 ] && [ "$output" = "$expected" ]; then
        echo "passed: without $package, the release stops in $((SECONDS - start)) s, naming it"
    else
        echo "FAILED: without $package, exit status $status after $((SECONDS - start)) s, and not \"$expected\" but:"
        echo "$output"
        failures=$((failures + 1))
    fi
done
((failures == 0))
