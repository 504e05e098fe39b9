#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# Checks a downloaded release in DIR as anyone who has it can: SHA256SUMS
# and, given the publisher's key, its signature, the APT repository's and
# the .rpms'; the machine's Debian packages against the .buildinfo's; then
# every artifact built again from the source tarball, as the release builds
# it, and compared with the downloaded one, signatures set aside. Prints a
# table, a row a file of the release: reproduced, differs, or not rebuilt
# (the signatures, the key, the source itself and the .buildinfo), with
# diffoscope's summary of each file that differs. Exits 0 only if every
# file that it rebuilt is the same. Other files in DIR, such as the source
# tarball unpacked there, are not the release's: it counts them, no more.
#
#   packaging/verify.sh [--key KEY] [--clean-machine] [--work FOLDER] [--no-rebuild] DIR
#
#   --key KEY         the publisher's OpenPGP key (a file, armoured or not)
#   --clean-machine   build on a clean Debian machine that mmdebstrap makes
#                     with the .buildinfo's packages (root), not on this one
#   --work FOLDER     build in FOLDER and keep it; a later run on a release
#                     of the same source tarball builds nothing again
#   --no-rebuild      stop after the checksums, the signatures and the
#                     packages; exit 0 only if all of them agree
#
# Needs the rebuild group of packaging/debian_packages.txt (the README
# installs it), and mmdebstrap for --clean-machine.
set -euo pipefail
# The steps that print what they found run in $(...): they stop at a
# failure there as anywhere else.
shopt -s inherit_errexit

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=SCRIPTDIR/release_functions.sh
. "$here/release_functions.sh"
key="" clean_machine=false work="" rebuild=true
fail() {
    printf 'verify: %s\n' "$*" >&2
    exit 1
}
usage() {
    echo "usage: verify.sh [--key KEY] [--clean-machine] [--work FOLDER] [--no-rebuild] DIR" >&2
    exit 2
}

parse_options() {
    while (($# > 0)); do
        case $1 in
        --key) key=$(realpath "${2:?}") && shift ;;
        --clean-machine) clean_machine=true ;;
        --work) work=$(realpath -m "${2:?}") && shift ;;
        --no-rebuild) rebuild=false ;;
        -*) usage ;;
        *)
            [ -z "${download:-}" ] || usage
            download=$(realpath "$1")
            ;;
        esac
        shift
    done
    [ -n "${download:-}" ] || usage
    [ -f "$download/SHA256SUMS" ] || fail "$download holds no SHA256SUMS: name a release's folder"
}

# The release's one .buildinfo, which names its version.
release_buildinfo() {
    local buildinfos=("$download"/deltatempo-*.buildinfo)
    if [ ! -f "${buildinfos[0]}" ] || ((${#buildinfos[@]} != 1)); then
        fail "$download holds no .buildinfo, or more than one"
    fi
    echo "${buildinfos[0]}"
}

check_sums() {
    local output
    output=$(cd "$download" && sha256sum --strict -c SHA256SUMS 2>&1) ||
        fail "SHA256SUMS does not hold: the download is damaged or altered:
$(grep -v ': OK$' <<<"$output")"
    echo "checksums: every file that SHA256SUMS names has its SHA-256 ($(wc -l <"$download/SHA256SUMS") files)"
}

# gpgv, which trusts exactly the keys in the folder KEYS and nothing else,
# on SIGNATURE (of the files after it, if detached).
check_signature() {
    local keys=$1 signature=$2 output
    shift 2
    [ -f "$signature" ] || fail "${signature#"$download"/} is missing: the release is not signed"
    output=$(gpgv --homedir "$keys" --keyring "$keys/key.gpg" "$signature" "$@" 2>&1) ||
        fail "${signature#"$download"/} is not a good signature by the key in $key; do not trust this download:
$output"
    echo "signature: ${signature#"$download"/} $(grep -o 'Good signature from .*' <<<"$output" | head -1)"
}

check_signatures() {
    if [ -z "$key" ]; then
        echo "signatures: not checked (give the publisher's key with --key)"
        return
    fi
    local keys
    keys=$(mktemp -d "${TMPDIR:-/tmp}/deltatempo-verify-keys.XXXXXX")
    removed+=("$keys")
    gpg --homedir "$keys" --batch --quiet --import "$key" 2>/dev/null || fail "$key holds no OpenPGP key"
    gpg --homedir "$keys" --batch --export >"$keys/key.gpg"
    gpg --homedir "$keys" --batch --armor --export >"$keys/key.asc"
    check_signature "$keys" "$download/SHA256SUMS.asc" "$download/SHA256SUMS"
    if [ -d "$download/dists" ]; then
        check_signature "$keys" "$download/dists/stable/InRelease"
        check_signature "$keys" "$download/dists/stable/Release.gpg" "$download/dists/stable/Release"
    fi
    mkdir -p "$keys/rpm"
    rpmkeys --dbpath "$keys/rpm" --import "$keys/key.asc"
    local rpm checked
    for rpm in "$download"/*.rpm; do
        if ! checked=$(rpmkeys --dbpath "$keys/rpm" --checksig "$rpm" 2>&1) ||
            ! grep -q ': digests signatures OK$' <<<"$checked"; then
            fail "$(basename "$rpm") is not signed by the key in $key: $checked"
        fi
        echo "signature: $(basename "$rpm") is signed by it"
    done
    gpgconf --homedir "$keys" --kill all 2>/dev/null || true
}

# Whether this machine has the .buildinfo's packages at its versions; the
# ones that it has not, named.
check_packages() {
    local differing count
    count=$(python3 "$here/buildinfo.py" --depends "$buildinfo" | wc -l)
    if differing=$(python3 "$here/buildinfo.py" --compare "$buildinfo"); then
        echo "packages: all $count of the .buildinfo's are installed here at its versions"
        return 0
    fi
    echo "packages: $(wc -l <<<"$differing") of the .buildinfo's $count differ here; a build with them may differ:"
    printf '  %s\n' "${differing//$'\n'/$'\n'  }"
    return 1
}

# The build-changing variables of the release's build, as its .buildinfo
# records them: its time, its packages' maintainer and the .rpms' address.
release_environment() {
    local variable value
    for variable in SOURCE_DATE_EPOCH DEBFULLNAME DEBEMAIL EMAIL DELTATEMPO_RELEASE_URL; do
        value=$(sed -n "s/^ $variable=\"\\(.*\\)\"\$/\\1/p" "$buildinfo")
        if [ -n "$value" ]; then
            export "$variable=$value"
        else
            unset "$variable"
        fi
    done
}

unpack_and_build() {
    local stamp
    stamp=$(sha256sum <"$download/$name.tar.gz")
    if [ -f "$work/built" ] && [ "$(cat "$work/built")" = "$stamp" ]; then
        echo "rebuild: the builds of this source tarball in $work, from an earlier run"
        remake_windows "$work/unsigned/deltatempo.exe"
        return
    fi
    # Emptied, not removed: it may be a mount point.
    mkdir -p "$work" && find "$work" -mindepth 1 -maxdepth 1 -exec rm -rf {} +
    tar -xzf "$download/$name.tar.gz" -C "$work"
    echo "rebuild: $name.tar.gz in $work, with CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL"
    "$source/packaging/build_artifacts.sh" "$source" "$work" || fail "the rebuild failed"
    mkdir -p "$work/unsigned"
    cp "$source/build/windows/deltatempo.exe" "$work/unsigned/"
    echo "$stamp" >"$work/built"
}

# The downloaded .exe, from the .zip, if its signature is all that sets it
# apart from the rebuilt one: then the .msi and the .zip are made again
# around it, as the release makes them around its signed .exe. Prints the
# note of the .zip's row: what was set aside, or what differs.
windows_around_signed_exe() {
    local signed=$work/compare/download.exe
    exe_from_zip "$download/$name-win32.zip" "$signed"
    if same_signature_aside "$signed" "$work/unsigned/deltatempo.exe"; then
        remake_windows "$signed"
        echo "its .exe's signature set aside"
    elif ! cmp -s "$signed" "$work/compare/unsigned/download.exe"; then
        echo "its deltatempo.exe differs, signature set aside"
    fi
}

# The .msi and the .zip made again around the .exe EXE, as the release
# makes them around its signed one.
remake_windows() {
    cp "$1" "$source/build/windows/deltatempo.exe"
    windows_packages_again "$source" >"$work/windows-again.log" 2>&1 ||
        fail "making the .msi and the .zip around $1 failed"
}

# Whether the signed file DOWNLOADED is the unsigned REBUILT with a
# signature: without it, it is REBUILT; or, for Authenticode, whose
# signing may write the whole file again, its signature attached to
# REBUILT gives it, which holds only where the signed digest is REBUILT's.
same_signature_aside() {
    local downloaded=$1 rebuilt=$2 compare=$work/compare/unsigned/${1##*/}
    "$here/unsigned.sh" "$downloaded" "$compare"
    ! cmp -s "$downloaded" "$compare" || return 1 # not signed
    cmp -s "$compare" "$rebuilt" && return 0
    case $downloaded in
    *.exe | *.msi) authenticode_signature_signs "$downloaded" "$rebuilt" "$compare" ;;
    *) return 1 ;;
    esac
}

# The rebuilt release: the artifacts, where the download's signed ones are
# the rebuilt ones signatures set aside, the download's; then what the
# release makes of them, by its own assembly. The key, the source and the
# .buildinfo are the download's. Prints the files whose signatures were
# set aside, one a line.
rebuilt_release() {
    local rebuilt=$work/rebuilt file url=()
    while IFS= read -r file; do
        cp "$file" "$rebuilt/"
        file=$(basename "$file")
        case $file in
        *.rpm | *.msi)
            if same_signature_aside "$download/$file" "$rebuilt/$file"; then
                cp "$download/$file" "$rebuilt/$file"
                echo "$file"
            fi
            ;;
        esac
    done < <("$source/packaging/artifacts.sh" "$source/build" "$version")
    for file in "$name.tar.gz" "$name.buildinfo" deltatempo-archive-keyring.asc; do
        [ ! -f "$download/$file" ] || cp "$download/$file" "$rebuilt/"
    done
    if [ -f "$download/deltatempo.sources" ]; then
        url=(--url "$(sed -n 's/^URIs: //p' "$download/deltatempo.sources")")
    fi
    "$source/packaging/assemble.sh" "${url[@]}" "$rebuilt" "$source" >"$work/assemble.log" 2>&1 ||
        fail "the release's assembly of the rebuild failed:
$(cat "$work/assemble.log")"
}

# The text that InRelease signs, as gpg's cleartext form holds it.
signed_text() {
    sed -e '1,/^$/d' -e '/^-----BEGIN PGP SIGNATURE-----$/,$d' -e 's/^- //' "$1"
}

row() { printf '%-12s  %-52s  %s\n' "$1" "$2" "$3"; }

# The result of FILE of the download, and a note, tab-separated: with
# ZIP_NOTE on the .zip's and "signature set aside" on those of SET_ASIDE
# (one a line).
file_result() {
    local file=$1 zip_note=$2 set_aside=$3 rebuilt=$work/rebuilt
    case $file in
    SHA256SUMS.asc | dists/stable/Release.gpg) result "not rebuilt" "a signature${key:+, checked above}" ;;
    dists/stable/InRelease)
        if cmp -s <(signed_text "$download/$file") "$download/dists/stable/Release"; then
            result "not rebuilt" "a signature${key:+, checked above}"
        else
            result differs "it signs another text than Release"
        fi
        ;;
    deltatempo-archive-keyring.asc) result "not rebuilt" "the publisher's key" ;;
    "$name.tar.gz") result "not rebuilt" "the source, that the rest is built from" ;;
    "$name.buildinfo") result "not rebuilt" "the build's record, compared above" ;;
    "$name-win32.zip")
        if cmp -s "$download/$file" "$rebuilt/$file"; then
            result reproduced "$zip_note"
        else
            result differs "$zip_note"
        fi
        ;;
    *)
        if [ ! -f "$rebuilt/$file" ]; then
            result differs "the rebuild makes no such file"
        elif ! cmp -s "$download/$file" "$rebuilt/$file"; then
            result differs ""
        elif grep -qxF "$file" <<<"$set_aside"; then
            result reproduced "signature set aside"
        else
            result reproduced ""
        fi
        ;;
    esac
}
result() { printf '%s\t%s\n' "$1" "$2"; }

# diffoscope's summary of each of FILES that the rebuild made otherwise,
# against the download's, signatures set aside.
show_differences() {
    local file downloaded
    for file in "$@"; do
        [ -f "$work/rebuilt/$file" ] || continue
        downloaded=$download/$file
        [ ! -f "$work/compare/unsigned/$file" ] || downloaded=$work/compare/unsigned/$file
        printf '\n=== %s: diffoscope (the download, then the rebuild)\n' "$file"
        diffoscope --no-progress --text - "$downloaded" "$work/rebuilt/$file" 2>&1 | head -n 40 || true
    done
}

# The files of the release, sorted: those that SHA256SUMS names, it and its
# signature, and the APT repository's indexes, which it cannot name.
release_files() {
    local listed
    listed=$(sed -E 's/^[0-9a-f]{64} [ *]//' "$download/SHA256SUMS")
    {
        echo "$listed"
        echo SHA256SUMS
        [ ! -f "$download/SHA256SUMS.asc" ] || echo SHA256SUMS.asc
        [ ! -d "$download/dists" ] || (cd "$download" && find dists -type f)
    } | LC_ALL=C sort -u
}

# The table of every file of the release, a row a file (see file_result),
# diffoscope on each that differs, and the verdict. Returns 1 if any differs.
compare_all() {
    local zip_note=$1 set_aside=$2 file result differing=() files ignored noun=files
    files=$(release_files)
    ignored=$(LC_ALL=C comm -23 <(cd "$download" && find . -type f -printf '%P\n' | LC_ALL=C sort) \
        - <<<"$files" | wc -l)
    ((ignored != 1)) || noun="file"
    ((ignored == 0)) || echo "ignored: $ignored other $noun in $download, which SHA256SUMS does not name"
    echo
    row RESULT FILE NOTE
    while IFS= read -r file; do
        result=$(file_result "$file" "$zip_note" "$set_aside")
        row "${result%%$'\t'*}" "$file" "${result#*$'\t'}"
        [ "${result%%$'\t'*}" != differs ] || differing+=("$file")
    done <<<"$files"
    show_differences "${differing[@]}"
    echo
    if ((${#differing[@]} > 0)); then
        echo "verify: the rebuild differs from the download; see the rows above"
        return 1
    fi
    echo "verify: every file that was rebuilt is reproduced"
}

# The same check on a clean Debian machine: mmdebstrap makes one with the
# host's apt sources and the .buildinfo's packages at their versions, and
# this script runs in it on a copy of the download. The sources are the
# host's apt's, as for the release's clean machines.
on_clean_machine() {
    [ "$(id -u)" = 0 ] || fail "--clean-machine makes a chroot: run it as root"
    local packages root=$work/machine hooks=()
    packages=$(python3 "$here/buildinfo.py" --depends "$buildinfo" | paste -s -d,)
    rm -rf "$root" && mkdir -p "$work"
    hooks+=(--customize-hook="mkdir -p \"\$1/verify\" && cp -a '$here' \"\$1/verify/packaging\" && cp -a '$download' \"\$1/verify/download\"")
    if [ -n "$key" ]; then
        hooks+=(--customize-hook="cp '$key' \"\$1/verify/key\"")
    fi
    hooks+=(--customize-hook="chroot \"\$1\" env -i PATH=/usr/bin:/bin HOME=/root CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL /verify/packaging/verify.sh ${key:+--key /verify/key} --work /verify/work /verify/download")
    # The chroot's verify.sh prints the table; a difference fails its hook,
    # and so mmdebstrap.
    local sources=()
    mapfile -t sources < <(host_apt_sources)
    mmdebstrap --variant=apt --architectures=amd64,arm64 --hook-dir=/usr/share/mmdebstrap/hooks/merged-usr \
        --include="$packages,diffoscope-minimal,osslsigncode,gpg" "${hooks[@]}" bookworm "$root" "${sources[@]}" ||
        fail "no clean machine with the .buildinfo's packages, or the check on it failed (mmdebstrap's errors above); a version that the apt sources lack is on snapshot.debian.org"
}

main() {
    removed=()
    trap 'rm -rf "${removed[@]}"' EXIT
    parse_options "$@"
    export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
    buildinfo=$(release_buildinfo)
    version=$(sed -n 's/^Version: //p' "$buildinfo")
    name=deltatempo-$version
    [ -f "$download/$name.tar.gz" ] || fail "$download holds no source tarball $name.tar.gz"
    check_sums
    check_signatures
    if ! $rebuild; then
        check_packages
        exit 0
    fi
    # A rebuild with other packages is made all the same; it may differ.
    check_packages || true
    if [ -z "$work" ]; then
        work=$(mktemp -d "${TMPDIR:-/tmp}/deltatempo-verify.XXXXXX")
        removed+=("$work")
    fi
    if $clean_machine; then
        on_clean_machine
        return
    fi
    source=$work/$name
    release_environment
    unpack_and_build
    rm -rf "$work/rebuilt" "$work/compare" && mkdir -p "$work/rebuilt" "$work/compare/unsigned"
    local zip_note set_aside
    zip_note=$(windows_around_signed_exe)
    set_aside=$(rebuilt_release)
    compare_all "$zip_note" "$set_aside"
}

main "$@"
