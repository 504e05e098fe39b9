#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# A signed artifact with its signature set aside: FILE without it, into
# OUT, which is what the build made before signing. An .rpm loses its
# OpenPGP signature (rpmsign --delsign, by rpm/unsigned_rpm.py), an .exe or .msi its Authenticode
# one (osslsigncode remove-signature); any other file, or one that carries
# no signature, is copied as it is.
#   unsigned.sh FILE OUT
set -euo pipefail
file=$1 out=$2
case $file in
*.rpm) python3 "$(dirname "$0")/rpm/unsigned_rpm.py" "$file" "$out" ;;
*.exe | *.msi)
    if osslsigncode extract-signature -in "$file" -out "$out.signature" >/dev/null 2>&1; then
        osslsigncode remove-signature -in "$file" -out "$out" >/dev/null
    else
        cp "$file" "$out"
    fi
    rm -f "$out.signature"
    ;;
*) cp "$file" "$out" ;;
esac
