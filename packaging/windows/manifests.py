# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""Writes the winget manifests of the .msi and the Scoop manifest of the
.zip, for the folder where the release is published.

    manifests.py --url URL --msi PACKAGE.msi --zip PROGRAM.zip
                 --description-en TEXT --out DIR

Whatever the files can tell, they tell: the version, the ProductCode, the
UpgradeCode, the publisher, the name and the Italian description come from
the .msi's Property table (through msiinfo), the hashes from the files'
bytes, the app's folder and the oldest Windows from the .zip. Into DIR go
deltatempo.deltatempo.yaml, .installer.yaml, .locale.it-IT.yaml,
.locale.en-US.yaml (winget's multi-file layout, as winget-pkgs takes it)
and deltatempo.json (a Scoop bucket's manifest).
"""

import argparse
import hashlib
import json
import re
import struct
import subprocess
import sys
import urllib.parse
import zipfile
from pathlib import Path

PACKAGE_IDENTIFIER = "deltatempo.deltatempo"
# The newest version that winget-pkgs' validation takes.
MANIFEST_VERSION = "1.12.0"
SCHEMA_LINE = "# yaml-language-server: $schema=https://aka.ms/winget-manifest.{}.{}.schema.json"
# The program speaks Italian, so its default locale is Italian.
DEFAULT_LOCALE = "it-IT"
OTHER_LOCALE = "en-US"
LICENSE = "MIT"
MONIKER = "deltatempo"
TAGS = {"it-IT": ["tempo", "orario", "secondi", "console"],
        "en-US": ["time", "clock", "seconds", "console"]}
PROGRAM = "deltatempo.exe"
CHECKSUMS = "SHA256SUMS"
MSI_PROPERTIES = ("ProductVersion", "ProductCode", "UpgradeCode", "Manufacturer",
                  "ProductName", "ARPCOMMENTS")
# What RFC 3986 allows in a URI: anything else (spaces, quotes, controls,
# non-ASCII) would be read differently by one package manager or another.
URI_CHARACTERS = re.compile(r"[A-Za-z0-9\-._~:/?#\[\]@!$&'()*+,;=%]+")
# Characters that YAML will not take unescaped inside a double-quoted
# string, though JSON leaves them as they are.
YAML_UNPRINTABLE = re.compile("[\u007f-\u0084\u0086-\u009f\ud800-\udfff\ufeff\ufffe\uffff]")
REGEX_SPECIAL = re.compile(r"([\\.^$*+?()\[\]{}|])")


class ManifestError(Exception):
    pass


def http_url_parts(url):
    """The parts of an http(s) URL that names a host, or None."""
    try:
        parts = urllib.parse.urlsplit(url)
        port_ok = parts.port is None or parts.port > 0
    except ValueError:
        return None
    if parts.scheme in ("http", "https") and parts.hostname and port_ok:
        return parts
    return None


def folder_url(url):
    """The release folder's URL, ending in a slash, once it is known to be
    one plain http(s) address."""
    if not URI_CHARACTERS.fullmatch(url):
        raise ManifestError(f"--url {url!r} has a character that a URL cannot hold")
    parts = http_url_parts(url)
    if not parts:
        raise ManifestError(f"--url {url!r} is not an http:// or https:// address")
    if "?" in url or "#" in url or "@" in parts.netloc:
        raise ManifestError(f"--url {url!r} must be a folder's address alone, "
                            "with no query, fragment or user")
    return url if url.endswith("/") else url + "/"


def msi_properties(msi):
    """The .msi's Property table, from msiinfo's tab-separated export."""
    exported = subprocess.run(["msiinfo", "export", str(msi), "Property"],
                              capture_output=True, check=True).stdout.decode("utf-8")
    # Three heading lines: the column names, their types, the table's key.
    rows = (line.split("\t", 1) for line in exported.splitlines()[3:])
    properties = dict(row for row in rows if len(row) == 2)
    missing = [name for name in MSI_PROPERTIES if not properties.get(name)]
    if missing:
        raise ManifestError(f"{msi.name} has no {', '.join(missing)} in its Property table")
    return properties


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 16), b""):
            digest.update(block)
    return digest.hexdigest()


def zip_top_folder(archive):
    """The one folder that holds everything in the .zip, which Scoop takes
    as the app's folder."""
    with zipfile.ZipFile(archive) as zip_file:
        tops = {name.split("/", 1)[0] for name in zip_file.namelist()}
        if len(tops) != 1 or any("/" not in name for name in zip_file.namelist()):
            raise ManifestError(f"{archive.name} has not one top folder: {sorted(tops)}")
        (top,) = tops
        if f"{top}/{PROGRAM}" not in zip_file.namelist():
            raise ManifestError(f"{archive.name} has no {top}/{PROGRAM}")
        return top


def minimum_windows(archive, top):
    """The oldest Windows that the program runs on: the subsystem version in
    its PE header, as major.minor.build.revision."""
    with zipfile.ZipFile(archive) as zip_file:
        program = zip_file.read(f"{top}/{PROGRAM}")
    (pe_header,) = struct.unpack_from("<I", program, 0x3C)
    if program[pe_header:pe_header + 4] != b"PE\0\0":
        raise ManifestError(f"{top}/{PROGRAM} in {archive.name} is not a PE file")
    # The optional header follows the signature and the 20-byte file
    # header; the subsystem version is 48 bytes into it, in PE32 and PE32+.
    major, minor = struct.unpack_from("<HH", program, pe_header + 4 + 20 + 48)
    return f"{major}.{minor}.0.0"


def split_at_version(name, version):
    """`name` before and after its version, which it must name once."""
    parts = name.split(version)
    if len(parts) != 2:
        raise ManifestError(f"{name} does not name version {version} once")
    return parts


def version_template(name, version):
    """`name` with its version as Scoop's $version, which autoupdate fills
    in with each new release's."""
    return "$version".join(split_at_version(name, version))


def version_regex(name, version):
    """A regular expression that finds `name`, whatever its version, and
    captures the version."""
    before, after = (REGEX_SPECIAL.sub(r"\\\1", part)
                     for part in split_at_version(name, version))
    return before + r"([\d.]+)" + after


def yaml_string(text):
    # A JSON string is a YAML double-quoted scalar, once the few characters
    # that YAML must see escaped are.
    quoted = json.dumps(text, ensure_ascii=False)
    return YAML_UNPRINTABLE.sub(lambda match: f"\\u{ord(match.group()):04x}", quoted)


def yaml_lines(mapping):
    """A mapping of strings, lists and mappings, in YAML's block style, keys
    in the order given, lists at their key's indentation as winget-pkgs
    has them."""
    for key, value in mapping.items():
        if isinstance(value, str):
            yield f"{key}: {yaml_string(value)}"
        elif isinstance(value, dict):
            yield f"{key}:"
            yield from ("  " + line for line in yaml_lines(value))
        else:
            yield f"{key}:"
            for item in value:
                if isinstance(item, dict):
                    first, *rest = yaml_lines(item)
                    yield "- " + first
                    yield from ("  " + line for line in rest)
                else:
                    yield "- " + yaml_string(item)


def winget_manifest(manifest_type, fields):
    """A winget manifest's text; no YAML library writes it, since none comes
    with Python's standard library and no tool in Debian writes these."""
    mapping = {"PackageIdentifier": PACKAGE_IDENTIFIER, **fields,
               "ManifestType": manifest_type, "ManifestVersion": MANIFEST_VERSION}
    lines = [SCHEMA_LINE.format(manifest_type, MANIFEST_VERSION), "", *yaml_lines(mapping)]
    return "\n".join(lines) + "\n"


def winget_manifests(release):
    msi = release["properties"]
    version = msi["ProductVersion"]
    installer = {
        "Architecture": "x86",
        "InstallerType": "wix",
        "Scope": "machine",
        "InstallerUrl": release["url"] + release["msi"].name,
        "InstallerSha256": sha256(release["msi"]).upper(),
        "InstallerLocale": DEFAULT_LOCALE,
        "MinimumOSVersion": release["minimum_windows"],
        "UpgradeBehavior": "install",
        "ProductCode": msi["ProductCode"],
        # The UpgradeCode names every version: with it winget knows an
        # installed one, whatever its ProductCode.
        "AppsAndFeaturesEntries": [{"UpgradeCode": msi["UpgradeCode"]}],
    }

    def locale(locale, description):
        return {"PackageVersion": version, "PackageLocale": locale,
                "Publisher": msi["Manufacturer"], "PackageName": msi["ProductName"],
                "PackageUrl": release["url"], "License": LICENSE,
                "ShortDescription": description}

    return {
        f"{PACKAGE_IDENTIFIER}.yaml": winget_manifest("version", {
            "PackageVersion": version, "DefaultLocale": DEFAULT_LOCALE}),
        f"{PACKAGE_IDENTIFIER}.installer.yaml": winget_manifest("installer", {
            "PackageVersion": version, "Installers": [installer]}),
        # Only the default locale may name the moniker.
        f"{PACKAGE_IDENTIFIER}.locale.{DEFAULT_LOCALE}.yaml": winget_manifest("defaultLocale", {
            **locale(DEFAULT_LOCALE, msi["ARPCOMMENTS"]), "Moniker": MONIKER,
            "Tags": TAGS[DEFAULT_LOCALE]}),
        f"{PACKAGE_IDENTIFIER}.locale.{OTHER_LOCALE}.yaml": winget_manifest("locale", {
            **locale(OTHER_LOCALE, release["description_en"]), "Tags": TAGS[OTHER_LOCALE]}),
    }


def scoop_manifest(release):
    """Scoop's manifest, its keys in the order of Scoop's own buckets. No
    architecture: the 32-bit program runs on every Windows that Scoop does."""
    version = release["properties"]["ProductVersion"]
    archive, top, url = release["zip"], release["top"], release["url"]
    manifest = {
        "version": version,
        "description": release["description_en"],
        "homepage": url,
        "license": LICENSE,
        "url": url + archive.name,
        "hash": sha256(archive),
        "extract_dir": top,
        "bin": PROGRAM,
        # The folder's SHA256SUMS lists the newest release's files alone.
        "checkver": {"url": url + CHECKSUMS, "regex": version_regex(archive.name, version)},
        "autoupdate": {
            "url": url + version_template(archive.name, version),
            "extract_dir": version_template(top, version),
            "hash": {"url": "$baseurl/" + CHECKSUMS},
        },
    }
    return json.dumps(manifest, indent=4, ensure_ascii=False) + "\n"


def read_release(arguments):
    msi, archive = Path(arguments.msi), Path(arguments.zip)
    top = zip_top_folder(archive)
    return {"url": folder_url(arguments.url), "msi": msi, "zip": archive, "top": top,
            "properties": msi_properties(msi), "minimum_windows": minimum_windows(archive, top),
            "description_en": arguments.description_en}


def write(out, name, text):
    # Bytes as given, LF line ends whatever the platform.
    (out / name).write_bytes(text.encode("utf-8"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--url", required=True, help="the release folder's address")
    parser.add_argument("--msi", required=True)
    parser.add_argument("--zip", required=True)
    parser.add_argument("--description-en", required=True)
    parser.add_argument("--out", required=True)
    arguments = parser.parse_args()
    try:
        release = read_release(arguments)
        texts = {**winget_manifests(release), "deltatempo.json": scoop_manifest(release)}
        for name, text in texts.items():
            write(Path(arguments.out), name, text)
    except (ManifestError, zipfile.BadZipFile, subprocess.CalledProcessError, OSError) as error:
        sys.exit(f"manifests.py: {error}")


if __name__ == "__main__":
    main()
