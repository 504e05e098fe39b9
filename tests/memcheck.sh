#!/bin/sh
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# A typical run and an error run under valgrind's memcheck: no memory error
# and no block left allocated at exit, reachable or not, and the exit status
# each run must have.
#   memcheck.sh VALGRIND PROGRAM
set -u
valgrind=$1
program=$2
memcheck_error=99

check() {
    name=$1 input=$2 expected=$3
    printf '%b' "$input" | "$valgrind" -q --error-exitcode=$memcheck_error --leak-check=full \
        --show-leak-kinds=all --errors-for-leak-kinds=all "$program" >/dev/null 2>"$log"
    status=$?
    if [ "$status" -ne "$expected" ]; then
        echo "$name: exit status $status, expected $expected" >&2
        cat "$log" >&2
        failed=1
    fi
}

log=$(mktemp)
trap 'rm -f "$log"' EXIT
failed=0
check typical '8 30\n10 15\n' 0
check unreadable_count '8:30\n' 1
exit $failed
