#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# The release of one commit made from clones at different paths and at
# different times: once unsigned, then twice signed with the same throwaway
# keys (at once, where there are cores enough), the second time as another
# builder's machine would make it: in another time zone and language, with
# another umask, and from a clone whose folders disorderfs lists in another
# order. The signatures must verify
# (Authenticode on the .exe from the .zip and from the installed .msi, and
# on the .msi; gpg on SHA256SUMS; rpm's on the .rpms); the two signed
# releases, with their APT repositories, must be the same bytes, but for
# SHA256SUMS.asc, whose OpenPGP signature records when it was made; and the
# unsigned one must agree with them: every file that signing leaves alone
# is the same bytes, the signed .exe without its signature is the unsigned
# one, signing the unsigned .exe again gives the signed one, and the
# signed .rpms hold the unsigned ones' header and payload.
#   releases.sh [WORK]   (default: a temporary folder, removed after)
# Needs what packaging/release.sh needs, DEBFULLNAME and DEBEMAIL, root,
# disorderfs and locales-all.
set -euo pipefail
repository=$(git -C "$(dirname "$0")/../.." rev-parse --show-toplevel)
commit=$(git -C "$repository" rev-parse HEAD)
if [ -n "${1:-}" ]; then
    work=$(realpath -m "$1")
    mkdir -p "$work"
    trap 'unmount_disorderfs' EXIT
else
    work=$(mktemp -d)
    trap 'unmount_disorderfs; rm -rf "$work"' EXIT
fi
failures=0
check() {
    local what=$1
    shift
    if "$@" >"$work/check.log" 2>&1; then
        echo "passed: $what"
    else
        echo "FAILED: $what" >&2
        cat "$work/check.log" >&2
        failures=$((failures + 1))
    fi
}

release_from_clone() {
    local clone=$1 dist=$2
    shift 2
    rm -rf "$clone"
    git clone -q "$repository" "$clone"
    git -C "$clone" checkout -q "$commit"
    (cd "$clone" && env "$@" packaging/release.sh "$dist")
}

# Throwaway keys: a self-signed code-signing certificate and a GPG key in
# a keyring of their own. The .rpms and the APT repository are signed at
# the commit's time, so the GPG key is made a week before it, and lasts a
# week from now.
make_keys() {
    local keys=$work/keys
    rm -rf "$keys"
    mkdir -p "$keys/gnupg"
    chmod 700 "$keys/gnupg"
    openssl req -x509 -newkey rsa:3072 -nodes -days 7 -subj "/CN=deltatempo throwaway signer" \
        -addext extendedKeyUsage=codeSigning -keyout "$keys/key.pem" -out "$keys/cert.pem" 2>/dev/null
    export GNUPGHOME=$keys/gnupg
    local created=$((epoch - 7 * 86400))
    gpg --batch --pinentry-mode loopback --passphrase '' --faked-system-time "$created!" \
        --quick-generate-key "deltatempo throwaway <throwaway@deltatempo.invalid>" ed25519 sign \
        "$((($(date +%s) - created) / 86400 + 7))d" 2>/dev/null
    gpg_key=$(gpg --batch --with-colons --list-keys 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }')
}

# The .exe as the .msi installs it, under Wine in a prefix of its own.
installed_exe() {
    local msi=$1 target=$2
    export WINEPREFIX=$work/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
    rm -rf "$WINEPREFIX"
    "$repository/tests/windows/wine_server.sh" start >/dev/null
    wine msiexec /i "$msi" /qn
    cp "$(find "$WINEPREFIX/drive_c" -path '*/deltatempo/deltatempo.exe' | head -1)" "$target"
    wine msiexec /x "$msi" /qn
    "$repository/tests/windows/wine_server.sh" stop >/dev/null
}

exe_from_zip() {
    python3 -c 'import sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
name = next(n for n in archive.namelist() if n.endswith("/deltatempo.exe"))
sys.stdout.buffer.write(archive.read(name))' "$1" >"$2"
}

verify() {
    osslsigncode verify -CAfile "$work/keys/cert.pem" -in "$1"
}

signed_release() {
    local folder=$1
    shift
    release_from_clone "$folder/deltatempo" "$folder/dist" \
        DELTATEMPO_SIGN_CERT="$work/keys/cert.pem" DELTATEMPO_SIGN_KEY="$work/keys/key.pem" \
        DELTATEMPO_GPG_KEY="$gpg_key" DELTATEMPO_RELEASE_URL="$release_url" "$@" >"$folder.log" 2>&1
}

# The third release's folder, seen through disorderfs, which lists every
# folder's entries in another order each time. The release's temporary
# folder, where it builds and tests, stays out of it: there Wine 8's
# msiexec overran its stack with the .msi's path, installing it.
disorderfs_mount=""
mount_disorderfs() {
    mkdir -p "$1.underneath" "$1"
    disorderfs --quiet --shuffle-dirents=yes "$1.underneath" "$1"
    disorderfs_mount=$1
}
unmount_disorderfs() {
    if [ -n "$disorderfs_mount" ]; then
        fusermount -u -z "$disorderfs_mount" || true
        disorderfs_mount=""
    fi
}

# Another builder's machine: Kiritimati's time zone (UTC+14, most often
# another date), French, and a umask that lets the group write.
other_builder_release() {
    (
        umask 002
        signed_release "$1" TZ=Pacific/Kiritimati LANG=fr_FR.UTF-8 LC_ALL=fr_FR.UTF-8 \
            LANGUAGE=fr_FR:fr
    )
}

# Where the releases say they are published; the APT repository's test
# serves the signed ones from the loopback in its place.
release_url=https://downloads.deltatempo.invalid/
epoch=$(git -C "$repository" log -1 --format=%ct "$commit")
unsigned=$work/first
signed=$work/second/at/a/longer/path
again=$work/third/seen/through/disorderfs
echo "== the release, unsigned"
# Given the signed ones' address, which the .rpms carry in their header.
release_from_clone "$unsigned/deltatempo" "$unsigned/dist" DELTATEMPO_RELEASE_URL="$release_url"
make_keys
mkdir -p "$signed"
mount_disorderfs "$again"
status=0
# Each release runs every workflow's timing-sensitive tests; two at once
# would starve each other on a small machine, so there they take turns.
if (($(nproc) >= 4)); then
    echo "== the release, signed with throwaway keys, twice at once"
    sleep 2 # so that a clock that leaks shows as a different second
    signed_release "$signed" &
    first_signer=$!
    sleep 2
    other_builder_release "$again" &
    second_signer=$!
    wait "$first_signer" || status=1
    wait "$second_signer" || status=1
else
    echo "== the release, signed with throwaway keys, twice, one after the other ($(nproc) cores)"
    signed_release "$signed" || status=1
    other_builder_release "$again" || status=1
fi
cat "$signed.log"
if [ "$status" -ne 0 ]; then
    echo "FAILED: a signed release; the other's log:" >&2
    cat "$again.log" >&2
    exit 1
fi

echo "== signatures"
# The release's name and version, as its .zip names them.
name=$(basename "$unsigned"/dist/deltatempo-*-win32.zip -win32.zip)
exe_from_zip "$signed/dist/$name-win32.zip" "$work/signed.exe"
exe_from_zip "$unsigned/dist/$name-win32.zip" "$work/unsigned.exe"
installed_exe "$signed/dist/$name-win32.msi" "$work/installed.exe"
check "Authenticode: the .exe in the .zip" verify "$work/signed.exe"
check "Authenticode: the .exe that the .msi installs" verify "$work/installed.exe"
check "Authenticode: the .msi" verify "$signed/dist/$name-win32.msi"
check "gpg: SHA256SUMS.asc" gpg --verify "$signed/dist/SHA256SUMS.asc" "$signed/dist/SHA256SUMS"
check "gpg: the APT repository's InRelease" gpg --verify "$signed/dist/dists/stable/InRelease"
rpm_keys=$work/rpm-keys
rm -rf "$rpm_keys"
mkdir -p "$rpm_keys"
gpg --batch --armor --export "$gpg_key" >"$rpm_keys/key.asc"
rpmkeys --dbpath "$rpm_keys" --import "$rpm_keys/key.asc"
for file in "$signed"/dist/*.rpm; do
    check "rpm: $(basename "$file")" rpmkeys --dbpath "$rpm_keys" --checksig "$file"
done
carries_no_signature() { ! osslsigncode verify -in "$1"; }
check "the unsigned .exe carries no signature" carries_no_signature "$work/unsigned.exe"

# Every file of a release, the repository's included, by its path in it.
release_files() { (cd "$1" && find . -type f -printf '%P\n' | LC_ALL=C sort); }

echo "== the two signed releases are the same bytes"
check "the same files" diff <(release_files "$signed/dist") <(release_files "$again/dist")
while IFS= read -r file; do
    if [ "$file" != SHA256SUMS.asc ]; then
        check "same bytes: $file" cmp "$signed/dist/$file" "$again/dist/$file"
    fi
done < <(release_files "$signed/dist")

echo "== the unsigned release agrees with them"
while IFS= read -r file; do
    case $file in
    *-win32.zip | *-win32.msi | SHA256SUMS | *.spdx.json) ;; # they hold or name the signed .exe
    *.rpm) ;; # they carry a signature: below
    *) check "same bytes: $file" cmp "$unsigned/dist/$file" "$signed/dist/$file" ;;
    esac
done < <(release_files "$unsigned/dist")
# The header's digest covers the header and, through the digest that it
# holds, the payload: all of a package but its signature.
header_digest() { rpm --query --package --queryformat '%{SHA256HEADER}\n' "$1"; }
for file in "$unsigned"/dist/*.rpm; do
    file=$(basename "$file")
    check "the signed $file holds the unsigned one" \
        cmp <(header_digest "$unsigned/dist/$file") <(header_digest "$signed/dist/$file")
done
osslsigncode remove-signature -in "$work/signed.exe" -out "$work/signature-removed.exe" >/dev/null
check "the signed .exe without its signature is the unsigned one" \
    cmp "$work/signature-removed.exe" "$work/unsigned.exe"
osslsigncode sign -certs "$work/keys/cert.pem" -key "$work/keys/key.pem" -h sha256 -n deltatempo \
    -time "$epoch" -in "$work/unsigned.exe" -out "$work/signed-again.exe" >/dev/null
check "signing the unsigned .exe again gives the signed one" \
    cmp "$work/signed-again.exe" "$work/signed.exe"
check "the .msi installs the .exe of the .zip" cmp "$work/installed.exe" "$work/signed.exe"
gpgconf --kill gpg-agent 2>/dev/null || true

if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all checks passed"
