#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# Runs the install and test blocks of this tree's Homebrew formula
# (packaging/homebrew/deltatempo.rb) on a source tarball, under
# homebrew/formula_shim.rb, with clang, libc++, ThinLTO and lld: the
# nearest that this machine comes to macOS's toolchain. Then checks that
# the installed program is linked to libc++ and runs the typical dialogue
# byte for byte.
#
#   homebrew.sh TARBALL WORK
#
# WORK, an empty folder, gets the build's log, the build and the Cellar.
# DELTATEMPO_PUBLISHED_TARBALL=1 says that TARBALL is the one published at
# the formula's url, whose sha256 it must hold.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/source/checks.sh
source "$here/checks.sh" "$@"
start=$SECONDS

cp "$tree/packaging/homebrew/deltatempo.rb" "$work/deltatempo.rb"

# clang's -fuse-ld=lld runs ld.lld, which Debian names after the LLVM
# version (ld.lld-14) unless its lld package is there too; ThinLTO needs
# the linker of clang's own version either way.
tools=$work/tools
mkdir "$tools"
clang_major=$(clang -dumpversion | cut -d. -f1)
linker=$(command -v "ld.lld-$clang_major" || command -v ld.lld) ||
    fail "no ld.lld-$clang_major: install Debian's lld-$clang_major"
ln -s "$linker" "$tools/ld.lld"

# A clean environment, as Homebrew builds in, with its MAKEFLAGS jobs.
log=$work/formula.log
if ! (cd "$work" && env -i HOME="$work" PATH="$tools:/usr/local/bin:/usr/bin:/bin" \
    MAKEFLAGS="-j$(nproc)" CC=clang CXX=clang++ CXXFLAGS="-stdlib=libc++ -flto=thin" \
    LDFLAGS="-stdlib=libc++ -flto=thin -fuse-ld=lld" \
    DELTATEMPO_PUBLISHED_TARBALL="${DELTATEMPO_PUBLISHED_TARBALL:-}" \
    ruby "$here/homebrew/formula_shim.rb" deltatempo.rb "$tarball" "$work") >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    fail "the formula failed; its log: $log"
fi
grep -qx '==> test do passed' "$log" || fail "the formula's test block did not pass; its log: $log"
sha256=$(grep -E '^==> sha256 ' "$log" | cut -c5-)

program=$(echo "$work"/Cellar/deltatempo/*/bin/deltatempo)
[ -x "$program" ] || fail "the formula installed no bin/deltatempo"
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
grep -qx 'libc++.so.1' <<<"$needed" || fail "the program is not linked to libc++: it needs $needed"
! grep -q '^libstdc++' <<<"$needed" || fail "the program is linked to libstdc++ too"
python3 "$here/dialogue.py" "$program" || fail "the installed program does not run the typical dialogue"

echo "homebrew: passed: the formula's install with clang, libc++, ThinLTO and lld, and its test block;" \
    "the program needs libc++.so.1 and runs the typical dialogue; $sha256 ($((SECONDS - start)) s)"
