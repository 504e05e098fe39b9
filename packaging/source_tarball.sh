#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# The release's source tarball of a commit of the checkout that holds this
# script: git archive's files under NAME/ and SOURCE_COMMIT, which tells a
# build without git the commit and its time; sorted members, the commit's
# time, owner 0 and fixed modes, gzip without a name or a time, so that
# the same commit always gives the same bytes.
#
#   packaging/source_tarball.sh COMMIT NAME FILE
#
# For example: packaging/source_tarball.sh HEAD deltatempo-1.0.0 dist/deltatempo-1.0.0.tar.gz
set -euo pipefail

if (($# != 3)); then
    echo "usage: $0 COMMIT NAME FILE" >&2
    exit 2
fi
tree=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=SCRIPTDIR/release_functions.sh
. "$tree/packaging/release_functions.sh"
commit=$(git -C "$tree" rev-parse --verify "$1^{commit}")
name=$2
file=$3
epoch=$(commit_epoch "$tree" "$commit")

unpacked=$(mktemp -d "${TMPDIR:-/tmp}/deltatempo-tarball.XXXXXX")
trap 'rm -rf "$unpacked"' EXIT
git -C "$tree" archive --format=tar --prefix="$name/" "$commit" | tar -x -C "$unpacked"
cat >"$unpacked/$name/SOURCE_COMMIT" <<END
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# The commit that this source tarball was made from, and its time, for a
# build without git.
commit=$commit
date=$epoch
END
tar -C "$unpacked" --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner \
    --mode='a+rX,u+w,go-w' --format=gnu -cf - "$name" | gzip -9n >"$file"
