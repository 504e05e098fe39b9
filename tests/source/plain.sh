#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# A source tarball built with plain CMake, as a distribution without dpkg
# builds it: every row runs in a mount namespace where dpkg's programs are
# truly absent (whiteouts over /usr/bin and /usr/sbin, CMake's find_program
# looks there whatever PATH says) and its database is empty. One table
# row per case; the first that fails stops the run with its log's tail.
#
#   tests/source/plain.sh TARBALL WORK
#
# WORK, empty or absent, keeps the builds and their logs. Runs as root.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/source/checks.sh
source "$here/checks.sh" "$@"
if [ -z "${DELTATEMPO_WITHOUT_DPKG:-}" ]; then
    [ "$(id -u)" = 0 ] || fail "needs root, for the mount namespace that hides dpkg"
    exec unshare --mount --propagation private env DELTATEMPO_WITHOUT_DPKG=1 "$0" "$@"
fi

[ -z "$(ls -A "$work")" ] || fail "$work is not empty"

# Each whiteout (a 0,0 character device in an overlay's upper layer) hides
# the lower layer's file of that name; all of it lives in a tmpfs that
# goes with the namespace.
hide_dpkg() {
    local hidden=$work/hidden folder file
    mkdir "$hidden"
    mount -t tmpfs deltatempo-hidden "$hidden"
    shopt -s nullglob
    for folder in /usr/bin /usr/sbin; do
        mkdir -p "$hidden/$folder/upper" "$hidden/$folder/work"
        for file in "$folder"/dpkg*; do
            mknod "$hidden/$folder/upper/${file##*/}" c 0 0
        done
        mount -t overlay deltatempo-hidden \
            -o "lowerdir=$folder,upperdir=$hidden/$folder/upper,workdir=$hidden/$folder/work" "$folder"
    done
    shopt -u nullglob
    if [ -d /var/lib/dpkg ]; then
        mount -t tmpfs deltatempo-hidden /var/lib/dpkg
    fi
    if command -v dpkg >/dev/null || [ -n "$(compgen -c dpkg)" ] ||
        compgen -G '/usr/*bin/dpkg*' >/dev/null; then
        fail "dpkg is still there after hiding it"
    fi
}

# The typical dialogue, byte for byte, and the exit status.
dialogue() { python3 "$here/dialogue.py" "$@"; }

# CTest ran every test and all passed.
ctest_passes() {
    local log=$1/ctest.log
    ctest --test-dir "$1" >"$log" 2>&1 || {
        tail -30 "$log"
        return 1
    }
    (ctest_summary "$log" "this machine") 2>&1
}

# What readelf says the program asks of the loader. (Here and below grep
# reads all that readelf writes: with grep -q, pipefail would fail the
# check whenever readelf met the closed pipe.)
linked_dynamically() {
    readelf -lW "$1" | grep 'Requesting program interpreter' >/dev/null || {
        echo "$1 has no INTERP: it is not linked dynamically"
        return 1
    }
    readelf -dW "$1" | grep '(NEEDED)' >/dev/null || {
        echo "$1 needs no shared library"
        return 1
    }
}

# The plain build, which the defaults' and the install's rows read too. The
# environment's CMAKE_EXPORT_COMPILE_COMMANDS leaves the command line bare.
case_no_dpkg() {
    (cd "$source" && CMAKE_EXPORT_COMPILE_COMMANDS=ON cmake -S . -B "$work/plain" &&
        cmake --build "$work/plain")
    ctest_passes "$work/plain"
    dialogue "$work/plain/deltatempo"
}
case_dynamic() {
    linked_dynamically "$work/plain/deltatempo"
}
# Every compile's last -O flag is -O2 or more, with no build type given.
case_optimised() {
    python3 - "$work/plain/compile_commands.json" <<'EOF'
import json, re, sys
commands = json.load(open(sys.argv[1]))
assert commands, "no compile commands"
for entry in commands:
    levels = re.findall(r"(?:^|\s)-O(\S*)", entry["command"])
    level = levels[-1] if levels else "0"
    assert level in ("2", "3"), f"-O{level} for {entry['file']}"
print(f"{len(commands)} compiles, all -O2 or more")
EOF
}
case_no_tests() {
    (cd "$source" && cmake -S . -B "$work/no-tests" -DBUILD_TESTING=OFF)
    # Should tests be there, unbuilt, the first one's failure ends it.
    ctest --test-dir "$work/no-tests" --stop-on-failure 2>&1 | tee "$work/no-tests/ctest.log"
    grep -qx 'No tests were found!!!' "$work/no-tests/ctest.log"
}
case_install() {
    local prefix=$work/prefix copyrights
    cmake --install "$work/plain" --prefix "$prefix"
    cmp "$source/LICENSE" "$prefix/share/doc/deltatempo/LICENSE"
    copyrights=$(find "$prefix" -name copyright)
    [ -z "$copyrights" ] || {
        echo "installed: $copyrights"
        return 1
    }
}
# Fedora's and openSUSE's link-time optimisation. Their objects carry GCC's
# intermediate language, or the flags never reached the compiler.
case_gcc_lto() {
    local flags=$1 build=$work/gcc${1// /} object
    (cd "$source" && CXXFLAGS=$flags LDFLAGS=$flags cmake -S . -B "$build" && cmake --build "$build")
    object=$(find "$build/CMakeFiles/deltatempo.dir" -name 'main.cpp.o')
    readelf -SW "$object" | grep '\.gnu\.lto_' >/dev/null || {
        echo "$object holds no LTO sections"
        return 1
    }
    ctest_passes "$build"
}
# Debian's GoogleTest is built against libstdc++, so its tests cannot link
# with libc++: this build leaves them out and runs the program itself. Its
# objects are LLVM bitcode, and the program needs libc++.
case_clang() {
    local build=$work/clang object
    (cd "$source" && CC=clang CXX=clang++ CXXFLAGS="-stdlib=libc++ -flto=thin" \
        LDFLAGS="-stdlib=libc++ -flto=thin -fuse-ld=lld" \
        cmake -S . -B "$build" -DBUILD_TESTING=OFF && cmake --build "$build")
    object=$(find "$build/CMakeFiles/deltatempo.dir" -name 'main.cpp.o')
    [ "$(head -c 4 "$object" | od -An -tx1 | tr -d ' ')" = 4243c0de ] || {
        echo "$object is not LLVM bitcode"
        return 1
    }
    readelf -dW "$build/deltatempo" | grep 'Shared library: \[libc++\.so' >/dev/null || {
        echo "$build/deltatempo does not need libc++"
        return 1
    }
    dialogue "$build/deltatempo"
}

# Each case: its name, its function and the function's one argument.
cases=(
    "no dpkg: build, ctest, dialogue|case_no_dpkg|"
    "defaults: linked dynamically|case_dynamic|"
    "defaults: -O2 or more, no build type|case_optimised|"
    "defaults: BUILD_TESTING=OFF, no test|case_no_tests|"
    "install: LICENSE, no copyright|case_install|"
    "GCC LTO -O2 -flto=auto|case_gcc_lto|-O2 -flto=auto"
    "GCC LTO -O2 -flto=auto -ffat-lto-objects|case_gcc_lto|-O2 -flto=auto -ffat-lto-objects"
    "clang, libc++, ThinLTO: dialogue|case_clang|"
)

hide_dpkg
source=$work/source
mkdir "$source" "$work/logs"
tar -xzf "$tarball" -C "$source" --strip-components=1
printf '%-44s %-6s %7s\n' case result seconds
row=0
for entry in "${cases[@]}"; do
    IFS='|' read -r name function argument <<<"$entry"
    log=$work/logs/$((++row))-$function.log
    start=$SECONDS
    # In the background, where set -e holds inside the function: in an
    # if's condition it would not.
    "$function" "$argument" >"$log" 2>&1 &
    if ! wait "$!"; then
        printf '%-44s %-6s %7d\n' "$name" FAILED "$((SECONDS - start))"
        printf '\nthe last lines of %s:\n' "$log"
        tail -25 "$log"
        exit 1
    fi
    printf '%-44s %-6s %7d\n' "$name" ok "$((SECONDS - start))"
done
