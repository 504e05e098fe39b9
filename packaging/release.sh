#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# The whole release of the commit that is checked out, into DIR (default
# dist/): the source tarball first; every other artifact built and tested
# from that tarball alone, in a folder without git (a distcheck); then the
# checksums, the bill of materials and, when keys are given, signatures,
# and the APT repository; and last every package installed on a clean
# machine, and upgraded from a stand-in of the release before: the same
# source built with a lower version.
#
#   packaging/release.sh [DIR]
#
#   DEBFULLNAME, DEBEMAIL        the .debs' and .rpms' maintainer (required)
#   DELTATEMPO_SIGN_CERT         PEM certificate (chain) and private key that
#   DELTATEMPO_SIGN_KEY          Authenticode-sign the .exe and the .msi
#   DELTATEMPO_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamp server (optional)
#   DELTATEMPO_GPG_KEY           a key in the caller's keyring: SHA256SUMS.asc,
#                                the .rpms' signatures and the APT repository's
#   DELTATEMPO_RELEASE_URL       where DIR is published, the same folder for
#                                every release: the APT repository's address,
#                                the winget and Scoop manifests' URLs, and
#                                the .rpms' URL tag
#   DEB_BUILD_OPTIONS=nocheck    the artifacts built without the workflows'
#                                tests, as Debian's nocheck asks, for a check
#                                that runs them on the same source tarball
#                                in another release (tests/release/releases.sh)
set -euo pipefail

tree=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$tree/dist}")
# shellcheck source=SCRIPTDIR/release_functions.sh
. "$tree/packaging/release_functions.sh"

# Each step with the time since the release began, to show where it goes.
step() { printf '\n==> %s (at %d s)\n' "$*" "$SECONDS"; }
fail() {
    printf 'release: %s\n' "$*" >&2
    exit 1
}

# The Debian packages of GROUP in packaging/debian_packages.txt: each
# command that the release runs, named with its package, and each package
# without a command, such as the arm64 libraries.
require_packages() {
    local lacking missing
    lacking=$("$tree/packaging/debian_packages.sh" --lacking "$1") ||
        fail "packaging/debian_packages.sh could not read the $1 group"
    if [ -n "$lacking" ]; then
        mapfile -t missing <<<"$lacking"
        fail "missing: $(printf '%s, ' "${missing[@]}" | sed 's/, $//')"
    fi
}

check_preconditions() {
    git -C "$tree" rev-parse --verify -q HEAD >/dev/null || fail "$tree is not a git checkout"
    if [ -n "$(git -C "$tree" status --porcelain)" ]; then
        fail "the tree has uncommitted changes; commit or stash them first:
$(git -C "$tree" status --short)"
    fi
    require_packages release
    if signing_exe; then
        require_packages sign-exe
        check_certificate
    fi
    if [ -n "${DELTATEMPO_GPG_KEY:-}" ]; then
        require_packages sign-gpg
        check_gpg_key
    fi
    if [ -n "${DELTATEMPO_RELEASE_URL:-}" ] &&
        ! [[ $DELTATEMPO_RELEASE_URL =~ ^https?://[^[:space:][:cntrl:]]+$ ]]; then
        fail "DELTATEMPO_RELEASE_URL must be one http:// or https:// address, not \"$DELTATEMPO_RELEASE_URL\""
    fi
    if [ -z "${DEBFULLNAME:-}" ] || [ -z "${DEBEMAIL:-${EMAIL:-}}" ]; then
        fail "the .debs name their maintainer: set DEBFULLNAME and DEBEMAIL (or EMAIL)"
    fi
}

nocheck() {
    [[ ,${DEB_BUILD_OPTIONS:-}, =~ [,[:space:]]nocheck[,[:space:]] ]]
}

signing_exe() {
    [ -n "${DELTATEMPO_SIGN_CERT:-}" ] || [ -n "${DELTATEMPO_SIGN_KEY:-}" ] || return 1
    if [ ! -f "${DELTATEMPO_SIGN_CERT:-}" ] || [ ! -f "${DELTATEMPO_SIGN_KEY:-}" ]; then
        fail "DELTATEMPO_SIGN_CERT and DELTATEMPO_SIGN_KEY must both name PEM files"
    fi
}

# The signatures are made at the time of signing, with a key of any age
# that can sign now: an expired or revoked one is refused here, before the
# build, naming it, rather than by gpg at the end with "Unusable secret key".
check_gpg_key() {
    local key=$DELTATEMPO_GPG_KEY listing sec fingerprint until
    listing=$(gpg --batch --with-colons --fixed-list-mode --list-secret-keys -- "$key" 2>/dev/null) ||
        fail "the GPG key $key is not a secret key in the keyring (${GNUPGHOME:-~/.gnupg})"
    sec=$(awk -F: '$1 == "sec" { print; exit }' <<<"$listing")
    fingerprint=$(awk -F: '$1 == "fpr" { print $10; exit }' <<<"$listing")
    until=$(cut -d: -f7 <<<"$sec")
    case $(cut -d: -f2 <<<"$sec") in
    r) fail "the GPG key $key ($fingerprint) has been revoked; sign with a valid key" ;;
    e) fail "the GPG key $key ($fingerprint) expired on $(date -u -d "@$until" +%Y-%m-%d); extend its expiry (gpg --quick-set-expire) or sign with another key" ;;
    esac
    # The key's usable capabilities: S, where a key or subkey can sign now.
    [[ $(cut -d: -f12 <<<"$sec") == *S* ]] ||
        fail "the GPG key $key ($fingerprint) has no key or subkey that can sign now: each has expired, been revoked, or cannot sign"
}

check_certificate() {
    local subject
    subject=$(openssl x509 -noout -subject -in "$DELTATEMPO_SIGN_CERT" 2>/dev/null) ||
        fail "DELTATEMPO_SIGN_CERT ($DELTATEMPO_SIGN_CERT) is not a PEM certificate"
    openssl x509 -noout -checkend 0 -in "$DELTATEMPO_SIGN_CERT" >/dev/null ||
        fail "the code-signing certificate $DELTATEMPO_SIGN_CERT ($subject) expired on $(openssl x509 -noout -enddate -in "$DELTATEMPO_SIGN_CERT" | cut -d= -f2); sign with a valid one"
}

# An earlier release in DIR is replaced; nothing else is.
empty_release_folder() {
    if [ -d "$out" ] && [ -n "$(ls -A "$out")" ] && [ ! -f "$out/SHA256SUMS" ]; then
        fail "$out holds files but no earlier release (no SHA256SUMS); name an empty folder"
    fi
    mkdir -p "$out"
    find "$out" -maxdepth 1 -type f -delete
    rm -rf "$out/dists"
}

# What this release is, and what it signs, tests and makes.
announce() {
    printf 'release %s of commit %s (%s) into %s\n' "$version" "$commit" \
        "$(date -u -d "@$epoch" +%Y-%m-%dT%H:%M:%SZ)" "$out"
    if signing_exe; then
        echo "signing: the .exe and the .msi with $DELTATEMPO_SIGN_CERT"
    fi
    if [ -n "${DELTATEMPO_GPG_KEY:-}" ]; then
        echo "signing: SHA256SUMS with the GPG key $DELTATEMPO_GPG_KEY"
    fi
    if ! signing_exe && [ -z "${DELTATEMPO_GPG_KEY:-}" ]; then
        echo "unsigned: no DELTATEMPO_SIGN_CERT/DELTATEMPO_SIGN_KEY and no DELTATEMPO_GPG_KEY given"
    fi
    if nocheck; then
        echo "untested: the workflows' tests are not run (DEB_BUILD_OPTIONS=nocheck)"
    fi
    if makes_repository; then
        echo "APT repository, winget and Scoop manifests: signed with $DELTATEMPO_GPG_KEY, for $DELTATEMPO_RELEASE_URL"
    else
        echo "no APT repository, no winget and Scoop manifests: they need both DELTATEMPO_GPG_KEY and DELTATEMPO_RELEASE_URL"
    fi
}

# The source tarball, unpacked where every later step works, where nothing
# of git is.
source_tarball() {
    "$tree/packaging/source_tarball.sh" "$commit" "$name" "$out/$name.tar.gz" ||
        fail "making the source tarball failed"
    tar -xzf "$out/$name.tar.gz" -C "$work"
    [ ! -e "$source/.git" ] || fail "the tarball holds .git"
}

workflow() {
    printf -- '--- cmake --workflow --preset %s\n' "$1"
    (cd "$source" && cmake --workflow --preset "$1") >"$work/$1.log" 2>&1 ||
        fail "the $1 workflow failed in the unpacked tarball; its log:
$(tail -40 "$work/$1.log")"
    grep -E '^[0-9]+% tests passed' "$work/$1.log" || true
}

# Authenticode, SHA-256, signed at the time of signing; the file without
# its signature is the unsigned one.
authenticode_sign() {
    local file=$1 options=()
    if [ -n "${DELTATEMPO_SIGN_TIMESTAMP_URL:-}" ]; then
        options+=(-ts "$DELTATEMPO_SIGN_TIMESTAMP_URL")
    fi
    osslsigncode sign -certs "$DELTATEMPO_SIGN_CERT" -key "$DELTATEMPO_SIGN_KEY" -h sha256 \
        -n deltatempo "${options[@]}" -in "$file" -out "$file.signed" >/dev/null
    mv "$file.signed" "$file"
}

# The .exe is signed before the .msi and the .zip take it in; then the .msi.
sign_windows() {
    local build=$source/build/windows
    authenticode_sign "$build/deltatempo.exe"
    windows_packages_again "$source" >>"$work/windows.log" 2>&1 ||
        fail "remaking the Windows packages around the signed .exe failed"
    authenticode_sign "$build/$name-win32.msi"
}

# A version lower than VERSION, for the stand-in of the release before:
# the last number that is not 0 goes down by one, and those after it go up
# to 99 (1.0.0 gives 0.99.99; 1.2.3, 1.2.2).
lower_version() {
    local -a parts
    local index
    IFS=. read -r -a parts <<<"$1"
    for ((index = ${#parts[@]} - 1; index >= 0; index--)); do
        if ((parts[index] > 0)); then
            parts[index]=$((parts[index] - 1))
            for ((index++; index < ${#parts[@]}; index++)); do
                parts[index]=99
            done
            (IFS=.; echo "${parts[*]}")
            return
        fi
    done
    fail "no version is lower than $1"
}

# The stand-in of the release before, built from the same tarball with a
# lower version: the amd64 .deb, the x86_64 .rpm and the .msi, which the
# upgrade tests install first.
build_previous() {
    local build=$work/previous-build log=$work/previous.log
    mkdir -p "$previous"
    (
        cd "$source"
        cmake --preset package -B "$build/package" -DDELTATEMPO_VERSION_OVERRIDE="$previous_version" &&
            cmake --build "$build/package" && cpack --config "$build/package/CPackConfig.cmake" -B "$build/package" &&
            cmake --preset default -B "$build/default" -DDELTATEMPO_VERSION_OVERRIDE="$previous_version" &&
            cmake --build "$build/default" && cpack --config "$build/default/CPackConfig.cmake" -G RPM -B "$build/default" &&
            cmake --preset windows -B "$build/windows" -DDELTATEMPO_VERSION_OVERRIDE="$previous_version" \
                -DBUILD_TESTING=OFF && cmake --build "$build/windows" --target msi
    ) >"$log" 2>&1 || fail "building the previous version $previous_version failed; its log:
$(tail -40 "$log")"
    cp "$build"/package/*.deb "$build"/package/*.ddeb "$build"/default/*.rpm "$build"/windows/*.msi \
        "$previous/"
    ls "$previous"
}

# The .rpms, signed as rpm verifies them; Debian's rpm names no gpg of its own.
sign_rpms() {
    "$source/packaging/rpm/sign.sh" "$DELTATEMPO_GPG_KEY" "$@" >>"$work/rpm-sign.log" 2>&1 ||
        fail "signing the .rpms failed:
$(tail -20 "$work/rpm-sign.log")"
}

# A check under Wine, in a fresh prefix NAME of its own, whose server is
# stopped however the check ends.
under_wine() {
    local prefix=$work/wine-$1 status=0
    shift
    rm -rf "$prefix"
    WINEPREFIX=$prefix "$source/tests/windows/wine_server.sh" start >/dev/null
    WINEPREFIX=$prefix "$@" || status=$?
    WINEPREFIX=$prefix "$source/tests/windows/wine_server.sh" stop >/dev/null || ((status)) || status=1
    return "$status"
}

# The .msi upgraded from the previous one in place, and the manifests
# checked as winget's and Scoop's repositories check them, the Scoop app run.
check_windows_channels() {
    export WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
    under_wine msi_upgrade python3 "$source/tests/windows/msi_upgrade.py" wine \
        "$previous/deltatempo-$previous_version-win32.msi" "$out/$name-win32.msi" ||
        fail "the .msi's upgrade under Wine failed"
    if makes_repository; then
        under_wine manifests /usr/bin/python3 "$source/tests/windows/manifests.py" \
            --url "$DELTATEMPO_RELEASE_URL" "$out" wine ||
            fail "the winget and Scoop manifests' check under Wine failed"
    fi
}

# The repository and the manifests name where the release is published,
# and are for a signed release alone.
makes_repository() {
    [ -n "${DELTATEMPO_GPG_KEY:-}" ] && [ -n "${DELTATEMPO_RELEASE_URL:-}" ]
}

# The artifacts, as artifacts.sh lists them: where the unpacked tarball's
# builds make them (built) or in DIR (collected).
artifacts() {
    local artifact
    while IFS= read -r artifact; do
        case $1 in
        built) echo "$artifact" ;;
        collected) echo "$out/${artifact##*/}" ;;
        esac
    done < <("$source/packaging/artifacts.sh" "$source/build" "$version")
}

# Every workflow of the release in the unpacked tarball, with its tests
# (a distcheck), or with DEB_BUILD_OPTIONS=nocheck without them; then the
# packages' own checks.
build_and_check_artifacts() {
    if nocheck; then
        step "the artifacts built in the unpacked tarball, without their tests (DEB_BUILD_OPTIONS=nocheck)"
        "$source/packaging/build_artifacts.sh" "$source" "$work" || fail "building the artifacts failed"
    else
        step "distcheck: the workflows in the unpacked tarball"
        local preset
        for preset in test package windows arm64 package-arm64 archive rpm rpm-arm64 web; do
            workflow "$preset"
        done
    fi
    step "the packages' contents, fields and lintian"
    (cd "$source" && python3 tests/packages.py --default build/default --package build/package \
        --windows build/windows --web build/web) >"$work/packages.log" 2>&1 ||
        fail "the package checks failed; their log:
$(tail -40 "$work/packages.log")"
    tail -n 1 "$work/packages.log"
    lintian --pedantic --fail-on error,warning "$source"/build/package-arm64/*.deb \
        "$source"/build/package-arm64/*.ddeb || fail "lintian found errors or warnings in the arm64 packages"
}

sign_artifacts() {
    if signing_exe; then
        step "Authenticode signatures"
        sign_windows
    fi
    if [ -n "${DELTATEMPO_GPG_KEY:-}" ]; then
        step "the .rpms' signatures"
        local rpms=()
        mapfile -t rpms < <(artifacts built | grep '\.rpm$')
        sign_rpms "${rpms[@]}"
    fi
}

previous_release() {
    step "the previous version $previous_version, to upgrade from"
    build_previous
    if [ -n "${DELTATEMPO_GPG_KEY:-}" ]; then
        # Signed, as the release before was: dnf and zypper check it.
        sign_rpms "$previous/deltatempo-$previous_version-1.x86_64.rpm"
    fi
}

collect() {
    step "collecting the artifacts"
    local file
    while IFS= read -r file; do
        [ -f "$file" ] || fail "the build made no $(basename "$file")"
        cp "$file" "$out/"
    done < <(artifacts built)
}

write_buildinfo() {
    step "the build's record $name.buildinfo"
    local collected=()
    mapfile -t collected < <(artifacts collected)
    python3 "$source/packaging/buildinfo.py" --version "$version" --source "$out/$name.tar.gz" \
        --out "$out/$name.buildinfo" "${collected[@]}" || fail "writing $name.buildinfo failed"
    python3 "$source/packaging/buildinfo.py" --depends "$out/$name.buildinfo" | wc -l |
        sed 's/$/ Debian packages/'
}

# The repository and the manifests when the release makes them, the bill
# of materials and the checksums, signed with the release's key.
assemble() {
    local options=()
    if makes_repository; then
        options+=(--url "$DELTATEMPO_RELEASE_URL")
    fi
    if [ -n "${DELTATEMPO_GPG_KEY:-}" ]; then
        options+=(--key "$DELTATEMPO_GPG_KEY")
    fi
    step "the release assembled: $(makes_repository && echo 'the APT repository, the winget and Scoop manifests, ')the bill of materials, the checksums${DELTATEMPO_GPG_KEY:+ and their signature}"
    "$source/packaging/assemble.sh" "${options[@]}" "$out" "$source" || fail "assembling the release failed"
}

check_release_files() {
    step "the release's files, checksums and bill of materials"
    python3 "$source/tests/release/release_files.py" "$version" "$out" \
        ${DELTATEMPO_GPG_KEY:+--signed} ${DELTATEMPO_RELEASE_URL:+--url "$DELTATEMPO_RELEASE_URL"} >"$work/release_files.log" 2>&1 ||
        fail "the release's files are not what they should be:
$(cat "$work/release_files.log")"
    tail -n 1 "$work/release_files.log"
}

# Every package installed, upgraded from the previous version and removed
# as its package manager does it.
check_installing() {
    step "installing on clean machines"
    python3 "$source/tests/release/clean_machines.py" --work "$work/machines" "$out"

    step "the .deb and the APT repository as apt and piuparts use them"
    local repository_key=()
    if makes_repository; then
        repository_key=(--key "$DELTATEMPO_GPG_KEY")
    fi
    python3 "$source/tests/release/apt_repository.py" --work "$work/apt" --previous "$previous" \
        "${repository_key[@]}" "$out"

    step "under Wine: the .msi upgraded in place$(makes_repository && echo ', the winget and Scoop manifests')"
    check_windows_channels

    step "the .rpms as rpm, dnf, zypper and rpmlint use them, and the README's commands"
    local signed_by=()
    if [ -n "${DELTATEMPO_GPG_KEY:-}" ]; then
        gpg --batch --armor --export "$DELTATEMPO_GPG_KEY" >"$work/release-key.asc"
        signed_by=(--signed-by "$work/release-key.asc")
    fi
    python3 "$source/tests/release/rpm_packages.py" "${signed_by[@]}" \
        ${DELTATEMPO_RELEASE_URL:+--url "$DELTATEMPO_RELEASE_URL"} --previous "$previous/deltatempo-$previous_version-1.x86_64.rpm" "$out"/*.rpm
}

list_release() {
    step "the release"
    (cd "$out" && find . -type f -printf '%P\t%s\n' | LC_ALL=C sort |
        awk -F'\t' '{ printf "%10d  %s\n", $2, $1 }')
}

main() {
    check_preconditions
    commit=$(git -C "$tree" rev-parse HEAD)
    epoch=$(commit_epoch "$tree" "$commit")
    version=$(project_version "$tree/CMakeLists.txt")
    name=deltatempo-$version
    previous_version=$(lower_version "$version")
    export SOURCE_DATE_EPOCH=$epoch
    work=$(mktemp -d "${TMPDIR:-/tmp}/deltatempo-release.XXXXXX")
    source=$work/$name
    previous=$work/previous
    trap 'rm -rf "$work"' EXIT
    empty_release_folder
    announce

    step "source tarball $name.tar.gz"
    source_tarball
    build_and_check_artifacts
    sign_artifacts
    previous_release
    collect
    write_buildinfo
    assemble
    check_release_files
    check_installing
    list_release
}

main
