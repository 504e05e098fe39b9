#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# The release of one commit made from clones at different paths and at
# different times, once unsigned, then signed with throwaway keys made
# after the commit; and the signed one checked by packaging/verify.sh as
# another builder's machine would check it: in another time zone and
# language, with another umask, building in a folder that disorderfs lists
# in another order. The signatures must verify (Authenticode on the .exe
# from the .zip and from the installed .msi, and on the .msi; gpg on
# SHA256SUMS and the APT repository; rpm's on the .rpms); verify.sh must
# reproduce every artifact, signatures set aside; and the unsigned release
# must agree with the signed one: every file that signing leaves alone is
# the same bytes, the signed .exe and .rpms without their signatures are
# the unsigned ones, and the .exe's signature signs the unsigned .exe.
# Then verify.sh on three altered copies: the amd64 .deb's program changed
# and the sums signed again with another key (the signature refused), or
# with the release's own (the .deb differs, the rest is reproduced), and a
# .buildinfo that names another g++ (the package named). And a key that
# has expired or been revoked is refused, naming it, before any build, as
# is a machine that lacks one of the release's packages.
#   releases.sh [WORK]   (default: a temporary folder, removed after)
# And verify.sh on a release whose source lists one artifact more, with
# no change of its own, and on a copy of the signed one with its source
# tarball unpacked in it, as a user runs verify.sh from there: those
# files counted in one line, the table the release's.
# Needs what packaging/release.sh needs, DEBFULLNAME and DEBEMAIL, root,
# disorderfs, locales-all and diffoscope.
set -euo pipefail
repository=$(git -C "$(dirname "$0")/../.." rev-parse --show-toplevel)
# shellcheck source=SCRIPTDIR/../../packaging/release_functions.sh
source "$repository/packaging/release_functions.sh"
commit=$(git -C "$repository" rev-parse HEAD)
# shellcheck source=tests/support/jobs.sh
source "$repository/tests/support/jobs.sh"
if [ -n "${1:-}" ]; then
    work=$(realpath -m "$1")
    mkdir -p "$work"
    trap 'unmount_disorderfs; finish_jobs' EXIT
else
    work=$(mktemp -d)
    trap 'unmount_disorderfs; finish_jobs; rm -rf "$work"' EXIT
fi
# Each check's log is its own and each failure a line in one file, as the
# releases are made side by side.
check() {
    local what=$1 log
    shift
    log=$(mktemp "$work/check.XXXXXX")
    if "$@" >"$log" 2>&1; then
        echo "passed: $what"
    else
        echo "FAILED: $what" >&2
        cat "$log" >&2
        echo "$what" >>"$work/failures"
    fi
    rm -f "$log"
}

release_in_clone() {
    local clone=$1 dist=$2
    shift 2
    (cd "$clone" && env "$@" packaging/release.sh "$dist")
}

# Throwaway keys: a self-signed code-signing certificate and GPG keys in
# a keyring of their own, all made now, after the commit, as a new release
# manager's would be: the release's, another one, one that has expired
# (made three days ago for one day) and one that has been revoked.
make_keys() {
    local keys=$work/keys
    rm -rf "$keys"
    mkdir -p "$keys/gnupg"
    chmod 700 "$keys/gnupg"
    openssl req -x509 -newkey rsa:3072 -nodes -days 7 -subj "/CN=deltatempo throwaway signer" \
        -addext extendedKeyUsage=codeSigning -keyout "$keys/key.pem" -out "$keys/cert.pem" 2>/dev/null
    export GNUPGHOME=$keys/gnupg
    gpg_key=$(new_gpg_key release 7d)
    other_key=$(new_gpg_key other 7d)
    expired_key=$(new_gpg_key expired 1d --faked-system-time "$(($(date +%s) - 3 * 86400))!")
    revoked_key=$(new_gpg_key revoked 7d)
    sed 's/^:-----BEGIN/-----BEGIN/' "$GNUPGHOME/openpgp-revocs.d/$revoked_key.rev" |
        gpg --batch --quiet --import 2>/dev/null
    gpg --batch --armor --export "$gpg_key" >"$keys/release-key.asc"
}

# A key NAME@deltatempo.invalid lasting EXPIRY; prints its fingerprint.
new_gpg_key() {
    local name=$1 user=$1@deltatempo.invalid expiry=$2
    shift 2
    gpg --batch --pinentry-mode loopback --passphrase '' "$@" \
        --quick-generate-key "deltatempo $name <$user>" ed25519 sign "$expiry" 2>/dev/null
    gpg --batch --with-colons --list-keys "$user" 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }'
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

verify() {
    osslsigncode verify -CAfile "$work/keys/cert.pem" -in "$1"
}

# Given the signed ones' address, which the .rpms carry in their header.
unsigned_release() {
    release_in_clone "$unsigned/deltatempo" "$unsigned/dist" DELTATEMPO_RELEASE_URL="$release_url"
}

# The signed release runs no tests: the unsigned one runs them all on the
# same source tarball, which the two must share. It is built with Ninja on
# every core, where the unsigned one is built with Make, so that the
# comparison of the two also shows that the generator changes nothing.
signed_release() {
    release_in_clone "$signed/deltatempo" "$signed/dist" \
        DELTATEMPO_SIGN_CERT="$work/keys/cert.pem" DELTATEMPO_SIGN_KEY="$work/keys/key.pem" \
        DELTATEMPO_GPG_KEY="$gpg_key" DELTATEMPO_RELEASE_URL="$release_url" \
        DEB_BUILD_OPTIONS=nocheck CMAKE_GENERATOR=Ninja
}

# verify.sh's build folder, seen through disorderfs, which lists every
# folder's entries in another order each time.
mount_disorderfs() {
    mkdir -p "$1.underneath" "$1"
    disorderfs --quiet --shuffle-dirents=yes "$1.underneath" "$1"
}
unmount_disorderfs() {
    if [ -n "${rebuild:-}" ] && mountpoint -q "$rebuild"; then
        fusermount -u -z "$rebuild" || true
    fi
}

# verify.sh on a release, as another builder's machine runs it:
# Kiritimati's time zone (UTC+14, most often another date), French, and a
# umask that lets the group write; its output in LOG.
verify_release() {
    local log=$1
    shift
    (
        umask 002
        TZ=Pacific/Kiritimati LANG=fr_FR.UTF-8 LC_ALL=fr_FR.UTF-8 LANGUAGE=fr_FR:fr \
            "$repository/packaging/verify.sh" --key "$work/keys/release-key.asc" \
            --work "$rebuild" "$@" >"$log" 2>&1
    ) && echo 0 >"$log.status" || echo $? >"$log.status"
}

# The rows of verify.sh's table that name the release's artifacts, as
# "RESULT FILE".
artifact_rows() {
    awk 'NF >= 2 && ($1 == "reproduced" || $1 == "differs") { print $1, $2 }' "$1" |
        grep -E ' deltatempo[-_][^ ]*\.(deb|ddeb|rpm|msi|zip|tar\.gz)$' | grep -v " $name.tar.gz\$" |
        LC_ALL=C sort
}

# Every built artifact reproduced, but those named, which differ.
rows_expected() {
    local file
    for file in "${built[@]}"; do
        if grep -qxF "$file" <<<"$(printf '%s\n' "$@")"; then
            echo "differs $file"
        else
            echo "reproduced $file"
        fi
    done | LC_ALL=C sort
}

# verify.sh's exit status 1 and a line of its output that matches PATTERN.
fails_saying() {
    local log=$1 pattern=$2
    cat "$log"
    [ "$(cat "$log.status")" = 1 ] && grep -E -- "$pattern" "$log"
}

# A copy of the signed release whose amd64 .deb's program has one byte
# changed, and its SHA256SUMS signed again with KEY.
tampered_deb() {
    local copy=$1 signer=$2 deb unpacked
    rm -rf "$copy" && cp -a "$signed/dist" "$copy"
    deb=$(echo "$copy"/deltatempo_*_amd64.deb)
    unpacked=$copy.unpacked
    dpkg-deb -R "$deb" "$unpacked"
    python3 -c 'import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
data[len(data) // 2] ^= 0x01
open(path, "wb").write(data)' "$unpacked/usr/bin/deltatempo"
    dpkg-deb --root-owner-group -b "$unpacked" "$deb" >/dev/null
    rm -rf "$unpacked"
    resign "$copy" "$signer"
}

resign() {
    (cd "$1" && find . -maxdepth 1 -type f ! -name 'SHA256SUMS*' -printf '%f\n' | LC_ALL=C sort |
        xargs sha256sum >SHA256SUMS.new && mv SHA256SUMS.new SHA256SUMS)
    gpg --batch --yes --local-user "$2" --armor --detach-sign --output "$1/SHA256SUMS.asc" "$1/SHA256SUMS"
}

# A copy of the signed release with its source tarball unpacked in it,
# where a user runs verify.sh from: none of the source's files is the
# release's. verify.sh counts them in one line and prints the signed
# release's own table and verdict.
source_unpacked_in_release() {
    local copy=$work/source-unpacked count
    rm -rf "$copy" && cp -a "$signed/dist" "$copy"
    tar -xzf "$copy/$name.tar.gz" -C "$copy"
    count=$(find "$copy/$name" -type f | wc -l)
    verify_release "$copy.log" "$copy"
    cat "$copy.log"
    check "the source unpacked in the release: its $count files ignored, in one line" \
        grep -qxF "ignored: $count other files in $copy, which SHA256SUMS does not name" "$copy.log"
    check "... and the release's table and verdict, exit 0" \
        diff <(sed -n '/^RESULT /,$p' "$work/verify.log" && echo 0) \
        <(sed -n '/^RESULT /,$p' "$copy.log" && cat "$copy.log.status")
}

# A release whose artifact list names one file more, the x86_64 build's
# manual page, as a commit that adds it to artifacts.sh and to the bill of
# materials' table would make it: that source tarball built, its artifacts
# collected and assembled as release.sh does it, unsigned and without the
# tests, which the signed release's builds have run. verify.sh, with no
# change of its own, must rebuild it and reproduce every file of it.
added_artifact() {
    local added=$work/added-artifact tree artifacts=()
    tree=$added/$name
    rm -rf "$added" && mkdir -p "$added/dist"
    tar -xzf "$signed/dist/$name.tar.gz" -C "$added"
    # shellcheck disable=SC2016 # the line that artifacts.sh runs
    echo 'echo "$build/default/deltatempo.1"' >>"$tree/packaging/artifacts.sh"
    sed -i 's/^ARTIFACTS = \[$/&\n    Artifact(r"deltatempo\\.1", None, "FILE"),/' "$tree/packaging/sbom.py"
    tar -C "$added" --sort=name -czf "$added/dist/$name.tar.gz" "$name"
    (
        export SOURCE_DATE_EPOCH=$epoch
        "$tree/packaging/build_artifacts.sh" "$tree" "$added" >/dev/null
        mapfile -t artifacts < <("$tree/packaging/artifacts.sh" "$tree/build" "${name#deltatempo-}")
        cp "${artifacts[@]}" "$added/dist/"
        python3 "$tree/packaging/buildinfo.py" --version "${name#deltatempo-}" \
            --source "$added/dist/$name.tar.gz" --out "$added/dist/$name.buildinfo" \
            "${artifacts[@]/#*\//$added/dist/}"
        "$tree/packaging/assemble.sh" "$added/dist" "$tree" >/dev/null
    )
    "$repository/packaging/verify.sh" --work "$added/verify" "$added/dist" >"$added/verify.log" 2>&1 &&
        echo 0 >"$added/verify.log.status" || echo $? >"$added/verify.log.status"
    cat "$added/verify.log"
    check "one artifact more: verify.sh reproduces it" \
        grep -qE '^reproduced +deltatempo\.1( |$)' "$added/verify.log"
    check "one artifact more: verify.sh reproduces every file, exit 0" \
        test "$(cat "$added/verify.log.status")" = 0
}

# release.sh with KEY refused before it builds, with a message that names
# the key's fingerprint and WHY. The URL, which is checked after the key,
# is a bad one, so that a key let through fails at once too.
refuses_key() {
    local key=$1 why=$2 output
    output=$(cd "$unsigned/deltatempo" && DELTATEMPO_GPG_KEY=$key DELTATEMPO_RELEASE_URL=none \
        packaging/release.sh "$work/refused" 2>&1) && return 1
    echo "$output"
    grep -q "^release: the GPG key $key ($key) $why" <<<"$output"
}

# Where the signed release says it is published; the APT repository's
# test serves it from the loopback in its place.
release_url=https://downloads.deltatempo.invalid/
epoch=$(commit_epoch "$repository" "$commit")
unsigned=$work/first
signed=$work/second/at/a/longer/path
rebuild=$work/third/seen/through/disorderfs
rm -f "$work/failures"

# The signed release, then verify.sh on it and on altered copies of it.
signed_part() {
    echo "== the release, signed with throwaway keys made after the commit"
    if ! signed_release; then
        echo "FAILED: the signed release" >&2
        return 1
    fi
    echo "== verify.sh on the signed release, as another builder's machine"
    mount_disorderfs "$rebuild"
    verify_release "$work/verify.log" "$signed/dist"
    cat "$work/verify.log"
    check "verify.sh: every file reproduced, exit 0" \
        grep -qx 'verify: every file that was rebuilt is reproduced' "$work/verify.log"
    check "verify.sh: exit status 0" test "$(cat "$work/verify.log.status")" = 0
    check "verify.sh: every artifact's row says reproduced" \
        diff <(rows_expected) <(artifact_rows "$work/verify.log")
    altered_releases
    # The README's commands that need a release, run on this one as its
    # text has them: tests/readme/readme.py says which, and how.
    check "the README's commands on the signed release" \
        "$repository/tests/readme/readme.py" release "$signed/dist"
}

altered_releases() {
    echo "== verify.sh on altered releases"
    tampered_deb "$work/other-key" "$other_key"
    verify_release "$work/other-key.log" "$work/other-key"
    check "the .deb altered, signed with another key: the signature refused" \
        fails_saying "$work/other-key.log" '^verify: SHA256SUMS.asc is not a good signature by the key in '
    tampered_deb "$work/stolen-key" "$gpg_key"
    verify_release "$work/stolen-key.log" "$work/stolen-key"
    check "the .deb altered, signed with the release's key: the .deb differs, the rest reproduced" \
        diff <(rows_expected "${name/-/_}_amd64.deb") <(artifact_rows "$work/stolen-key.log")
    check "... and verify.sh says so and fails" \
        fails_saying "$work/stolen-key.log" "^differs +${name/-/_}_amd64\\.deb "
    rm -rf "$work/other-gxx" && cp -a "$signed/dist" "$work/other-gxx"
    sed -i 's/^ g++ (= [^)]*)/ g++ (= 4:99.0.0-1)/' "$work/other-gxx/$name.buildinfo"
    resign "$work/other-gxx" "$gpg_key"
    verify_release "$work/other-gxx.log" --no-rebuild "$work/other-gxx"
    check "a .buildinfo with another g++: the package named" \
        fails_saying "$work/other-gxx.log" '^  g\+\+: 4:99\.0\.0-1 in the \.buildinfo, [^ ]+ here$'
    added_artifact
    source_unpacked_in_release
}

# The unsigned release and the signed part side by side where the machine
# has cores to spare, the signed part at a lower priority, as it only
# builds while the unsigned release runs the tests; one after the other
# where it has few. Each part's output is kept apart and shown whole when
# it has ended; the first to fail stops the other.
releases_side_by_side() {
    local side_by_side=false lowered=()
    if (($(nproc) >= 8)); then
        side_by_side=true
        lowered=(--lowered)
    fi
    start_job "the unsigned release" unsigned_release
    $side_by_side || wait_for_jobs
    sleep 2 # so that a clock that leaks shows as a different second
    start_job "${lowered[@]}" "the signed part" signed_part
    wait_for_jobs
}

clone_at "$repository" "$commit" "$unsigned/deltatempo"
clone_at "$repository" "$commit" "$signed/deltatempo"
make_keys
echo "== keys that cannot sign now are refused"
check "an expired key is refused, named" refuses_key "$expired_key" "expired on "
check "a revoked key is refused, named" refuses_key "$revoked_key" "has been revoked"
check "the release's key was made after the commit" \
    test "$(gpg --batch --with-colons --list-keys "$gpg_key" | awk -F: '$1 == "pub" { print $6 }')" -gt "$epoch"
echo "== a release without one of its packages stops in its first check"
check "without orca, firefox-esr or webkit2gtk-driver the release stops at once, naming it" \
    "$repository/tests/release/missing_packages.sh" "$unsigned/deltatempo" "$work/missing"
name=deltatempo-$(project_version "$repository/CMakeLists.txt")
mapfile -t built < <("$repository/packaging/artifacts.sh" build "${name#deltatempo-}" | xargs -n1 basename)
releases_side_by_side

echo "== signatures"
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
rpmkeys --dbpath "$rpm_keys" --import "$work/keys/release-key.asc"
for file in "$signed"/dist/*.rpm; do
    check "rpm: $(basename "$file")" rpmkeys --dbpath "$rpm_keys" --checksig "$file"
done
carries_no_signature() { ! osslsigncode verify -in "$1"; }
check "the unsigned .exe carries no signature" carries_no_signature "$work/unsigned.exe"

# Every file of a release, the repository's included, by its path in it.
release_files() { (cd "$1" && find . -type f -printf '%P\n' | LC_ALL=C sort); }

echo "== the unsigned release agrees with the signed one, signatures set aside"
while IFS= read -r file; do
    case $file in
    # They hold or name the signed .exe or .rpms.
    *-win32.zip | *-win32.msi | SHA256SUMS | *.spdx.json | *.buildinfo) ;;
    *.rpm)
        "$repository/packaging/unsigned.sh" "$signed/dist/$file" "$work/$file"
        check "the signed $file without its signature is the unsigned one" \
            cmp "$work/$file" "$unsigned/dist/$file"
        ;;
    *) check "same bytes: $file" cmp "$unsigned/dist/$file" "$signed/dist/$file" ;;
    esac
done < <(release_files "$unsigned/dist")
"$repository/packaging/unsigned.sh" "$work/signed.exe" "$work/signature-removed.exe"
check "the signed .exe without its signature is the unsigned one" \
    cmp "$work/signature-removed.exe" "$work/unsigned.exe"
check "the .exe's signature signs the unsigned .exe" \
    authenticode_signature_signs "$work/signed.exe" "$work/unsigned.exe" "$work/exe"
check "the .msi installs the .exe of the .zip" cmp "$work/installed.exe" "$work/signed.exe"

gpgconf --kill gpg-agent 2>/dev/null || true

if [ -s "$work/failures" ]; then
    echo "$(wc -l <"$work/failures") check(s) failed" >&2
    exit 1
fi
echo "all checks passed"
