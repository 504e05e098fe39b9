#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# Signs .rpms in place with rpmsign, with the OpenPGP key KEY (its
# fingerprint) from the caller's gpg keyring (GNUPGHOME, else ~/.gnupg).
#   sign.sh KEY FILE...
# Runs with no terminal: gpg asks no passphrase (a release key's must be in
# its agent already) and fails rather than wait for one. Needs rpmsign
# (Debian's rpm) and gpg.
set -euo pipefail

fail() {
    echo "sign.sh: $*" >&2
    exit 2
}

(($# >= 2)) || fail "usage: sign.sh KEY FILE..."
key=$1
shift
for tool in rpmsign gpg; do
    command -v "$tool" >/dev/null || fail "$tool is missing (Debian package ${tool/rpmsign/rpm})"
done
gpg --batch --list-secret-keys "$key" >/dev/null 2>&1 || fail "no secret key $key in the keyring"
for file in "$@"; do
    [ -f "$file" ] || fail "$file is not a file"
done

# Signed at the time it is signed: a signature's time is a claim, and a key
# made after the commit could sign nothing at the commit's time.
extra_args="--batch --pinentry-mode error"
# Debian's rpm names no gpg of its own (%__gpg).
rpmsign --addsign \
    --define "__gpg $(command -v gpg)" \
    --define "_gpg_name $key" \
    --define "_gpg_sign_cmd_extra_args $extra_args" \
    "$@" </dev/null
