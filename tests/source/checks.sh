# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# What the recipes' checks share: each of them sources it with its own
# arguments, TARBALL WORK, which it takes as $tarball and $work (made if
# need be), with $tree, the tree of the checks.
#   source checks.sh "$@"
# shellcheck shell=bash

# Stops the check, saying why.
fail() {
    echo "${0##*/}: $*" >&2
    exit 1
}

(($# == 2)) || fail "usage: ${0##*/} TARBALL WORK"
mkdir -p "$2"
# shellcheck disable=SC2034 # for the checks that source this
tarball=$(realpath "$1")
# shellcheck disable=SC2034
work=$(realpath "$2")
# shellcheck disable=SC2034
tree=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Prints the CTest summary in a package build's LOG when the tests ran and
# all passed, none skipped for want of a tool that REQUIREMENTS (the
# recipe's build dependencies) should have brought; fails otherwise.
ctest_summary() {
    local log=$1 requirements=$2 summary
    summary=$(grep -E '^100% tests passed, 0 tests failed out of [1-9][0-9]*$' "$log") ||
        fail "no CTest summary with every test passed in $log"
    if grep -A20 'The following tests did not run' "$log" >&2; then
        fail "tests were skipped: $requirements lacks their tools"
    fi
    echo "$summary"
}
