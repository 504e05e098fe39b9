#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# The Debian packages of groups of packaging/debian_packages.txt, which
# says what each is for.
#
#   packaging/debian_packages.sh GROUP...          their names, one a line, each once
#   packaging/debian_packages.sh --missing GROUP...  those that are not installed
#   packaging/debian_packages.sh --lacking GROUP   what this machine lacks of them,
#                                                  one a line, as "COMMAND (Debian
#                                                  package PACKAGE)" for each
#                                                  command not found, "Debian
#                                                  package PACKAGE" for a package
#                                                  without one that is not installed
#
# For example: sudo apt-get install $(packaging/debian_packages.sh test windows)
set -euo pipefail

list=$(dirname "$0")/debian_packages.txt

# "PACKAGE COMMAND..." for each package of the groups, with the commands
# that are for any group or for one of these; a group that no package is
# in, a misspelt one, stops it.
rows() {
    awk -v groups="$*" '
        BEGIN { split(groups, names, " "); for (i in names) wanted[names[i]] = 1 }
        { sub(/#.*/, "") }
        NF == 0 { next }
        {
            n = split($2, of, ","); needed = 0
            for (i = 1; i <= n; i++) if (of[i] in wanted) needed = found[of[i]] = 1
            if (!needed || seen[$1]++) next
            row = $1
            for (i = 3; i <= NF; i++) {
                command = $i
                if (command == "-") continue
                if (split(command, tagged, ":") == 2) {
                    if (!(tagged[1] in wanted)) continue
                    command = tagged[2]
                }
                row = row " " command
            }
            print row
        }
        END {
            for (group in wanted) if (!(group in found)) {
                print "debian_packages.sh: no package is in the group " group > "/dev/stderr"
                status = 2
            }
            exit status
        }' "$list"
}

# Installed here, or provided by a package that is (as the machine's own
# Node.js may provide npm).
installed() {
    local status
    status=$(dpkg-query -W -f '${db:Status-Abbrev}\n' "$1" 2>/dev/null) || true
    grep -q '^ii' <<<"$status" && return
    dpkg-query -W -f '${db:Status-Abbrev}\t${Provides}\n' | awk -F'\t' -v name="$1" '
        $1 ~ /^ii/ { n = split($2, provided, /, */)
                     for (i = 1; i <= n; i++) { split(provided[i], words, " "); if (words[1] == name) found = 1 } }
        END { exit !found }'
}

case ${1:-} in
--missing)
    shift
    table=$(rows "$@")
    while read -r package _; do
        installed "$package" || echo "$package"
    done <<<"$table"
    ;;
--lacking)
    (($# == 2)) || { echo "usage: $0 --lacking GROUP" >&2; exit 2; }
    table=$(rows "$2")
    while read -r package commands; do
        if [ -z "$commands" ] && ! installed "$package"; then
            case $package in
            *:*) echo "Debian package $package (dpkg --add-architecture ${package#*:} first)" ;;
            *) echo "Debian package $package" ;;
            esac
        fi
        # A file that cannot be run is no command, though bash's type -P
        # names it when nothing else is found.
        for command in $commands; do
            [ -x "$(type -P "$command")" ] || echo "$command (Debian package $package)"
        done
    done <<<"$table"
    ;;
-* | '')
    echo "usage: $0 [--missing | --lacking] GROUP..." >&2
    exit 2
    ;;
*) rows "$@" | cut -d' ' -f1 ;;
esac
