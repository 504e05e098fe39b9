# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""A new version of the page as its users meet it, in Chromium, Firefox
or WebKit: two builds of the site whose releases differ, served in turn
at one address. The first load after the new one goes up says so, even
after loads of half a second; "Aggiorna" switches at once between runs,
and after the run during one; a tab of the old build kept open still
runs and gets every file from its own build; the new build runs offline;
nothing is said for the same build again, nor with the server gone; the
notice passes axe-core and fits a phone. Any console message fails a
test (WebKit's driver keeps no log of it).

    updates.py chromium|firefox|webkit SITE CMAKE WORKER_SCRIPT VERSION NPM [NODE [TEST...]]

SITE is the built site, of the release VERSION; the new build is a copy
of it whose release CMAKE with WORKER_SCRIPT (web/build_tools/service_worker.cmake)
writes again, as the build writes it. NPM is where npm installed the
tests' packages; NODE runs Firefox's driver (firefox_tabs.mjs). TEST names
the tests to run, as unittest takes them; all without.
"""

import hashlib
import json
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from program_texts import FIRST_PROMPT  # noqa: E402
from page_harness import (DESKTOP, ENGINES, PublishedBuild, next_release, serve,  # noqa: E402
                          type_keys, wait_for)
from page_texts import NOT_CACHED, WILL_SWITCH, WORKER, update_notice  # noqa: E402

NEW_VERSION = "9.8.7"
FOUND_WITHIN_SECONDS = 5
BRIEF_LOAD_SECONDS = 0.5
PHONE = (360, 640)
LEAST_TARGET = 44  # CSS pixels, each side of a button
AXE_TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa"]

# What the page shows, as a person sees it, and what the test needs to
# know of it: whether it is still the load that the test marked. It is
# read by a script that returns at once, as chromedriver answers an
# asynchronous one that a load of the page cuts short with a timeout.
STATE = """
// null, not undefined, for a page still loading: JSON keeps the key.
const text = (id) => (document.getElementById(id) || { textContent: null }).textContent;
const button = document.getElementById('aggiorna');
const worker = navigator.serviceWorker && navigator.serviceWorker.controller;
return {
    version: text('versione'), notice: text('avviso-aggiornamento'), status: text('stato'),
    button: Boolean(button && !button.hidden && button.getClientRects().length),
    marked: window.deltatempoMarked === true,
    controlled: Boolean(worker && worker.state === 'activated'),
    rows: [...document.querySelectorAll('#terminale .xterm-rows > div')]
        .map((row) => row.textContent.replace(/\\u00a0/g, ' ').trimEnd()),
};
"""
MARK = "window.deltatempoMarked = true;"
# The link beside the version, and the first line of what it opens.
NOTICES_LINK = """
const done = arguments[arguments.length - 1];
const link = document.querySelector('.versione a');
fetch(link.href).then((response) => response.text())
    .then((text) => done([link.getAttribute('href'), link.target, text.split('\\n')[0]]));
"""
OWN_CACHES = """
const done = arguments[arguments.length - 1];
caches.keys().then((names) => done(names.filter((name) => name.startsWith('deltatempo http'))));
"""
# Each file as this page fetches it now: its SHA-256.
FETCHED_HASHES = """
const [files, done] = arguments;
const hex = (buffer) => [...new Uint8Array(buffer)].map((byte) => byte.toString(16).padStart(2, '0')).join('');
Promise.all(files.map((file) => fetch(file)
    .then((response) => response.arrayBuffer())
    .then((body) => crypto.subtle.digest('SHA-256', body))
    .then((hash) => [file, hex(hash)])))
    .then((pairs) => done(Object.fromEntries(pairs)), (error) => done(String(error)));
"""
AXE = """
const [tags, done] = arguments;
window.axe.run(document, { runOnly: { type: 'tag', values: tags } })
    .then((found) => done(found.violations.map((violation) => `${violation.id} at `
        + violation.nodes.map((node) => node.target.join(' ')).join(', '))));
"""
# Each element's box, and how wide the page is.
BOXES = """
const [selectors, done] = arguments;
done({ width: document.documentElement.scrollWidth, boxes: Object.fromEntries(selectors.map(
    (selector) => [selector, document.querySelector(selector).getBoundingClientRect().toJSON()])) });
"""

engine = None
site = None
cmake = None
worker_script = None
version = None
npm = None
node = None
builds = {}


class SeleniumTabs:
    """Chromium or WebKit, through page_harness.py's driver of each."""

    def __init__(self, name):
        self.browser = ENGINES[name]()
        self.driver = self.browser.driver
        self.driver.set_script_timeout(60)
        self.browser.set_viewport(*DESKTOP)
        self.handles = [self.driver.current_window_handle]

    def new_tab(self):
        self.driver.switch_to.new_window("window")
        self.handles.append(self.driver.current_window_handle)
        return len(self.handles) - 1

    def use(self, index):
        self.driver.switch_to.window(self.handles[index])

    def close(self):
        self.driver.close()

    def get(self, url):
        self.driver.get(url)

    def run(self, script, *values):
        return self.driver.execute_async_script(script, *values)

    def execute(self, script):
        return self.driver.execute_script(script)

    def keys(self, text):
        type_keys(self.driver, text)

    def click(self, selector):
        self.driver.find_element("css selector", selector).click()

    def viewport(self, width, height):
        self.browser.set_viewport(width, height)

    def console(self):
        return self.browser.console_messages()

    def quit(self):
        self.driver.quit()


class FirefoxTabs:
    """firefox-esr, through firefox_tabs.mjs, with the same methods."""

    def __init__(self, _):
        self.process = subprocess.Popen([node, str(Path(__file__).with_name("firefox_tabs.mjs")), npm],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.viewport(*DESKTOP)

    def ask(self, command, *values):
        self.process.stdin.write(json.dumps({"command": command, "arguments": values}) + "\n")
        self.process.stdin.flush()
        answer = json.loads(self.process.stdout.readline() or '{"error": "the driver ended"}')
        if "error" in answer:
            raise RuntimeError(f"firefox_tabs.mjs, {command}: {answer['error']}")
        return answer["value"]

    def __getattr__(self, command):
        return lambda *values: self.ask(command, *values)

    def new_tab(self):
        return self.ask("newTab")

    def quit(self):
        try:
            self.ask("quit")
        finally:
            self.process.stdin.close()
            self.process.wait()
            self.process.stdout.close()


def make_builds(folder):
    """The built site, and a copy of it as the next release."""
    builds["old"] = folder / "old"
    builds["new"] = folder / "new"
    shutil.copytree(site, builds["old"])
    next_release(site, builds["new"], cmake, worker_script, NEW_VERSION)


# Every file that the build's worker keeps, by its SHA-256.
def hashes_of(build):
    return {path.name: hashlib.sha256(path.read_bytes()).hexdigest()
            for path in sorted(build.iterdir()) if path.name not in NOT_CACHED}


class Updates(unittest.TestCase):
    figures = []

    def setUp(self):
        self.server = serve(builds["old"], PublishedBuild)
        self.server.folder = builds["old"]
        self.tabs = (FirefoxTabs if engine == "firefox" else SeleniumTabs)(engine)

    def tearDown(self):
        try:
            self.assertEqual(self.tabs.console(), [], "console messages")
        finally:
            self.tabs.quit()
            self.stop_server()

    def stop_server(self):
        self.server.shutdown()
        self.server.server_close()

    def publish(self, name):
        self.server.folder = builds[name]

    def state(self):
        return self.tabs.execute(STATE)

    def wait_for(self, condition, what):
        """The page's state once `condition` holds of it (wait_for)."""
        return wait_for(self.state, what, holds=condition, poll=0.05)

    def load(self):
        self.tabs.get(self.server.origin + "/index.html")
        return self.wait_for(lambda state: state["rows"][:1] == [FIRST_PROMPT.decode().rstrip()],
                             "the first prompt")

    def visit(self):
        """A first visit, until its worker is in control."""
        self.load()
        self.wait_for(lambda state: state["controlled"], "a worker in control")

    def mark(self):
        self.tabs.execute(MARK)

    def wait_for_notice(self):
        text = update_notice(NEW_VERSION)
        return self.wait_for(lambda state: state["notice"] == text and state["button"],
                             f"the notice {text!r} with its button")

    def wait_for_version(self, release, what):
        return self.wait_for(lambda state: state["version"] == f"deltatempo {release}"
                             and state["rows"][:1] == [FIRST_PROMPT.decode().rstrip()], what)

    def run_dialogue(self, keys, result):
        self.tabs.keys(keys)
        self.wait_for(lambda state: any(row.endswith(f"secondi:  {result}") for row in state["rows"])
                      and any(row.startswith("Premere un tasto") for row in state["rows"]),
                      f"the result {result} and the pause")
        self.tabs.keys("x")
        self.wait_for(lambda state: "stato d'uscita 0." in state["status"], "the run's end")

    def own_caches(self):
        return self.tabs.run(OWN_CACHES)

    def test_found_on_the_first_load_and_switched_after_the_run(self):
        self.visit()
        self.assertEqual(self.state()["version"], f"deltatempo {version}", "the version shown")
        self.assertEqual(self.tabs.run(NOTICES_LINK), ["THIRD-PARTY-NOTICES.txt", "_blank",
                         f"Third-party notices for deltatempo {version}"], "the notices' link")
        for _ in range(3):
            self.tabs.get(self.server.origin + "/index.html")
            time.sleep(BRIEF_LOAD_SECONDS)
        self.publish("new")
        started = time.monotonic()
        self.load()
        self.mark()
        # Half a run typed as the notice comes.
        self.tabs.keys("8 30\r10")
        self.wait_for_notice()
        found = time.monotonic() - started
        self.figures.append(f"{engine}: the new version found on the first load after it,"
                            f" its notice {found:.2f} s after the load began")
        self.assertLess(found, FOUND_WITHIN_SECONDS, "seconds from the load to the notice")
        self.tabs.click("#aggiorna")
        self.wait_for(lambda state: state["notice"] == WILL_SWITCH and not state["button"],
                      "the notice that the switch waits for the run")
        self.tabs.keys(" 15\r")
        state = self.wait_for(lambda state: any(row.endswith("secondi:  6300") for row in state["rows"]),
                              "the run's right result")
        self.assertTrue(state["marked"], "the page was reloaded before the run ended")
        self.assertEqual(state["version"], f"deltatempo {version}")
        self.tabs.keys("x")
        state = self.wait_for_version(NEW_VERSION, "the new version after the run")
        self.assertFalse(state["marked"], "the same load, not a new one")
        self.assertEqual((state["notice"], state["button"]), ("", False))

    def test_aggiorna_between_runs_switches_at_once(self):
        self.visit()
        self.publish("new")
        self.load()
        self.wait_for_notice()
        self.run_dialogue("8 30\r10 15\r", 6300)
        started = time.monotonic()
        self.tabs.click("#aggiorna")
        self.wait_for_version(NEW_VERSION, "the new version at once")
        self.figures.append(f"{engine}: Aggiorna between runs, the new version's first prompt"
                            f" {time.monotonic() - started:.2f} s after the click")
        self.run_dialogue("10 15\r8 30\r", -6300)

    def test_an_old_tab_keeps_its_own_build(self):
        self.visit()
        self.mark()
        self.publish("new")
        self.tabs.new_tab()
        self.load()
        self.wait_for_notice()
        self.tabs.click("#aggiorna")
        self.wait_for_version(NEW_VERSION, "the new version in the second tab")
        self.tabs.use(0)
        self.server.paths.clear()
        state = self.state()
        self.assertEqual((state["version"], state["marked"]), (f"deltatempo {version}", True),
                         "the old tab, as it was")
        self.run_dialogue("8 30\r10 15\r", 6300)
        self.tabs.keys("\r")
        self.run_dialogue("10 15\r8 30\r", -6300)
        old = hashes_of(builds["old"])
        self.assertEqual(self.tabs.run(FETCHED_HASHES, sorted(old)), old,
                         "the files that the old tab fetches now")
        self.assertEqual([path for path in self.server.paths if path != WORKER], [],
                         "what the old tab asked the server for")
        self.assertEqual(len(self.own_caches()), 2, "both builds' caches while the old tab is open")
        self.tabs.close()
        self.tabs.use(1)
        self.load()
        self.wait_for(lambda _: len(self.own_caches()) == 1, "the old cache gone with its tab")

    def test_offline_after_the_switch(self):
        self.visit()
        self.publish("new")
        self.load()
        self.wait_for_notice()
        self.tabs.click("#aggiorna")
        self.wait_for_version(NEW_VERSION, "the new version")
        self.wait_for(lambda state: state["controlled"], "the new worker in control")
        self.stop_server()
        self.load()
        self.wait_for_version(NEW_VERSION, "the new version offline")
        self.run_dialogue("8 30\r10 15\r", 6300)

    def test_nothing_for_the_same_build_or_without_the_network(self):
        self.visit()
        for what in ("the same build again", "the server gone"):
            with self.subTest(what):
                if what == "the server gone":
                    self.stop_server()
                self.server.paths.clear()
                self.load()
                if what == "the same build again":
                    self.wait_for(lambda _: WORKER in self.server.paths, "a look for a new worker")
                time.sleep(1)
                state = self.state()
                self.assertEqual((state["notice"], state["button"], state["version"]),
                                 ("", False, f"deltatempo {version}"))
                self.run_dialogue("8 30\r10 15\r", 6300)

    def test_the_notice_passes_axe_and_fits_a_phone(self):
        self.visit()
        self.publish("new")
        self.tabs.viewport(*PHONE)
        self.load()
        self.wait_for_notice()
        self.tabs.execute(Path(npm, "node_modules", "axe-core", "axe.min.js").read_text(encoding="utf-8"))
        for when in ("the notice", "the switch after the run"):
            with self.subTest(when):
                self.assertEqual(self.tabs.run(AXE, AXE_TAGS), [], f"axe-core, at {when}")
                selectors = ["#versione", ".versione a", "#avviso-aggiornamento", "#terminale"]
                selectors += ["#aggiorna"] if self.state()["button"] else []
                laid_out = self.tabs.run(BOXES, selectors)
                self.assertLessEqual(laid_out["width"], PHONE[0], "the page's width")
                for selector, box in laid_out["boxes"].items():
                    self.assertTrue(0 <= box["left"] and box["right"] <= PHONE[0]
                                    and 0 <= box["top"] and box["bottom"] <= PHONE[1],
                                    f"{selector} at {box}")
                if "#aggiorna" in laid_out["boxes"]:
                    button = laid_out["boxes"]["#aggiorna"]
                    self.assertGreaterEqual(min(button["width"], button["height"]), LEAST_TARGET)
                    self.tabs.keys("8 30\r")
                    self.tabs.click("#aggiorna")
                    self.wait_for(lambda state: state["notice"] == WILL_SWITCH, "the later switch")


def main():
    global engine, site, cmake, worker_script, version, npm, node
    engine, site, cmake, worker_script, version, npm = sys.argv[1:7]
    node = sys.argv[7] if len(sys.argv) > 7 else "node"
    folder = Path(tempfile.mkdtemp(prefix="deltatempo-builds-"))
    try:
        make_builds(folder)
        program = unittest.main(argv=[sys.argv[0], "-v", *sys.argv[8:]], exit=False)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("\n".join(Updates.figures), file=sys.stderr)
    sys.exit(0 if program.result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
