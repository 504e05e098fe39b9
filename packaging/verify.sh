#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# Checks a downloaded release in DIR as anyone who has it can: SHA256SUMS
# and, given the publisher's key, its signature, the APT repository's and
# the .rpms'; the machine's Debian packages against the .buildinfo's; then
# every artifact built again from the source tarball, as the release builds
# it, and compared with the downloaded one, signatures set aside. Prints a
# table, a row a file: reproduced, differs, or not rebuilt (the signatures,
# the key, the source itself and the .buildinfo), with diffoscope's summary
# of each file that differs. Exits 0 only if every file that it rebuilt is
# the same.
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
# Needs what the release's presets need to build and the verify group of
# packaging/debian_packages.txt.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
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

# The release's version and name, from its one .buildinfo.
read_release() {
    local buildinfos=("$download"/deltatempo-*.buildinfo)
    if [ ! -f "${buildinfos[0]}" ] || ((${#buildinfos[@]} != 1)); then
        fail "$download holds no .buildinfo, or more than one"
    fi
    buildinfo=${buildinfos[0]}
    version=$(sed -n 's/^Version: //p' "$buildinfo")
    name=deltatempo-$version
    [ -f "$download/$name.tar.gz" ] || fail "$download holds no source tarball $name.tar.gz"
}

check_sums() {
    local output
    output=$(cd "$download" && sha256sum --strict -c SHA256SUMS 2>&1) ||
        fail "SHA256SUMS does not hold: the download is damaged or altered:
$(grep -v ': OK$' <<<"$output")"
    echo "checksums: every file that SHA256SUMS names has its SHA-256 ($(wc -l <"$download/SHA256SUMS") files)"
}

# gpgv, which trusts exactly the keys that it is given and nothing else.
check_signature() {
    local signature=$1 output
    shift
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
    keys=$(mktemp -d "${TMPDIR:-/tmp}/deltatempo-verify-keys.XXXXXX")
    removed+=("$keys")
    gpg --homedir "$keys" --batch --quiet --import "$key" 2>/dev/null || fail "$key holds no OpenPGP key"
    gpg --homedir "$keys" --batch --export >"$keys/key.gpg"
    gpg --homedir "$keys" --batch --armor --export >"$keys/key.asc"
    check_signature "$download/SHA256SUMS.asc" "$download/SHA256SUMS"
    if [ -d "$download/dists" ]; then
        check_signature "$download/dists/stable/InRelease"
        check_signature "$download/dists/stable/Release.gpg" "$download/dists/stable/Release"
    fi
    mkdir -p "$keys/rpm"
    rpmkeys --dbpath "$keys/rpm" --import "$keys/key.asc"
    local rpm
    for rpm in "$download"/*.rpm; do
        rpmkeys --dbpath "$keys/rpm" --checksig "$rpm" | grep -q ': digests signatures OK$' ||
            fail "$(basename "$rpm") is not signed by the key in $key: $(rpmkeys --dbpath "$keys/rpm" --checksig "$rpm" 2>&1)"
        echo "signature: $(basename "$rpm") is signed by it"
    done
    gpgconf --homedir "$keys" --kill all 2>/dev/null || true
}

check_packages() {
    local differing count
    count=$(sed -n '/^Installed-Build-Depends:/,/^[^ ]/p' "$buildinfo" | grep -c '^ ')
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
    source=$work/$name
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
# around it, as the release makes them around its signed .exe.
windows_around_signed_exe() {
    local signed=$work/compare/download.exe
    python3 -c 'import sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
name = next(n for n in archive.namelist() if n.endswith("/deltatempo.exe"))
sys.stdout.buffer.write(archive.read(name))' "$download/$name-win32.zip" >"$signed"
    if same_signature_aside "$signed" "$work/unsigned/deltatempo.exe"; then
        remake_windows "$signed"
        exe_note="its .exe's signature set aside"
    elif ! cmp -s "$signed" "$work/compare/unsigned/download.exe"; then
        exe_note="its deltatempo.exe differs, signature set aside"
    fi
}

# The .msi and the .zip made again around the .exe EXE, as the release
# makes them around its signed one.
remake_windows() {
    cp "$1" "$source/build/windows/deltatempo.exe"
    (cd "$source" && cmake --build --preset windows --target msi && cpack --preset windows) \
        >"$work/windows-again.log" 2>&1 || fail "making the .msi and the .zip around $1 failed"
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
    *.exe | *.msi)
        # attach-signature fails its own check of the chain, without the
        # publisher's certificate; the bytes that it writes are what counts.
        osslsigncode extract-signature -in "$downloaded" -out "$compare.signature" >/dev/null
        osslsigncode attach-signature -sigin "$compare.signature" -in "$rebuilt" \
            -out "$compare.attached" >/dev/null 2>&1 || true
        cmp -s "$compare.attached" "$downloaded"
        ;;
    *) return 1 ;;
    esac
}

# The rebuilt release: the artifacts, where the download's signed ones are
# the rebuilt ones signatures set aside, the download's; then what the
# release makes of them: the APT repository's indexes, the manifests, the
# bill of materials and SHA256SUMS. The key, the source and the .buildinfo
# are the download's.
assemble() {
    local rebuilt=$work/rebuilt file files url description
    rm -rf "$rebuilt" "$work/compare" && mkdir -p "$rebuilt" "$work/compare/unsigned"
    exe_note=""
    windows_around_signed_exe
    while IFS= read -r file; do
        cp "$file" "$rebuilt/"
        file=$(basename "$file")
        case $file in
        *.rpm | *.msi)
            if same_signature_aside "$download/$file" "$rebuilt/$file"; then
                cp "$download/$file" "$rebuilt/$file"
                signatures_aside+=("$file")
            fi
            ;;
        esac
    done < <("$source/packaging/artifacts.sh" "$source/build" "$version")
    for file in "$name.tar.gz" "$name.buildinfo" deltatempo-archive-keyring.asc; do
        [ ! -f "$download/$file" ] || cp "$download/$file" "$rebuilt/"
    done
    if [ -f "$download/deltatempo.sources" ]; then
        url=$(sed -n 's/^URIs: //p' "$download/deltatempo.sources")
        "$source/packaging/apt_repository.sh" "$rebuilt" "" "$url" >"$work/apt.log" 2>&1 ||
            fail "the APT repository's indexes: $(cat "$work/apt.log")"
        description=$(sed -n 's/^project(deltatempo VERSION [^ ]* DESCRIPTION "\([^"]*\)".*/\1/p' \
            "$source/CMakeLists.txt")
        python3 "$source/packaging/windows/manifests.py" --url "$url" --msi "$rebuilt/$name-win32.msi" \
            --zip "$rebuilt/$name-win32.zip" --description-en "$description" --out "$rebuilt" >/dev/null
    fi
    python3 "$source/packaging/sbom.py" --builds "$source/build" --version "$version" \
        --commit "$(sed -n 's/^commit=//p' "$source/SOURCE_COMMIT")" --epoch "$SOURCE_DATE_EPOCH" "$rebuilt"
    files=$(cd "$rebuilt" && find . -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort)
    (cd "$rebuilt" && xargs sha256sum <<<"$files" >SHA256SUMS)
}

# The text that InRelease signs, as gpg's cleartext form holds it.
signed_text() {
    sed -e '1,/^$/d' -e '/^-----BEGIN PGP SIGNATURE-----$/,$d' -e 's/^- //' "$1"
}

row() { printf '%-12s  %-52s  %s\n' "$1" "$2" "$3"; }

compare_all() {
    local file status note downloaded rebuilt=$work/rebuilt differing=()
    echo
    row RESULT FILE NOTE
    while IFS= read -r file; do
        note=""
        case $file in
        SHA256SUMS.asc | dists/stable/Release.gpg)
            status="not rebuilt" note="a signature${key:+, checked above}" ;;
        dists/stable/InRelease)
            status="not rebuilt" note="a signature${key:+, checked above}"
            if ! cmp -s <(signed_text "$download/$file") "$download/dists/stable/Release"; then
                status=differs note="it signs another text than Release"
            fi
            ;;
        deltatempo-archive-keyring.asc) status="not rebuilt" note="the publisher's key" ;;
        "$name.tar.gz") status="not rebuilt" note="the source, that the rest is built from" ;;
        "$name.buildinfo") status="not rebuilt" note="the build's record, compared above" ;;
        *)
            if [ ! -f "$rebuilt/$file" ]; then
                status=differs note="the rebuild makes no such file"
            elif cmp -s "$download/$file" "$rebuilt/$file"; then
                status=reproduced
                if printf '%s\n' "${signatures_aside[@]}" | grep -qxF "$file"; then
                    note="signature set aside"
                fi
            else
                status=differs
                differing+=("$file")
            fi
            [ "$file" != "$name-win32.zip" ] || note=$exe_note
            ;;
        esac
        row "$status" "$file" "$note"
        [ "$status" != differs ] || failed=1
    done < <(cd "$download" && find . -type f -printf '%P\n' | LC_ALL=C sort)
    for file in "${differing[@]}"; do
        downloaded=$download/$file
        [ ! -f "$work/compare/unsigned/$file" ] || downloaded=$work/compare/unsigned/$file
        printf '\n=== %s: diffoscope (the download, then the rebuild)\n' "$file"
        diffoscope --no-progress --text - "$downloaded" "$rebuilt/$file" 2>&1 | head -n 40 || true
    done
}

# The same check on a clean Debian machine: mmdebstrap makes one with the
# host's apt sources and the .buildinfo's packages at their versions, and
# this script runs in it on a copy of the download. The sources are the
# host's apt's, as for the release's clean machines.
on_clean_machine() {
    [ "$(id -u)" = 0 ] || fail "--clean-machine makes a chroot: run it as root"
    local packages root=$work/machine hooks=()
    packages=$(sed -n '/^Installed-Build-Depends:/,/^[^ ]/p' "$buildinfo" |
        sed -n 's/^ \(\S*\) (= \(.*\)),\?$/\1=\2/p' | paste -s -d,)
    rm -rf "$root" && mkdir -p "$work"
    hooks+=(--customize-hook="mkdir -p \"\$1/verify\" && cp -a '$here' \"\$1/verify/packaging\" && cp -a '$download' \"\$1/verify/download\"")
    if [ -n "$key" ]; then
        hooks+=(--customize-hook="cp '$key' \"\$1/verify/key\"")
    fi
    hooks+=(--customize-hook="chroot \"\$1\" env -i PATH=/usr/bin:/bin HOME=/root CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL /verify/packaging/verify.sh ${key:+--key /verify/key} --work /verify/work /verify/download")
    # The chroot's verify.sh prints the table; a difference fails its hook,
    # and so mmdebstrap.
    local sources=() etc file
    etc=$(apt-config shell etc Dir::Etc/d | sed "s/^etc='\(.*\)'$/\1/")
    for file in "$etc/sources.list" "$etc"/sources.list.d/*.list "$etc"/sources.list.d/*.sources; do
        [ ! -s "$file" ] || sources+=("$file")
    done
    mmdebstrap --variant=apt --architectures=amd64,arm64 --hook-dir=/usr/share/mmdebstrap/hooks/merged-usr \
        --include="$packages,diffoscope-minimal,osslsigncode,gpg" "${hooks[@]}" bookworm "$root" "${sources[@]}" ||
        fail "no clean machine with the .buildinfo's packages, or the check on it failed (mmdebstrap's errors above); a version that the apt sources lack is on snapshot.debian.org"
}

main() {
    removed=()
    trap 'rm -rf "${removed[@]}"' EXIT
    parse_options "$@"
    export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
    read_release
    check_sums
    check_signatures
    local packages_agree=0
    check_packages || packages_agree=1
    if ! $rebuild; then
        exit "$packages_agree"
    fi
    if [ -z "$work" ]; then
        work=$(mktemp -d "${TMPDIR:-/tmp}/deltatempo-verify.XXXXXX")
        removed+=("$work")
    fi
    if $clean_machine; then
        on_clean_machine
        return
    fi
    release_environment
    unpack_and_build
    signatures_aside=()
    assemble
    failed=0
    compare_all
    echo
    if ((failed)); then
        echo "verify: the rebuild differs from the download; see the rows above"
        exit 1
    fi
    echo "verify: every file that was rebuilt is reproduced"
}

main "$@"
