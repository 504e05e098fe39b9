# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""The web page under Lighthouse, as bench/lighthouse/package-lock.json
pins it, in Debian's headless Chromium: a phone and a desktop, each served
plainly, as `python3 -m http.server` serves it, and gzip-encoded, as a
static host serves it.

    /usr/bin/python3 bench/lighthouse.py [--site build/web/site] [--runs N]

Each of the four is audited N times (3), each time in a fresh browser; it
prints every category's score, the median of the runs, and the state of
the audits below in the run of the median Performance score. Exits 1,
saying which, when a target is missed: 100 in every category on both
form factors served compressed; on a phone served plainly, every audit
below passing and Performance at least 90; in every run, no audit that
could not run. Lighthouse goes into build/lighthouse with npm ci, from
the npm registry, the first time and whenever the lock file changes.
Without --site it builds the web preset first.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from web import ROOT, GzipHandler, built_site, count_of_loads, exit_saying  # noqa: E402
from page_harness import CHROMIUM_FLAGS, RecordingHandler, find_tool, serve  # noqa: E402

PACKAGES = Path(__file__).resolve().parent / "lighthouse"
NPM_FOLDER = ROOT / "build" / "lighthouse"
CATEGORIES = ("performance", "accessibility", "best-practices", "seo")
PERFORMANCE_ON_A_PLAIN_PHONE = 0.9
# What Performance is scored on: a busy machine's longer tasks show in
# the blocking time, as Lighthouse simulates a phone from what it saw.
METRICS = ("first-contentful-paint", "largest-contentful-paint", "total-blocking-time",
           "cumulative-layout-shift", "speed-index")
# What Lighthouse flagged on the page that the site itself can mend, each
# as (audit, what passing means). Its opportunities score 0 or 1 by the
# time that they would save, so passing here is having nothing to list.
# The source maps' audit passes with maps that fail to load; what it
# lists are the scripts that name a map.
NOTHING_LISTED = "nothing listed"
GREEN = "score at least 0.9"
MENDED_AUDITS = (
    ("valid-source-maps", NOTHING_LISTED),
    ("unminified-javascript", NOTHING_LISTED),
    ("unminified-css", NOTHING_LISTED),
    ("render-blocking-resources", NOTHING_LISTED),
    ("render-blocking-insight", NOTHING_LISTED),
    ("largest-contentful-paint", GREEN),
)


@dataclass(frozen=True)
class Setting:
    name: str
    desktop: bool
    gzip: bool


SETTINGS = (
    Setting("phone, plain", False, False),
    Setting("phone, gzip", False, True),
    Setting("desktop, plain", True, False),
    Setting("desktop, gzip", True, True),
)


def lighthouse_installed():
    """Lighthouse's command, installed by npm ci unless the install is that
    of the current lock file."""
    lock = PACKAGES / "package-lock.json"
    installed = NPM_FOLDER / "node_modules" / ".package-lock.json"
    if not installed.exists() or installed.stat().st_mtime < lock.stat().st_mtime:
        NPM_FOLDER.mkdir(parents=True, exist_ok=True)
        for name in ("package.json", "package-lock.json"):
            shutil.copy(PACKAGES / name, NPM_FOLDER / name)
        subprocess.run([find_tool("NPM", "npm"), "ci", "--no-audit", "--no-fund",
                        "--ignore-scripts", "--loglevel=error", "--cache", str(NPM_FOLDER / "cache")],
                       cwd=NPM_FOLDER, check=True)
    return NPM_FOLDER / "node_modules" / "lighthouse" / "cli" / "index.js"


def audit(lighthouse, url, setting, folder):
    """One Lighthouse run's report, in a browser of its own whose profile
    goes in `folder`."""
    flags = CHROMIUM_FLAGS + (["--no-sandbox"] if os.geteuid() == 0 else [])
    command = [find_tool("NODE", "node"), str(lighthouse), url, "--quiet", "--output=json",
               "--output-path=stdout", "--chrome-flags=" + " ".join(flags)]
    if setting.desktop:
        command.append("--preset=desktop")
    environment = dict(os.environ, CHROME_PATH=find_tool("CHROMIUM", "chromium", "chromium-browser"),
                       TMPDIR=str(folder))
    run = subprocess.run(command, env=environment, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"{setting.name}: Lighthouse exited {run.returncode}:\n{run.stderr}")
    return json.loads(run.stdout)


def scores(report):
    return {name: report["categories"][name]["score"] for name in CATEGORIES}


def audits_that_failed_to_run(report):
    failed = [f"{name}: {result.get('errorMessage', '')}" for name, result in
              report["audits"].items() if result["scoreDisplayMode"] == "error"]
    if report.get("runtimeError"):
        failed.append(report["runtimeError"].get("message", "a runtime error"))
    return failed


def listed_items(result):
    return result.get("details", {}).get("items", [])


def mended_audit_state(report, name, passing):
    """(passes, what it says) for one of MENDED_AUDITS."""
    result = report["audits"][name]
    if result["scoreDisplayMode"] == "notApplicable":
        return True, "not applicable"
    if passing == NOTHING_LISTED:
        items = listed_items(result)
        urls = [item.get("url") or item.get("scriptUrl") or "" for item in items]
        return not items, ", ".join(Path(url).name for url in urls) or "nothing"
    return result["score"] >= 0.9, result.get("displayValue", "")


def largest_paint_element(report):
    for table in listed_items(report["audits"]["largest-contentful-paint-element"]):
        for item in table.get("items", []):
            if "node" in item:
                return f"{item['node'].get('selector')} ({item['node'].get('nodeLabel')!r})"
    return "none"


def median_run(reports):
    """The run whose Performance score is the median of the runs."""
    ranked = sorted(reports, key=lambda report: scores(report)["performance"])
    return ranked[len(ranked) // 2]


def audit_setting(lighthouse, site, setting, runs):
    server = serve(site, GzipHandler if setting.gzip else RecordingHandler)
    try:
        with tempfile.TemporaryDirectory(prefix="deltatempo-lighthouse-") as folder:
            return [audit(lighthouse, server.origin + "/", setting, folder) for _ in range(runs)]
    finally:
        server.shutdown()
        server.server_close()


def median_scores(reports):
    return {name: statistics.median(scores(report)[name] for report in reports)
            for name in CATEGORIES}


def print_scores(results, runs):
    print(f"| Lighthouse, median of {runs} runs | " + " | ".join(CATEGORIES) + " |")
    print("|---|" + "---|" * len(CATEGORIES))
    for setting, reports in results:
        median = median_scores(reports)
        print(f"| {setting.name} | "
              + " | ".join(f"{median[name] * 100:.0f}" for name in CATEGORIES) + " |")


def print_audits(results):
    print()
    for setting, reports in results:
        report = median_run(reports)
        print(f"  {setting.name}: " + ", ".join(
            f"{name} {report['audits'][name]['displayValue']}" for name in METRICS).replace("\xa0", " "))
        print(f"    largest contentful paint: {largest_paint_element(report)}")
        for name, passing in MENDED_AUDITS:
            passes, says = mended_audit_state(report, name, passing)
            print(f"    {name}: {'passes' if passes else 'FAILS'} ({passing}): {says}")


def missed_targets(results):
    missed = []
    for setting, reports in results:
        for report in reports:
            missed += [f"{setting.name}: an audit did not run: {failure}"
                       for failure in audits_that_failed_to_run(report)]
        median = median_scores(reports)
        if setting.gzip:
            missed += [f"{setting.name}: {name} {median[name] * 100:.0f}, not 100"
                       for name in CATEGORIES if median[name] < 1]
        elif not setting.desktop:
            if median["performance"] < PERFORMANCE_ON_A_PLAIN_PHONE:
                missed.append(f"{setting.name}: performance {median['performance'] * 100:.0f},"
                              f" less than {PERFORMANCE_ON_A_PLAIN_PHONE * 100:.0f}")
            report = median_run(reports)
            for name, passing in MENDED_AUDITS:
                passes, says = mended_audit_state(report, name, passing)
                if not passes:
                    missed.append(f"{setting.name}: {name} fails ({passing}): {says}")
    return missed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", type=Path, help="the built site (default: build the web preset)")
    parser.add_argument("--runs", type=count_of_loads, default=3)
    arguments = parser.parse_args()
    site = arguments.site or built_site()
    lighthouse = lighthouse_installed()
    results = [(setting, audit_setting(lighthouse, site, setting, arguments.runs))
               for setting in SETTINGS]
    print_scores(results, arguments.runs)
    print_audits(results)
    exit_saying(missed_targets(results))


if __name__ == "__main__":
    main()
