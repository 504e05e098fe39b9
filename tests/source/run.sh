#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# The committed source (HEAD) as distributions build it, from its two
# tarball forms: the release's (packaging/source_tarball.sh) and git
# archive's plain one. Each recipe check below builds each form in an
# empty work folder of its own, as tests/source/NAME.sh TARBALL WORK. The
# first that fails stops the run with its log's tail. Ends with a table of
# the seconds of each check on each form, and of each form's checks
# together (wall).
#
#   tests/source/run.sh
set -euo pipefail

tree=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=SCRIPTDIR/../../packaging/release_functions.sh
. "$tree/packaging/release_functions.sh"
# The one list of the recipe checks.
checks=(plain debian fedora arch homebrew)
forms=(release git-archive)

fail() {
    printf 'run.sh: %s\n' "$*" >&2
    exit 1
}

version=$(project_version <(git -C "$tree" show HEAD:CMakeLists.txt))
[ -n "$version" ] || fail "no set(deltatempo_version ...) in HEAD's CMakeLists.txt"
name=deltatempo-$version
work=$(mktemp -d "${TMPDIR:-/tmp}/deltatempo-source.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Each form under the name that a recipe expects, in a folder of its own.
mkdir "$work/release" "$work/git-archive"
"$tree/packaging/source_tarball.sh" HEAD "$name" "$work/release/$name.tar.gz"
git -C "$tree" archive --format=tar.gz --prefix="$name/" HEAD >"$work/git-archive/$name.tar.gz"

declare -A seconds=()
print_table() {
    local check form
    printf '%-10s' check
    printf ' %12s' "${forms[@]}"
    printf '\n'
    for check in "${checks[@]}" wall; do
        printf '%-10s' "$check"
        for form in "${forms[@]}"; do
            printf ' %12s' "${seconds[$check/$form]:--}"
        done
        printf '\n'
    done
}

# A form's checks one after another: their tests wait on the program with
# time bounds, which checks side by side on a small machine could break.
run_form() {
    local form=$1 check started form_started=$SECONDS
    for check in "${checks[@]}"; do
        mkdir "$work/$form/$check"
        started=$SECONDS
        if ! "$tree/tests/source/$check.sh" "$work/$form/$name.tar.gz" "$work/$form/$check" \
            >"$work/$form/$check.log" 2>&1 </dev/null; then
            seconds[$check/$form]=failed
            print_table
            printf '\nthe %s check failed on the %s tarball; the end of its log:\n' "$check" "$form"
            tail -40 "$work/$form/$check.log"
            exit 1
        fi
        seconds[$check/$form]="$((SECONDS - started)) s"
    done
    seconds[wall/$form]="$((SECONDS - form_started)) s"
}

for form in "${forms[@]}"; do
    echo "-- the checks on the $form tarball: ${checks[*]}"
    run_form "$form"
done
print_table
