#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# The Fedora package as rpmbuild makes it from the source tarball with
# packaging/rpm/deltatempo.spec, under Fedora's macros and flags
# (tests/source/fedora/macros, which Debian's rpm lacks); then what Fedora
# asks of what it made.
#
#   fedora.sh TARBALL WORKDIR
#
# TARBALL is a .tar.gz whose top folder is deltatempo-VERSION/, WORKDIR an
# empty folder for the build. Needs rpm, rpmlint, the debug packages'
# tools (debugedit, elfutils' eu-strip, dwz, gdb's gdb-add-index), and the
# Debian packages that tests/source/debian/control's Build-Depends name.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/source/checks.sh
source "$here/checks.sh" "$@"
passed=()

topdir=$work/rpmbuild
spec=$tree/packaging/rpm/deltatempo.spec
rpm_options=(--load "$here/fedora/macros" --define "_topdir $topdir")
mkdir -p "$topdir/SOURCES"
cp "$tarball" "$topdir/SOURCES/$(rpmspec "${rpm_options[@]}" --parse "$spec" | sed -n 's|^Source0:.*/||p')"

start=$SECONDS
log=$work/build.log
# The BuildRequires name Fedora's packages, which Debian's rpm database
# does not hold: Debian's own packages stand in for them (fedora.sh's
# needs above), so rpmbuild is not to look for them.
if ! rpmbuild -ba --nodeps "${rpm_options[@]}" "$spec" >"$log" 2>&1; then
    tail -n 80 "$log" >&2
    fail "rpmbuild failed (the whole log: $log)"
fi
summary=$(ctest_summary "$log" BuildRequires)
passed+=("rpmbuild -ba, with the check section: $summary ($((SECONDS - start)) s)")

arch=$(rpm --eval '%{_arch}')
version=$(rpmspec "${rpm_options[@]}" -q --srpm --qf '%{version}-%{release}' "$spec")
rpms=("$topdir/RPMS/$arch/deltatempo"{,-debuginfo,-debugsource}"-$version.$arch.rpm")
srpm=$topdir/SRPMS/deltatempo-$version.src.rpm
unpack() {
    mkdir -p "$2"
    rpm2cpio "$1" | (cd "$2" && cpio -idm --quiet)
}
root=$work/root
unpack "${rpms[0]}" "$root"
python3 "$here/dialogue.py" "$root/usr/bin/deltatempo" || fail "the installed program's dialogue differs"
passed+=("the installed /usr/bin/deltatempo runs the typical dialogue byte for byte")

# Compiled with Fedora's flags, as %cmake hands them over, and no weaker
# fortification of the project's own beside them.
optflags=$(rpm "${rpm_options[@]}" --eval '%{optflags}')
compile=$(grep -F -e '-o CMakeFiles/deltatempo.dir/app/main.cpp.o -c' "$log")
[[ $compile == *" $optflags "* ]] || fail "main.cpp was compiled without Fedora's flags: $compile"
[[ $compile != *-D_FORTIFY_SOURCE=2* ]] || fail "the build adds a fortification of its own: $compile"
passed+=("compiled with Fedora's flags, _FORTIFY_SOURCE=3 among them, and no weaker ones")

# The program's debug information names how each part was compiled: the
# sources with -O2 and -flto, and the code that the link made of them as
# GCC's link-time optimiser, "GNU GIMPLE", with -O2 too.
debug_root=$work/debuginfo
unpack "${rpms[1]}" "$debug_root"
producers=$(readelf --debug-dump=info "$debug_root"/usr/lib/debug/usr/bin/deltatempo-*.debug |
    sed -n 's/^.*DW_AT_producer *: (indirect string, offset: 0x[0-9a-f]*): //p')
grep -q '^GNU GIMPLE .* -O2 ' <<<"$producers" || fail "no link-time optimised code with -O2: $producers"
if grep -v '^GNU GIMPLE ' <<<"$producers" | grep -v -e ' -O2 .*-flto ' >&2; then
    fail "these parts were compiled without -O2 and -flto"
fi
passed+=("the program is optimised (-O2) and link-time optimised (GNU GIMPLE in its debug information)")

# Fedora's debugger finds the sources in the -debugsource package.
rpm -qlp "${rpms[2]}" | grep '/app/main\.cpp$' >/dev/null ||
    fail "the -debugsource package holds no sources: $(rpm -qlp "${rpms[2]}")"
passed+=("the -debugsource package holds the program's sources")

start=$SECONDS
rpmlint_config=$work/rpmlint
mkdir -p "$rpmlint_config"
ln -s "$tree/packaging/rpm/rpmlint.toml" "$rpmlint_config/packages.toml"
ln -s "$here/fedora/rpmlint.toml" "$rpmlint_config/fedora.toml"
# Its status counts errors alone: a warning fails too.
rpmlint -c "$rpmlint_config" "$spec" "$srpm" "${rpms[@]}" >"$work/rpmlint.log" 2>&1 || true
if ! grep -q ' checked; 0 errors, 0 warnings' "$work/rpmlint.log"; then
    cat "$work/rpmlint.log" >&2
    fail "rpmlint found the problems above"
fi
passed+=("rpmlint on the spec, the source rpm and the 3 rpms: no findings but those allowed ($((SECONDS - start)) s)")

printf 'passed: %s\n' "${passed[@]}"
