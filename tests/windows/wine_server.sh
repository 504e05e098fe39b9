#!/bin/sh
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# Keeps one Wine server up for the length of the Windows tests: a cold start
# takes about 15 s, a run against a warm server about 0.2 s. The prefix is
# made on first use, inside the build tree.
#   wine_server.sh start|stop   (WINEPREFIX set by the caller)
set -eu
case "$1" in
start)
    mkdir -p "$WINEPREFIX"
    wineserver -k 2>/dev/null || true
    # The server lives on past this script: it must not hold on to the
    # test runner's output, or the runner waits for it.
    wineserver -p </dev/null >/dev/null 2>&1
    log="$WINEPREFIX/start.log"
    : >"$log"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wineboot --init </dev/null >>"$log" 2>&1 || {
            cat "$log" >&2
            exit 1
        }
    fi
    # One throw-away run brings the prefix's services up, so that the first
    # test run costs what every later one does.
    timeout 120 wine cmd /c exit </dev/null >>"$log" 2>&1 || {
        cat "$log" >&2
        exit 1
    }
    ;;
stop)
    wineserver -k 2>/dev/null || true
    ;;
*)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
