# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""The page's own texts and lists, as its sources in web/ write them, for
the tests that check them: the notices of a new version, from
updates.js.in; the service worker's name, and the files that it leaves
out of its list of the site's, from service_worker.cmake."""

import re
from pathlib import Path

WEB = Path(__file__).resolve().parent.parent.parent / "web"


def found(pattern, source):
    """The groups of `pattern`'s one match in the file `source` of web/."""
    text = (WEB / source).read_text(encoding="utf-8")
    matches = re.findall(pattern, text, re.MULTILINE)
    if len(matches) != 1:
        raise AssertionError(f"web/{source}: {len(matches)} matches of {pattern!r}, not one")
    return matches[0]


_READY = found(r"tell\(`([^`]*\$\{which\}[^`]*)`\);", "updates.js.in")
_UNKNOWN, _NAMED = found(r"const which = [^?]*\? '([^']*)' : `([^`]*\$\{version\}[^`]*)`;",
                         "updates.js.in")
# What the notice says once Aggiorna waits for the run's end.
WILL_SWITCH = found(r"tell\('([^']*)'\);", "updates.js.in")


def update_notice(version=None):
    """The notice of the new release `version`; with None, of a new build
    of the same release, or of a release that the page could not learn."""
    which = _UNKNOWN if version is None else _NAMED.replace("${version}", version)
    return _READY.replace("${which}", which)


_WORKER_NAME = found(r"^set\(worker (\S+)\)$", "build_tools/service_worker.cmake")
# The worker's own path on the site.
WORKER = "/" + _WORKER_NAME
# What the worker keeps no copy of: itself, and what a host reads.
NOT_CACHED = frozenset(_WORKER_NAME if name == "${worker}" else name for name in found(
    r"^list\(REMOVE_ITEM site_files (.+)\)$", "build_tools/service_worker.cmake").split())
