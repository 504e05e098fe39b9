#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# What the release makes of its artifacts once they are collected in
# RELEASE, beside the source tarball and the .buildinfo: with a URL, the
# APT repository's indexes (apt_repository.sh) and the winget and Scoop
# manifests of the .msi and the .zip; then the bill of materials and
# SHA256SUMS. SOURCE is the unpacked source tarball whose builds made the
# artifacts. The release and verify.sh's rebuild both run this one, so
# that the rebuild makes every file that the release does.
#
#   assemble.sh [--url URL] [--key KEY] RELEASE SOURCE
#
#   --url URL   where RELEASE is published: the repository and the
#               manifests are made for it, and only with it
#   --key KEY   a key in the caller's keyring (GNUPGHOME) that signs the
#               repository, beside which goes its keyring, and SHA256SUMS;
#               without it, as in a rebuild, nothing is signed
#
# SOURCE_DATE_EPOCH must be set: the Release file's and the bill of
# materials' date.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=SCRIPTDIR/release_functions.sh
. "$here/release_functions.sh"

fail() {
    printf 'assemble.sh: %s\n' "$*" >&2
    exit 1
}
usage() {
    echo "usage: assemble.sh [--url URL] [--key KEY] RELEASE SOURCE" >&2
    exit 2
}

apt_repository() {
    local output
    output=$("$source/packaging/apt_repository.sh" "$release" "$key" "$url" 2>&1) ||
        fail "making the APT repository failed:
$output"
    (cd "$release" && find dists -type f | LC_ALL=C sort)
}

windows_manifests() {
    local description
    description=$(sed -n 's/^project(deltatempo VERSION [^ ]* DESCRIPTION "\([^"]*\)".*/\1/p' \
        "$source/CMakeLists.txt")
    python3 "$source/packaging/windows/manifests.py" --url "$url" \
        --msi "$release/$name-win32.msi" --zip "$release/$name-win32.zip" \
        --description-en "$description" --out "$release" ||
        fail "writing the winget and Scoop manifests failed"
    (cd "$release" && ls -- *.yaml deltatempo.json)
}

bill_of_materials() {
    python3 "$source/packaging/sbom.py" --builds "$source/build" --version "$version" \
        --commit "$(sed -n 's/^commit=//p' "$source/SOURCE_COMMIT")" --epoch "$SOURCE_DATE_EPOCH" \
        "$release" || fail "writing the bill of materials failed"
    echo "$name.spdx.json"
}

checksums() {
    local files
    files=$(cd "$release" && find . -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort)
    (cd "$release" && xargs sha256sum <<<"$files" >SHA256SUMS)
    echo SHA256SUMS
}

sign_checksums() {
    gpg --batch --yes --local-user "$key" --armor --detach-sign \
        --output "$release/SHA256SUMS.asc" "$release/SHA256SUMS"
    echo SHA256SUMS.asc
}

main() {
    url="" key=""
    while (($# > 0)); do
        case $1 in
        --url) url=${2:?} && shift ;;
        --key) key=${2:?} && shift ;;
        -*) usage ;;
        *) break ;;
        esac
        shift
    done
    (($# == 2)) || usage
    release=$(realpath "$1") source=$(realpath "$2")
    [ -n "${SOURCE_DATE_EPOCH:-}" ] || fail "SOURCE_DATE_EPOCH must be set"
    version=$(project_version "$source/CMakeLists.txt")
    name=deltatempo-$version
    if [ -n "$url" ]; then
        echo "--- the APT repository${key:+, signed}"
        apt_repository
        echo "--- the winget and Scoop manifests"
        windows_manifests
    fi
    echo "--- the bill of materials"
    bill_of_materials
    echo "--- the checksums${key:+ and their signature}"
    checksums
    [ -z "$key" ] || sign_checksums
}

main "$@"
