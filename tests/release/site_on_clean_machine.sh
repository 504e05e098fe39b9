#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# The web page's site built by its own command, cmake --workflow --preset
# site, on a clean Debian 12 machine that has the site group of
# packaging/debian_packages.txt and nothing more: mmdebstrap makes it
# (--variant=apt) from the host's apt sources, and the source tarball of
# the checkout's HEAD is built in it. The command must exit 0 and make
# build/web/site as the same command makes it on this machine, byte for
# byte. Each part's time is printed.
#
#   tests/release/site_on_clean_machine.sh [WORK]   (default: a temporary
#                                                    folder, removed after)
#
# Runs as root, with mmdebstrap and the site group's packages, and reaches
# the apt sources' mirror and npm's registry.
set -euo pipefail
repository=$(git -C "$(dirname "$0")/../.." rev-parse --show-toplevel)
# shellcheck source=SCRIPTDIR/../../packaging/release_functions.sh
source "$repository/packaging/release_functions.sh"
if [ -n "${1:-}" ]; then
    work=$(realpath -m "$1")
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
fail() {
    printf 'site_on_clean_machine.sh: %s\n' "$*" >&2
    exit 1
}
[ "$(id -u)" = 0 ] || fail "mmdebstrap makes the machine as root: run it as root"

name=deltatempo-$(project_version "$repository/CMakeLists.txt")
tarball=$work/$name.tar.gz
root=$work/machine
"$repository/packaging/source_tarball.sh" HEAD "$name" "$tarball"
packages=$("$repository/packaging/debian_packages.sh" site | paste -s -d,)
mapfile -t sources < <(host_apt_sources)
((${#sources[@]} > 0)) || fail "the host's apt has no sources to make the machine from"
parallel=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
# Where this machine's node trusts more certificate authorities, as where
# it reaches npm's registry through a proxy of its own, so does the clean
# machine's: the same file, copied in.
trust=() extra_authorities=""
if [ -n "${NODE_EXTRA_CA_CERTS:-}" ]; then
    extra_authorities=/root/extra-ca-certificates.crt
    trust=(--customize-hook="cp '$NODE_EXTRA_CA_CERTS' \"\$1$extra_authorities\"")
fi

echo "== the clean machine: $packages"
started=$SECONDS
rm -rf "$root" "$work/host" "$work/clean.log" "$work/made"
if ! mmdebstrap --variant=apt --include="$packages" "${trust[@]}" \
    --customize-hook="tar -xzf '$tarball' -C \"\$1/root\" && date +%s >'$work/made'" \
    --customize-hook="chroot \"\$1\" env -i PATH=/usr/bin:/bin HOME=/root CMAKE_BUILD_PARALLEL_LEVEL=$parallel \
${extra_authorities:+NODE_EXTRA_CA_CERTS=$extra_authorities} sh -c 'cd /root/$name && cmake --workflow --preset site' >'$work/clean.log' 2>&1" \
    bookworm "$root" "${sources[@]}" >"$work/mmdebstrap.log" 2>&1; then
    [ ! -f "$work/made" ] || fail "the site command failed on the clean machine:
$(tail -40 "$work/clean.log")"
    fail "mmdebstrap made no clean machine:
$(tail -40 "$work/mmdebstrap.log")"
fi
made=$(($(cat "$work/made") - $(date +%s) + SECONDS - started))
echo "made the machine in $made s, built the site on it in $((SECONDS - started - made)) s"

started=$SECONDS
mkdir -p "$work/host" && tar -xzf "$tarball" -C "$work/host"
(cd "$work/host/$name" && CMAKE_BUILD_PARALLEL_LEVEL=$parallel cmake --workflow --preset site) \
    >"$work/host.log" 2>&1 || fail "the site command failed on this machine:
$(tail -40 "$work/host.log")"
echo "built the site on this machine in $((SECONDS - started)) s"
site=$root/root/$name/build/web/site
diff -r "$work/host/$name/build/web/site" "$site" || fail "the clean machine's site differs from this machine's"
echo "the clean machine's site is this machine's: $(find "$site" -type f | wc -l) files"
rm -rf "$root"
