# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""What the web page costs, in Debian's headless Chromium, next to a floor:
the same page whose terminal gets the first prompt from JavaScript, with no
WebAssembly at all.

    /usr/bin/python3 bench/web.py [--site build/web/site] [--loads N]

It prints the time from navigation to the first prompt on screen, the
median of N loads of each page taken in turns, and its ratio to the
floor's; the bytes that the page loads up to its first prompt,
gzip-compressed, file by file, and those of the whole site, which a first
visit's service worker caches; and the WebAssembly memory after a typical
run. Exits 1 when a target is
missed. Without --site it builds the web preset first.
"""

import argparse
import gzip
import json
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path
from urllib.parse import urlparse

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.support.ui import WebDriverWait

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "web"))
from chromium_page import serve, start_browser  # noqa: E402

RATIO_TARGET = 1.3
GZIP_TARGET_BYTES = 200 * 1024
TIMEOUT_SECONDS = 30
# Notes when the first prompt shows on screen, and keeps the module's
# memory, before any of the page's scripts runs.
WATCH = """
window.firstPromptAt = null;
new MutationObserver(() => {
    const rows = document.querySelector('.xterm-rows');
    if (window.firstPromptAt === null && rows && rows.textContent.includes('Dammi il primo tempo:')) {
        window.firstPromptAt = performance.now();
    }
}).observe(document, { childList: true, subtree: true, characterData: true });
const instantiate = WebAssembly.instantiate;
WebAssembly.instantiate = (...parts) => instantiate(...parts).then((made) => {
    const exports = (made.instance || made).exports;
    window.programMemory = Object.values(exports).find((value) => value instanceof WebAssembly.Memory);
    return made;
});
"""
# The floor's stand-in for the program: the first prompt, then nothing.
FLOOR_RUN = """// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
export function startRun(console) {
    console.write(1, new TextEncoder().encode('Dammi il primo tempo:  '));
    return { ended: new Promise(() => {}), interrupt: () => {} };
}
"""


def floor_site(site, folder):
    """The page as it is, its program replaced by FLOOR_RUN."""
    floor = Path(folder) / "floor"
    # Its service worker would list the program's files, not the floor's.
    shutil.copytree(site, floor, ignore=shutil.ignore_patterns(
        "deltatempo.js", "deltatempo.wasm", "service_worker.js"))
    (floor / "run.js").write_text(FLOOR_RUN, encoding="utf-8")
    page = (floor / "index.html").read_text(encoding="utf-8")
    (floor / "index.html").write_text(
        page.replace('<script src="deltatempo.js" defer></script>\n', ""), encoding="utf-8")
    return floor


def first_prompt_milliseconds(driver, url):
    driver.get(url)
    return WebDriverWait(driver, TIMEOUT_SECONDS, poll_frequency=0.01).until(
        lambda _: driver.execute_script("return window.firstPromptAt"),
        f"no first prompt at {url}")


def loaded_files(driver):
    """What the page fetched; the icon too, which a headless browser skips."""
    paths = {"deltatempo.svg"}
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] == "Network.responseReceived":
            paths.add(urlparse(message["params"]["response"]["url"]).path.lstrip("/"))
    return sorted(paths)


def memory_after_a_run(driver):
    ActionChains(driver).send_keys("8 30 10 15\n").perform()
    ActionChains(driver).send_keys("x").perform()
    WebDriverWait(driver, TIMEOUT_SECONDS, poll_frequency=0.01).until(
        lambda _: "stato d'uscita 0" in driver.find_element("id", "stato").text,
        "the typical run did not end")
    return driver.execute_script("return window.programMemory.buffer.byteLength")


def measure(site, loads):
    with tempfile.TemporaryDirectory(prefix="deltatempo-bench-") as folder:
        floor = floor_site(site, folder)
        program_server, floor_server = serve(site), serve(floor)
        program_url = program_server.origin + "/index.html"
        floor_url = floor_server.origin + "/index.html"
        driver = start_browser(Path(folder) / "profile")
        try:
            driver.execute_cdp_cmd("Network.enable", {})
            # Every load from the network, as a first visit: past the HTTP
            # cache and past the service worker's.
            driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
            driver.execute_cdp_cmd("Network.setBypassServiceWorker", {"bypass": True})
            driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH})
            program_times, floor_times = [], []
            for _ in range(loads):
                floor_times.append(first_prompt_milliseconds(driver, floor_url))
                driver.get_log("performance")
                program_times.append(first_prompt_milliseconds(driver, program_url))
            files = loaded_files(driver)
            memory = memory_after_a_run(driver)
        finally:
            driver.quit()
            program_server.shutdown()
            floor_server.shutdown()
    sizes = {name: gzipped_size(Path(site) / name) for name in files}
    return statistics.median(program_times), statistics.median(floor_times), sizes, memory


def gzipped_size(path):
    return len(gzip.compress(path.read_bytes(), 9))


def whole_site_size(site):
    """What a first visit loads in all: the service worker, once the page
    is up, caches every file of the site."""
    return sum(gzipped_size(path) for path in Path(site).iterdir() if path.is_file())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", help="the built site (default: build the web preset)")
    parser.add_argument("--loads", type=int, default=21)
    arguments = parser.parse_args()
    site = arguments.site
    if site is None:
        for step in (["--preset", "web"], ["--build", "--preset", "web"]):
            subprocess.run(["cmake", *step], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
        site = ROOT / "build" / "web" / "site"
    program, floor, sizes, memory = measure(site, arguments.loads)
    ratio = program / floor
    total = sum(sizes.values())
    print("| Figure | deltatempo | floor | ratio | target |\n|---|---|---|---|---|")
    print(f"| Navigation to the first prompt on screen, median of {arguments.loads} loads "
          f"| {program:.0f} ms | {floor:.0f} ms | {ratio:.2f}x | at most {RATIO_TARGET}x the floor |")
    site_total = whole_site_size(site)
    print(f"| Bytes loaded up to the first prompt, gzip -9 | {total / 1024:.1f} KiB | | | |")
    print(f"| Bytes of the whole site, which a first visit's service worker caches, gzip -9 "
          f"| {site_total / 1024:.1f} KiB | | | at most {GZIP_TARGET_BYTES // 1024} KiB |")
    print(f"| WebAssembly memory after a typical run | {memory // 1024} KiB | | | |")
    print()
    for name, size in sorted(sizes.items(), key=lambda item: -item[1]):
        print(f"  {name}: {size / 1024:.1f} KiB")
    missed = ratio > RATIO_TARGET or site_total > GZIP_TARGET_BYTES
    sys.exit(1 if missed else 0)


if __name__ == "__main__":
    main()
