#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# reprotest, the Reproducible Builds project's tool, over the artifacts of
# each build that the packaging presets package, built from a clone of the
# commit that is checked out, without the tests, which are of no artifact:
# a control build, a build that varies all that a builder's machine varies
# (environment, build path, kernel, ASLR, number of CPUs, time, file order
# through disorderfs, host and domain name, home, locale, exec path, time
# zone and umask), and one more that also builds as another user. Each must
# give the control's bytes; diffoscope shows what differs.
#   reprotest.sh [--keep DIR] [BUILD...]   (default: every build)
# Needs root (for the other user and the names), reprotest, disorderfs,
# faketime, locales-all, diffoscope-minimal, sudo, DEBFULLNAME and DEBEMAIL,
# and what the presets need.
set -euo pipefail
repository=$(git -C "$(dirname "$0")/../.." rev-parse --show-toplevel)
commit=$(git -C "$repository" rev-parse HEAD)
builder=reprotest

# Each build, by its configure and build preset: the packaging presets that
# package it, and their artifacts. The archive and the .rpm of a target come
# from one build, as in the release.
declare -A packages=([package]=package [package-arm64]=package-arm64 [default]="archive rpm"
    [arm64]="arm64 rpm-arm64" [windows]=windows [web]=web)
declare -A artifacts=(
    [package]="build/package/*.deb build/package/*.ddeb"
    [package-arm64]="build/package-arm64/*.deb build/package-arm64/*.ddeb"
    [default]="build/default/*.tar.gz build/default/*.rpm"
    [arm64]="build/arm64/*.tar.gz build/arm64/*.rpm"
    [windows]="build/windows/*.zip build/windows/*.msi"
    [web]="build/web/*.zip")

fail() {
    echo "reprotest.sh: $*" >&2
    exit 2
}

work=""
if [ "${1:-}" = --keep ]; then
    work=$(realpath -m "$2")
    shift 2
    mkdir -p "$work"
    [ -z "$(ls -A "$work")" ] || fail "$work is not empty"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
presets=("$@")
if ((${#presets[@]} == 0)); then
    presets=(package package-arm64 default arm64 windows web)
fi
for preset in "${presets[@]}"; do
    [ -n "${packages[$preset]:-}" ] || fail "no build $preset: name one of ${!packages[*]}"
done
[ "$(id -u)" -eq 0 ] || fail "run me as root: the other user's build and the host names need it"
if [ -z "${DEBFULLNAME:-}" ] || [ -z "${DEBEMAIL:-}" ]; then
    fail "the .debs and .rpms name a maintainer: set DEBFULLNAME and DEBEMAIL"
fi
for tool in reprotest disorderfs faketime diffoscope sudo; do
    command -v "$tool" >/dev/null || fail "$tool is missing (Debian package ${tool/diffoscope/diffoscope-minimal})"
done

# The other user, who also owns the copy of the tree that it builds; its
# folders are reached through the work folder.
id -u "$builder" >/dev/null 2>&1 ||
    useradd --system --user-group --home-dir /nonexistent --shell /usr/sbin/nologin "$builder"
chmod 755 "$work"
git clone -q --no-checkout "$repository" "$work/source"
git -C "$work/source" checkout -q "$commit"

# Debian 12's reprotest runs sudo as `sudo -h localhost`, and its sudo
# (since the fix of CVE-2025-32462) refuses a host that is not its own: so
# reprotest runs where the host is named localhost, in a UTS namespace of
# its own. It varies the host name for its second build with unshare, as
# sudo cannot there: inside that namespace, `sudo -h localhost` is refused
# again. The build as another user therefore keeps the host name.
run_reprotest() {
    local preset=$1 package command
    command="cmake --preset $preset -DBUILD_TESTING=OFF && cmake --build --preset $preset --parallel \"\$(nproc)\""
    for package in ${packages[$preset]}; do
        command+=" && cpack --preset $package"
    done
    # A temporary folder that each builder may write in, as /tmp.
    mkdir -p "$work/tmp-$preset"
    chmod 1777 "$work/tmp-$preset"
    unshare --uts sh -c 'hostname localhost && exec "$@"' - \
        env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
        USER=root LANG=C.UTF-8 TMPDIR="$work/tmp-$preset" \
        DEBFULLNAME="$DEBFULLNAME" DEBEMAIL="$DEBEMAIL" \
        reprotest --verbosity 1 --store-dir "$work/$preset" \
        --variations=+all,-user_group \
        --extra-build="+user_group,user_group.available+=$builder:$builder,-domain_host" \
        -c "$command" \
        "$work/source" "${artifacts[$preset]}" -- null >"$work/$preset.log" 2>&1
}

report() {
    local preset=$1 status=$2 output
    if [ "$status" -eq 0 ]; then
        echo "reproducible: $preset ($(find "$work/$preset/control" -type f -printf '%f\n' |
            LC_ALL=C sort | paste -s -d ' '))"
        return 0
    fi
    echo "NOT reproducible: $preset" >&2
    grep -E '^(Reproduction failed|INFO:reprotest:build ")' "$work/$preset.log" | sed 's/^/  /' >&2 || true
    for output in "$work/$preset"/*.diffoscope.out; do
        [ -f "$output" ] || continue
        echo "  --- diffoscope, $(basename "$output" .diffoscope.out):" >&2
        head -60 "$output" | sed 's/^/  /' >&2
    done
    if ! compgen -G "$work/$preset/*.diffoscope.out" >/dev/null; then
        echo "  --- the end of its log, without the build scripts that reprotest shows:" >&2
        grep -v '^    ' "$work/$preset.log" | tail -40 | sed 's/^/  /' >&2
    fi
    return 1
}

# Presets side by side where there are cores enough, as each build takes
# the CPUs that reprotest gives it.
at_once=$(($(nproc) / 4))
((at_once >= 1)) || at_once=1
echo "reprotest of commit $commit: ${presets[*]} ($at_once at once)"
for preset in "${presets[@]}"; do
    while (($(jobs -rp | wc -l) >= at_once)); do
        wait -n || true
    done
    (
        status=0
        run_reprotest "$preset" || status=$?
        echo "$status" >"$work/$preset.status"
    ) &
done
wait
failures=0
for preset in "${presets[@]}"; do
    report "$preset" "$(cat "$work/$preset.status")" || failures=$((failures + 1))
done
if ((failures > 0)); then
    echo "$failures preset(s) not reproducible" >&2
    exit 1
fi
echo "every preset reproducible"
