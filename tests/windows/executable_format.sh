#!/bin/sh
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# The program must be a 32-bit Windows console program that needs no DLL
# beyond those that come with every Windows, loads at a random address with
# a stack and heap that do not execute (DYNAMIC_BASE, NX_COMPAT), is
# terminal-server aware, asks for Vista's subsystem version (6.0), and does
# not say when it was linked.
#   executable_format.sh PROGRAM.exe OBJDUMP
set -eu
program=$1
objdump=$2

format=$(file -b "$program")
case "$format" in
"PE32 executable (console) Intel 80386"*) ;;
*)
    echo "not a 32-bit console program: $format" >&2
    exit 1
    ;;
esac

# objdump's headings in English and its times in UTC, whatever the builder's.
headers=$(LC_ALL=C TZ=UTC "$objdump" -p "$program")
for flag in DYNAMIC_BASE NX_COMPAT TERMINAL_SERVICE_AWARE; do
    if ! echo "$headers" | grep -qw "$flag"; then
        echo "not $flag" >&2
        exit 1
    fi
done
subsystem=$(echo "$headers" | sed -n 's/^M\(ajor\|inor\)SubsystemVersion[[:space:]]*//p' | paste -sd.)
if [ "$subsystem" != 6.0 ]; then
    echo "subsystem version $subsystem, not 6.0" >&2
    exit 1
fi
stamp=$(echo "$headers" | sed -n 's/^Time\/Date[[:space:]]*//p')
case "$stamp" in
*" 1970") ;;
*)
    echo "the header records when it was linked: $stamp" >&2
    exit 1
    ;;
esac

dlls=$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p')
if [ -z "$dlls" ]; then
    echo "no imports found" >&2
    exit 1
fi
status=0
for dll in $dlls; do
    case $(echo "$dll" | tr '[:upper:]' '[:lower:]') in
    kernel32.dll | msvcrt.dll | advapi32.dll | user32.dll | ntdll.dll | shell32.dll) ;;
    *)
        echo "needs a DLL that Windows does not have: $dll" >&2
        status=1
        ;;
    esac
done
echo "$format; imports: $(echo "$dlls" | paste -sd ' ')"
exit $status
