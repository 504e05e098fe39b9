#!/bin/sh
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# The manual page as installed must lint clean: not a warning from groff
# (all warnings on) nor from mandoc.
#   manual_page.sh GROFF MANDOC PAGE
set -u
groff=$1
mandoc=$2
page=$3

status=0
for check in "$groff -man -ww -z" "$mandoc -T lint -W all"; do
    report=$($check "$page" 2>&1)
    if [ $? -ne 0 ] || [ -n "$report" ]; then
        echo "$check $page:" >&2
        echo "$report" >&2
        status=1
    fi
done
exit $status
