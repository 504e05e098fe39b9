#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# The release's artifacts, as the presets' builds under BUILD leave them,
# one path a line: what the release collects and what a rebuild compares.
#   artifacts.sh BUILD VERSION
set -euo pipefail
build=$1 version=$2 name=deltatempo-$2
printf '%s\n' \
    "$build/package/deltatempo_${version}_amd64.deb" \
    "$build/package/deltatempo-dbgsym_${version}_amd64.ddeb" \
    "$build/package-arm64/deltatempo_${version}_arm64.deb" \
    "$build/package-arm64/deltatempo-dbgsym_${version}_arm64.ddeb" \
    "$build/default/$name-linux-x86_64.tar.gz" \
    "$build/arm64/$name-linux-aarch64.tar.gz" \
    "$build/windows/$name-win32.msi" \
    "$build/windows/$name-win32.zip" \
    "$build/web/$name-web.zip" \
    "$build/default/$name-1.x86_64.rpm" \
    "$build/arm64/$name-1.aarch64.rpm"
