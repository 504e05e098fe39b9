#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# Builds the Arch package of a source tarball as an Arch packager does:
# with this tree's packaging/arch/PKGBUILD and Arch's makepkg settings
# (arch/makepkg.conf), as a user who is not root. Then checks that check()
# ran the tests and they passed, that every compile line had Arch's
# link-time optimisation, and that the package holds the licence and a
# program that runs the typical dialogue byte for byte.
#
#   arch.sh TARBALL WORK
#
# WORK, an empty folder, gets makepkg's log, the packages and the unpacked
# package. DELTATEMPO_PUBLISHED_TARBALL=1 says that TARBALL is the one
# published at the PKGBUILD's source address, whose sum it must hold.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/source/checks.sh
source "$here/checks.sh" "$@"
start=$SECONDS

# makepkg refuses to run as root, which CI is: there it runs as a user of
# its own, in a folder of that user's, since WORK may lie where only root
# goes.
if [ "$(id -u)" -eq 0 ]; then
    builder=builder
    id -u "$builder" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$builder"
    builder_home=$(getent passwd "$builder" | cut -d: -f6)
    build=$(mktemp -d "$builder_home/deltatempo-arch.XXXXXX")
    trap 'rm -rf "$build"' EXIT
    as_builder=(runuser -u "$builder" --)
else
    builder=$(id -un)
    builder_home=$HOME
    build=$work/build
    mkdir "$build"
    as_builder=()
fi
startdir=$build/deltatempo

top=$(tar -tzf "$tarball" | sed -n '1s,/.*,,p')
mkdir "$startdir"
cp "$tree/packaging/arch/PKGBUILD" "$startdir/PKGBUILD"
read -r pkgname pkgver pkgrel carch source_name < <(
    # shellcheck source=/dev/null
    source "$startdir/PKGBUILD"
    # shellcheck disable=SC2154
    echo "$pkgname" "$pkgver" "$pkgrel" "${arch[0]}" "${source[0]##*/}"
)
[ "$top" = "$pkgname-$pkgver" ] || fail "the tarball's top folder is $top, not $pkgname-$pkgver"
# source= names the published tarball's address; makepkg takes the file of
# that name in SRCDEST, which is the PKGBUILD's folder, without fetching it.
cp "$tarball" "$startdir/$source_name"
# The PKGBUILD holds the published tarball's sum, which no tarball made
# from the commit that holds the PKGBUILD can have (the published one's is
# committed after it): the copy built here takes this tarball's, unless
# this is the published one.
sum_note="sha256 checked by makepkg against the published tarball's"
if [ "${DELTATEMPO_PUBLISHED_TARBALL:-}" != 1 ]; then
    sum_note="sha256 of this tarball put in the copy built (DELTATEMPO_PUBLISHED_TARBALL=1 checks a published one)"
    sum=$(sha256sum "$tarball" | cut -d' ' -f1)
    sed -i "s/^sha256sums=('[0-9a-f]\{64\}')\$/sha256sums=('$sum')/" "$startdir/PKGBUILD"
    grep -qx "sha256sums=('$sum')" "$startdir/PKGBUILD" ||
        fail "the PKGBUILD has no one-sum sha256sums line to take this tarball's sum"
fi
cp "$here/arch/makepkg.conf" "$build/makepkg.conf"
[ ${#as_builder[@]} -eq 0 ] || chown -R "$builder:" "$build"

# --nodeps: this machine has no pacman database to check depends,
# makedepends and checkdepends against; Debian's packages stand in for
# them. The jobs are a packager's MAKEFLAGS, and VERBOSE=1 puts each
# compile line in the log.
log=$work/makepkg.log
if ! (cd "$startdir" && "${as_builder[@]}" env -i HOME="$builder_home" PATH=/usr/local/bin:/usr/bin:/bin \
    USER="$builder" MAKEFLAGS="-j$(nproc)" CTEST_PARALLEL_LEVEL="$(nproc)" VERBOSE=1 \
    makepkg --config "$build/makepkg.conf" --nodeps --nocolor) >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    fail "makepkg failed; its log: $log"
fi
package=$pkgname-$pkgver-$pkgrel-$carch.pkg.tar.zst
cp "$startdir"/*.pkg.tar.zst "$work/"
# makepkg's own packaging checks warn, as of a build path left in a file;
# the one warning expected is --nodeps'.
warnings=$(grep '^==> WARNING: ' "$log" | grep -vx '==> WARNING: Skipping dependency checks.' || true)
[ -z "$warnings" ] || fail "makepkg warned: $warnings"

grep -qx '==> Starting check()...' "$log" || fail "makepkg did not run check(); its log: $log"
summary=$(ctest_summary "$log" "the PKGBUILD's checkdepends")

# Each compile line of the project's own sources and the program's link
# line carry Arch's LTOFLAGS.
compiles=$(grep -cE -- " -c [^ ]*/$top/[^ ]*\.cpp$" "$log" || true)
[ "$compiles" -gt 0 ] || fail "no compile line in the log: $log"
without=$(grep -E -- " -c [^ ]*/$top/[^ ]*\.cpp$" "$log" | grep -cvE -- '(^| )-flto=auto( |$)' || true)
[ "$without" -eq 0 ] || fail "$without of $compiles compile lines lack -flto=auto; the log: $log"
grep -E -- ' -o deltatempo( |$)' "$log" | grep -E -- '(^| )-flto=auto( |$)' >/dev/null ||
    fail "the program's link line lacks -flto=auto; the log: $log"

root=$work/package
mkdir "$root"
bsdtar -xf "$work/$package" -C "$root"
[ -x "$root/usr/bin/deltatempo" ] || fail "$package has no usr/bin/deltatempo"
tar -xzOf "$tarball" "$top/LICENSE" | cmp -s - "$root/usr/share/licenses/$pkgname/LICENSE" ||
    fail "$package lacks the licence in usr/share/licenses/$pkgname/LICENSE"
python3 "$here/dialogue.py" "$root/usr/bin/deltatempo" ||
    fail "the packaged program does not run the typical dialogue"

echo "arch: passed: makepkg built $package with Arch's flags and -flto=auto on all $compiles compile lines;" \
    "check(): $summary; it holds the licence and runs the typical dialogue;" \
    "$sum_note ($((SECONDS - start)) s)"
