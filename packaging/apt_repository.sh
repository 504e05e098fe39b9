#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# Makes FOLDER, which holds the .debs and .ddebs, a signed APT repository:
# apt-ftparchive indexes them in dists/stable/main, where the Release file
# is dated SOURCE_DATE_EPOCH, and KEY signs it (InRelease, Release.gpg)
# at the time of signing. With KEY empty, as a rebuild has no key, only the
# indexes and the Release file are written.
# The packages stay where they are, so that the release's folder is the
# repository and no package lies in it twice. Beside them go KEY as an
# armoured keyring file, which apt's Signed-By and rpm --import both read,
# and a deb822 .sources file whose URIs is URL and whose Signed-By names
# where a user puts that keyring.
#
#   apt_repository.sh FOLDER KEY URL
#
# KEY is a key in the caller's keyring (GNUPGHOME), or ""; SOURCE_DATE_EPOCH
# must be set.
set -euo pipefail

suite=stable
component=main
keyring=deltatempo-archive-keyring.asc
installed_keyring=/etc/apt/keyrings/$keyring

fail() {
    printf 'apt_repository.sh: %s\n' "$*" >&2
    exit 1
}

# The URL ends up in a file that apt parses field by field: one line, with
# nothing that could start a field or an option of its own.
check_url() {
    [[ $1 =~ ^https?://[^[:space:][:cntrl:]]+$ ]] ||
        fail "the release's URL must be one http:// or https:// address without blanks, not \"$1\""
}

# The folder's packages, in the order of their names, whatever order the
# file system lists them in; none, where it holds none of a kind.
packages() {
    local files
    shopt -s nullglob
    files=(*.deb *.ddeb)
    shopt -u nullglob
    if ((${#files[@]} > 0)); then
        printf '%s\n' "${files[@]}" | LC_ALL=C sort
    fi
}

# The architectures of the folder's packages, each once, sorted.
architectures() {
    local package
    packages | while IFS= read -r package; do
        dpkg-deb --field "$package" Architecture
    done | LC_ALL=C sort -u
}

# One stanza a package of the architecture, in the order of their names.
packages_index() {
    local architecture=$1 package
    while IFS= read -r package; do
        [ "$(dpkg-deb --field "$package" Architecture)" = "$architecture" ] || continue
        apt-ftparchive packages "$package"
    done < <(packages)
}

write_index() {
    local architecture=$1 index=dists/$suite/$component/binary-$1
    mkdir -p "$index"
    packages_index "$architecture" >"$index/Packages"
    gzip -9 -n -k "$index/Packages"
    xz -9 -k "$index/Packages"
}

write_release() {
    local list=$1 date
    date=$(LC_ALL=C date -u -d "@$SOURCE_DATE_EPOCH" '+%a, %d %b %Y %H:%M:%S UTC')
    apt-ftparchive \
        -o APT::FTPArchive::Release::Origin=deltatempo \
        -o APT::FTPArchive::Release::Label=deltatempo \
        -o APT::FTPArchive::Release::Suite=$suite \
        -o APT::FTPArchive::Release::Codename=$suite \
        -o APT::FTPArchive::Release::Architectures="$list" \
        -o APT::FTPArchive::Release::Components=$component \
        -o APT::FTPArchive::Release::Description="deltatempo's own packages" \
        -o APT::FTPArchive::Release::Date="$date" \
        release "dists/$suite" >"dists/$suite/Release.new"
    mv "dists/$suite/Release.new" "dists/$suite/Release"
}

# Signed at the time of signing; the Release file that it signs carries the
# source date, and is the same bytes each time the release is made.
sign_release() {
    local key=$1 release=dists/$suite
    local gpg=(gpg --batch --yes --quiet --local-user "$key")
    "${gpg[@]}" --clearsign --output "$release/InRelease" "$release/Release"
    "${gpg[@]}" --armor --detach-sign --output "$release/Release.gpg" "$release/Release"
}

write_sources() {
    cat >deltatempo.sources <<EOF
Types: deb
URIs: $1
Suites: $suite
Components: $component
Signed-By: $installed_keyring
EOF
}

main() {
    (($# == 3)) || fail "usage: apt_repository.sh FOLDER KEY URL"
    local folder=$1 key=$2 url=$3 architecture list
    check_url "$url"
    [ -n "${SOURCE_DATE_EPOCH:-}" ] || fail "SOURCE_DATE_EPOCH must be set: the Release file's date"
    cd "$folder"
    list=$(architectures | paste -s -d ' ')
    [ -n "$list" ] || fail "$folder holds no .deb"
    rm -rf dists
    for architecture in $list; do
        write_index "$architecture"
    done
    write_release "$list"
    write_sources "$url"
    [ -n "$key" ] || return 0
    sign_release "$key"
    gpg --batch --yes --armor --export-options export-minimal --output "$keyring" --export "$key"
    [ -s "$keyring" ] || fail "gpg exported no public key for $key"
}

main "$@"
