#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# The Debian package as a Debian packager builds it from the source
# tarball: the tarball as the orig tarball, tests/source/debian/ as its
# debian/ (rules with nothing but dh), dpkg-buildpackage; then what Debian
# asks of what it made.
#
#   debian.sh TARBALL WORKDIR
#
# TARBALL is a .tar.gz whose top folder is deltatempo-VERSION/, WORKDIR an
# empty folder for the build. Needs dpkg-dev, debhelper, lintian, devscripts
# (hardening-check) and the fixture's Build-Depends.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/source/checks.sh
source "$here/checks.sh" "$@"
fixture=$here/debian

# lintian's tags that the package may have, each for a reason that is no
# fault of the recipe; any other tag fails. The tags that Debian's own
# package would keep are overridden in the fixture, with why.
allowed_tags=(
    # An upload to Debian would close its ITP bug; this build is no upload.
    initial-upload-closes-no-bugs
    # The project has no published address yet for a Homepage field or a
    # watch file to name.
    no-homepage-field
    debian-watch-file-is-missing
)

passed=()

version=$(dpkg-parsechangelog -l "$fixture/changelog" -S Version)
upstream_version=${version%-*}
unpacked=$work/deltatempo-$upstream_version
cp "$tarball" "$work/deltatempo_$upstream_version.orig.tar.gz"
tar -xzf "$tarball" -C "$work"
[[ -d $unpacked ]] || fail "$tarball holds no deltatempo-$upstream_version/ (the fixture's changelog says $version)"
cp -r "$fixture" "$unpacked/debian"

# The fixture's copyright file holds the licence as LICENSE words it.
diff <(awk '/^License: Expat$/ { text = ""; keep = 1; next }
            keep && /^ / { sub(/^ /, ""); sub(/^\.$/, ""); text = text $0 "\n"; next }
            { keep = 0 } END { printf "%s", text }' "$fixture/copyright") \
    <(tail -n +5 "$unpacked/LICENSE") >&2 ||
    fail "tests/source/debian/copyright's licence text differs from LICENSE"

start=$SECONDS
log=$work/build.log
if ! (cd "$unpacked" && DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage -us -uc) >"$log" 2>&1; then
    tail -n 80 "$log" >&2
    fail "dpkg-buildpackage failed (the whole log: $log)"
fi
summary=$(ctest_summary "$log" Build-Depends)
passed+=("dpkg-buildpackage -us -uc, with dh_auto_test: $summary ($((SECONDS - start)) s)")

arch=$(dpkg-architecture -qDEB_HOST_ARCH)
deb=$work/deltatempo_${version}_$arch.deb
depends=$(dpkg-deb -f "$deb" Depends)
names=()
IFS=, read -ra entries <<<"$depends"
for entry in "${entries[@]}"; do
    [[ $entry =~ ^\ ?([a-z0-9.+-]+)\ \(\>=\ [^\)]+\)$ ]] ||
        fail "Depends holds $entry, which no shlibs file gives"
    names+=("${BASH_REMATCH[1]}")
done
[[ $(printf '%s\n' "${names[@]}" | sort | paste -sd ' ') == "libc6 libgcc-s1 libstdc++6" ]] ||
    fail "Depends is not the C and C++ runtimes: $depends"
passed+=("Depends from shlibs: $depends")

start=$SECONDS
allowed=$(IFS=,; echo "${allowed_tags[*]}")
if ! lintian --pedantic --display-info --suppress-tags "$allowed" \
    --fail-on error,warning,info,pedantic "$work/deltatempo_${version}_$arch.changes" \
    2>"$work/lintian.errors"; then
    cat "$work/lintian.errors" >&2
    fail "lintian found the tags above"
fi
passed+=("lintian --pedantic --display-info on the .changes: no tags but the ${#allowed_tags[@]} allowed ($((SECONDS - start)) s)")

root=$work/root
dpkg-deb -x "$deb" "$root"
program=$root/usr/bin/deltatempo
# Its status sums up every feature that it knows, and two of them this
# program cannot show: control flow protection needs every object linked in
# built with it, the C library's start files too, and stack clash
# protection leaves no trace in functions without large frames.
report=$(hardening-check --verbose "$program" || true)
for feature in "Position Independent Executable" "Stack protected" "Read-only relocations" \
    "Immediate binding"; do
    grep -qx " $feature: yes" <<<"$report" || fail "hardening-check: $report"
done
# -D_FORTIFY_SOURCE has nothing to check where no call has a buffer whose
# size the compiler sees: hardening-check then finds only unprotected calls.
fortify=$(sed -n 's/^ Fortify Source functions: //p' <<<"$report")
unprotected=$(sed -n 's/^\tunprotected: //p' <<<"$report" | paste -sd ' ')
[[ $fortify == yes* || $unprotected == read ]] || fail "hardening-check: $report"
grep -q -- '-D_FORTIFY_SOURCE=2 .* -o CMakeFiles/deltatempo.dir/app/main.cpp.o -c' "$log" ||
    fail "the program was compiled without -D_FORTIFY_SOURCE=2"
passed+=("hardening-check: PIE, stack protector, read-only relocations, immediate binding; \
built fortified, and read(2), its one unprotected call, has no buffer size to check")

python3 "$here/dialogue.py" "$program" || fail "the installed program's dialogue differs"
passed+=("the installed /usr/bin/deltatempo runs the typical dialogue byte for byte")

printf 'passed: %s\n' "${passed[@]}"
