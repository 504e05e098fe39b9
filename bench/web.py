# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""What the web page costs, in Debian's headless Chromium, next to a floor:
the same page whose terminal gets the first prompt from JavaScript, with no
WebAssembly at all.

    /usr/bin/python3 bench/web.py [--site build/web/site] [--loads N]
                                  [--profiles desktop slow-phone slow-phone-gzip]

For each profile it prints the time from navigation to the first prompt
on screen, the median of N loads of each page taken in turns, and its
ratio to the floor's. The profiles: a desktop, as the machine is; a slow
phone, Lighthouse's mobile one (the CPU slowed 4x, 150 ms round trips,
1.6 Mbit/s down and 750 kbit/s up), served uncompressed as
`python3 -m http.server` serves it; and the same phone served gzip-encoded,
as a static host serves it. Each profile checks, from the browser's own
record of the responses, that it got what it says, and stops the bench if
not. Then the module and its glue, uncompressed; the bytes that the page
loads up to its first prompt, gzip-compressed, file by file, and those of
the whole site, which a first visit's service worker caches; and the
WebAssembly memory after a typical run. Exits 1, saying which, when a
target is missed. Without --site it builds the web preset first. With
--sizes-only it checks only the two targets in bytes, with no browser, as
the test site_size does. Lighthouse's scores are bench/lighthouse.py's.
"""

import argparse
import functools
import gzip
import io
import json
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
from contextlib import contextmanager
from dataclasses import dataclass
from pathlib import Path
from urllib.parse import urlparse

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.support.ui import WebDriverWait

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "web"))
from page_harness import RecordingHandler, open_browser, serve  # noqa: E402

RATIO_TARGET = 1.3
MODULE_FILES = ("deltatempo.wasm", "deltatempo.js")
MODULE_TARGET_BYTES = 150_000
GZIP_TARGET_BYTES = 180 * 1024
TIMEOUT_SECONDS = 60  # a slow phone's load takes seconds
# Lighthouse's mobile network, "slow 4G", in DevTools' units: milliseconds
# and bytes a second, converted from kbit/s as Lighthouse converts them
# (x 1024 / 8). These are the profile's own figures, the ones that its
# simulated throttling models; Lighthouse's DevTools method sends them
# scaled (562.5 ms a request, 0.9x the throughput) to make up for the
# emulation acting per request rather than per packet. The plain figures
# are kept here, as they are the ones that people quote for the profile.
SLOW_PHONE_NETWORK = {
    "offline": False,
    "latency": 150,
    "downloadThroughput": 1638.4 * 1024 / 8,
    "uploadThroughput": 750 * 1024 / 8,
}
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
# A fixed amount of plain JavaScript work, to see the CPU's slowdown.
BUSY_LOOP = """
const start = performance.now();
let sum = 0;
for (let step = 0; step < 2e7; ++step) {
    sum += step % 7;
}
return [performance.now() - start, sum];
"""


@dataclass(frozen=True)
class Profile:
    title: str
    cpu_slowdown: int = 1
    network: dict = None
    gzip: bool = False


PROFILES = {
    "desktop": Profile("Desktop"),
    "slow-phone": Profile("Slow phone", 4, SLOW_PHONE_NETWORK),
    "slow-phone-gzip": Profile("Slow phone, gzip", 4, SLOW_PHONE_NETWORK, gzip=True),
}


@dataclass
class Timing:
    program: list
    floor: list

    def ratio(self):
        return statistics.median(self.program) / statistics.median(self.floor)


@functools.lru_cache(maxsize=None)
def gzipped(path):
    """`path` as gzip -9 with no time stamp, so that the same file always
    gives the same bytes."""
    return gzip.compress(Path(path).read_bytes(), compresslevel=9, mtime=0)


def accepts_gzip(accept_encoding):
    """Whether an Accept-Encoding header allows gzip: by name or by *,
    with a weight above 0."""
    weights = {}
    for part in accept_encoding.split(","):
        name, *parameters = (field.strip() for field in part.split(";"))
        weight = 1.0
        for parameter in parameters:
            key, _, value = parameter.partition("=")
            if key.strip().lower() == "q":
                try:
                    weight = float(value)
                except ValueError:
                    weight = 0.0
        weights[name.lower()] = weight
    return weights.get("gzip", weights.get("*", 0.0)) > 0


class GzipHandler(RecordingHandler):
    """Answers a file gzip-encoded when the request allows it, as a static
    host does; plainly otherwise. Every answer varies on Accept-Encoding,
    so that no cache hands one kind to a client that asked for the other."""

    def send_head(self):
        path = Path(self.translate_path(self.path))
        if path.is_dir() and urlparse(self.path).path.endswith("/"):
            path /= "index.html"  # as the plain server answers a folder
        if not path.is_file() or not accepts_gzip(self.headers.get("Accept-Encoding", "")):
            return super().send_head()
        body = gzipped(path)
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(str(path)))
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        return io.BytesIO(body)

    def end_headers(self):
        self.send_header("Vary", "Accept-Encoding")
        super().end_headers()


def floor_site(site, folder):
    """The page as it is, its program replaced by FLOOR_RUN."""
    floor = Path(folder) / "floor"
    # Its service worker would list the program's files, not the floor's.
    shutil.copytree(site, floor, ignore=shutil.ignore_patterns(
        *MODULE_FILES, "service_worker.js"))
    # Its start.js asks for the glue too, which answers 404 there, and
    # then starts main.js as the page's does.
    (floor / "run.js").write_text(FLOOR_RUN, encoding="utf-8")
    return floor


@contextmanager
def served(folder, profile):
    server = serve(folder, GzipHandler if profile.gzip else RecordingHandler)
    try:
        yield server
    finally:
        server.shutdown()
        server.server_close()


@contextmanager
def browser():
    """A fresh Chromium that loads every page from the network, as a first
    visit: past the HTTP cache and past the service worker's."""
    driver = open_browser()
    try:
        driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
        driver.execute_cdp_cmd("Network.setBypassServiceWorker", {"bypass": True})
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH})
        yield driver
    finally:
        driver.quit()


def busy_milliseconds(driver):
    """The best of three runs of BUSY_LOOP in the current page."""
    return min(driver.execute_script(BUSY_LOOP)[0] for _ in range(3))


def throttle(driver, profile):
    if profile.cpu_slowdown != 1:
        driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": profile.cpu_slowdown})
    if profile.network:
        driver.execute_cdp_cmd("Network.emulateNetworkConditions", profile.network)


def first_prompt_milliseconds(driver, url):
    driver.get(url)
    return WebDriverWait(driver, TIMEOUT_SECONDS, poll_frequency=0.01).until(
        lambda _: driver.execute_script("return window.firstPromptAt"),
        f"no first prompt at {url}")


def responses_since_last_call(driver, origin):
    """The files that the browser received from `origin`, whole (status
    200), since the performance log was last read; it reads it."""
    responses = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] == "Network.responseReceived":
            response = message["params"]["response"]
            if response["url"].startswith(origin + "/") and response["status"] == 200:
                responses.append(response)
    return responses


def header(response, name):
    return next((value for key, value in response["headers"].items()
                 if key.lower() == name), None)


def check_delivery(responses, profile, what):
    """Stops the bench unless every file came as the profile says: gzip-
    encoded or not, and no sooner than its round trip."""
    if not responses:
        sys.exit(f"{profile.title}: the browser logged no file of {what}")
    for response in responses:
        name = urlparse(response["url"]).path
        encoding = header(response, "content-encoding")
        if encoding != ("gzip" if profile.gzip else None):
            sys.exit(f"{profile.title}: {what}'s {name} came with "
                     + (f"Content-Encoding {encoding}" if encoding else "no Content-Encoding"))
        waited = response.get("timing", {}).get("receiveHeadersEnd", 0)
        if profile.network and waited < profile.network["latency"]:
            sys.exit(f"{profile.title}: {what}'s {name} came in {waited:.0f} ms, less than"
                     f" the {profile.network['latency']} ms round trip")


def check_cpu_slowdown(profile, unthrottled, throttled):
    """Stops the bench unless the CPU was still slowed down at the end of
    the loads; half the rate leaves room for a busy machine."""
    if profile.cpu_slowdown != 1 and throttled < unthrottled * profile.cpu_slowdown / 2:
        sys.exit(f"{profile.title}: the CPU ran {throttled / unthrottled:.1f}x slower,"
                 f" not {profile.cpu_slowdown}x")


def load_and_check(driver, server, profile, what):
    milliseconds = first_prompt_milliseconds(driver, server.origin + "/index.html")
    check_delivery(responses_since_last_call(driver, server.origin), profile, what)
    return milliseconds


def time_profile(site, floor, profile, loads):
    """The times to the first prompt of `loads` loads of the page and as
    many of the floor, in turns, both served and throttled as the profile
    says."""
    with served(site, profile) as program_server, served(floor, profile) as floor_server, \
            browser() as driver:
        driver.get("about:blank")
        unthrottled = busy_milliseconds(driver)
        throttle(driver, profile)
        # A browser that has just started is slower at its first pages,
        # whichever they are: one of each, not counted.
        load_and_check(driver, floor_server, profile, "the floor")
        load_and_check(driver, program_server, profile, "the page")
        timing = Timing([], [])
        for _ in range(loads):
            timing.floor.append(load_and_check(driver, floor_server, profile, "the floor"))
            timing.program.append(load_and_check(driver, program_server, profile, "the page"))
        check_cpu_slowdown(profile, unthrottled, busy_milliseconds(driver))
    return timing


def loaded_files(driver, origin):
    """What the page fetched; the icon too, which a headless browser skips."""
    paths = {urlparse(response["url"]).path.lstrip("/")
             for response in responses_since_last_call(driver, origin)}
    return sorted(paths | {"deltatempo.svg"})


def memory_after_a_run(driver):
    ActionChains(driver).send_keys("8 30 10 15\n").perform()
    ActionChains(driver).send_keys("x").perform()
    WebDriverWait(driver, TIMEOUT_SECONDS, poll_frequency=0.01).until(
        lambda _: "stato d'uscita 0" in driver.find_element("id", "stato").text,
        "the typical run did not end")
    return driver.execute_script("return window.programMemory.buffer.byteLength")


def files_and_memory(site):
    """What one desktop load fetches up to its first prompt, and the
    module's memory after a typical run that follows it."""
    with served(site, PROFILES["desktop"]) as server, browser() as driver:
        driver.get_log("performance")
        first_prompt_milliseconds(driver, server.origin + "/index.html")
        files = loaded_files(driver, server.origin)
        return files, memory_after_a_run(driver)


def gzipped_size(path):
    return len(gzipped(path))


def whole_site_size(site):
    """What a first visit loads in all: the service worker, once the page
    is up, caches every file that it lists, which are all of the site's
    but what only a host reads."""
    worker = Path(site) / "service_worker.js"
    listed = re.findall(r"\['([^']+)', '[0-9a-f]{64}'\]", worker.read_text(encoding="utf-8"))
    return sum(gzipped_size(Path(site) / name) for name in [*listed, worker.name])


def module_size(site):
    return sum((Path(site) / name).stat().st_size for name in MODULE_FILES)


def print_table(timings, loads, module, sizes, site_total, memory):
    print("| Figure | deltatempo | floor | ratio | target |\n|---|---|---|---|---|")
    for profile, timing in timings:
        print(f"| {profile.title}: navigation to the first prompt on screen, median of {loads}"
              f" loads | {statistics.median(timing.program):.0f} ms"
              f" | {statistics.median(timing.floor):.0f} ms | {timing.ratio():.2f}x"
              f" | at most {RATIO_TARGET}x the floor |")
    print(f"| The module and its glue, {' + '.join(MODULE_FILES)}, uncompressed | {module:,} bytes"
          f" | | | at most {MODULE_TARGET_BYTES:,} bytes |")
    print(f"| Bytes loaded up to the first prompt, gzip -9 | {sum(sizes.values()) / 1024:.1f} KiB"
          " | | | |")
    print(f"| Bytes of the whole site, which a first visit's service worker caches, gzip -9 "
          f"| {site_total / 1024:.1f} KiB | | | at most {GZIP_TARGET_BYTES // 1024} KiB |")
    print(f"| WebAssembly memory after a typical run | {memory // 1024} KiB | | | |")


def quartiles(times):
    if len(times) < 2:
        return f"{times[0]:.0f} ms"
    low, _, high = statistics.quantiles(times, n=4)
    return f"{low:.0f}-{high:.0f} ms"


def print_details(timings, sizes):
    """How far the loads spread, and what the page loads, file by file."""
    print()
    for profile, timing in timings:
        print(f"  {profile.title}: middle half of the loads:"
              f" deltatempo {quartiles(timing.program)}, floor {quartiles(timing.floor)}")
    for name, size in sorted(sizes.items(), key=lambda item: -item[1]):
        print(f"  {name}: {size / 1024:.1f} KiB")


def missed_targets(timings, module, site_total):
    missed = [f"{profile.title}: the first prompt at {timing.ratio():.2f}x the floor's,"
              f" more than {RATIO_TARGET}x"
              for profile, timing in timings if timing.ratio() > RATIO_TARGET]
    if module > MODULE_TARGET_BYTES:
        missed.append(f"the module and its glue: {module:,} bytes,"
                      f" more than {MODULE_TARGET_BYTES:,}")
    if site_total > GZIP_TARGET_BYTES:
        missed.append(f"the whole site, gzip -9: {site_total / 1024:.1f} KiB,"
                      f" more than {GZIP_TARGET_BYTES // 1024} KiB")
    return missed


def count_of_loads(text):
    loads = int(text)
    if loads < 1:
        raise argparse.ArgumentTypeError("at least 1")
    return loads


def built_site():
    for step in (["--preset", "web"], ["--build", "--preset", "web"]):
        subprocess.run(["cmake", *step], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    return ROOT / "build" / "web" / "site"


def check_sizes(site):
    """The two targets that need no browser, as the test suite holds them."""
    module, site_total = module_size(site), whole_site_size(site)
    print(f"The module and its glue: {module:,} bytes, at most {MODULE_TARGET_BYTES:,}")
    print(f"The whole site, gzip -9: {site_total / 1024:.1f} KiB,"
          f" at most {GZIP_TARGET_BYTES // 1024} KiB")
    exit_saying(missed_targets([], module, site_total))


def exit_saying(missed):
    """Exits 1 when a target was missed, saying which, else 0."""
    for target in missed:
        print(f"missed: {target}", file=sys.stderr)
    sys.exit(1 if missed else 0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", type=Path, help="the built site (default: build the web preset)")
    parser.add_argument("--loads", type=count_of_loads, default=21)
    parser.add_argument("--profiles", nargs="+", choices=PROFILES, default=list(PROFILES),
                        help="the profiles to measure (default: all)")
    parser.add_argument("--sizes-only", action="store_true",
                        help="check only the bytes of the module and of the site, with no browser")
    arguments = parser.parse_args()
    site = arguments.site or built_site()
    if arguments.sizes_only:
        check_sizes(site)
    with tempfile.TemporaryDirectory(prefix="deltatempo-bench-") as folder:
        floor = floor_site(site, folder)
        timings = [(PROFILES[name], time_profile(site, floor, PROFILES[name], arguments.loads))
                   for name in arguments.profiles]
    files, memory = files_and_memory(site)
    sizes = {name: gzipped_size(site / name) for name in files}
    module, site_total = module_size(site), whole_site_size(site)
    print_table(timings, arguments.loads, module, sizes, site_total, memory)
    print_details(timings, sizes)
    exit_saying(missed_targets(timings, module, site_total))


if __name__ == "__main__":
    main()
