# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""What the tests of the web page share, in every engine: the drivers of
Debian's headless Chromium and of WebKit's MiniBrowser (Firefox's are
firefox.mjs's), a server of a folder on the loopback, the one wait that
every test of the page polls with, and the page as a person sees it and
types into it. Every PageCase, in Chromium, fails on any console message,
an error that reaches the window, a Content-Security-Policy violation or
a request to another origin.

Chromium and chromedriver are found on PATH, or where the variables
CHROMIUM and CHROMEDRIVER say.
"""

import functools
import glob
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import warnings
from pathlib import Path

from selenium import webdriver
from selenium.common.exceptions import (NoSuchElementException, StaleElementReferenceException,
                                        WebDriverException)
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions import interaction
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.actions.pointer_input import PointerInput
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.webkitgtk.options import Options as WebKitOptions

from desktop_session import POLL_SECONDS, process_table, running_under, still_running

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from program_texts import FIRST_PROMPT  # noqa: E402

TIMEOUT_SECONDS = 20
DESKTOP = (1280, 800)
CHROMIUM_FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update",
                  "--disable-sync"]
# The page's Content-Security-Policy, each directive with every source
# that it allows: its own files, the compiling of WebAssembly, and the
# inline styles: the page's own, which the build puts into it, and those
# that xterm.js sets. Nothing inline or evaluated runs.
EXPECTED_POLICY = {
    "default-src": ["'none'"],
    "script-src": ["'self'", "'wasm-unsafe-eval'"],
    "connect-src": ["'self'"],
    "style-src": ["'self'", "'unsafe-inline'"],
    "img-src": ["'self'"],
    "manifest-src": ["'self'"],
    "worker-src": ["'self'"],
    "base-uri": ["'none'"],
    "form-action": ["'none'"],
}
# Collects, before any of the page's scripts runs, what the policy refuses
# and the errors that reach the window: a script's, and the browser's
# notices that come as errors, as a ResizeObserver's loop does, which
# Chromium's console log never shows.
RECORD_BEFORE_THE_PAGE = """
window.policyViolations = [];
window.pageErrors = [];
document.addEventListener('securitypolicyviolation',
    (event) => window.policyViolations.push(event.violatedDirective + ' ' + event.blockedURI));
window.addEventListener('error', (event) => window.pageErrors.push(String(event.message)));
window.addEventListener('unhandledrejection',
    (event) => window.pageErrors.push(String(event.reason)));
"""
# The screen's rows as text, the page's terminal or a reference one.
SCREEN_ROWS = """
return [...document.querySelectorAll('#terminale .xterm-rows > div')]
    .map((row) => row.textContent.replace(/\\u00a0/g, ' ').trimEnd());
"""
# What a fresh terminal of the same size shows for the given text.
REFERENCE_ROWS = """
const [text, columns, rows, done] = arguments;
import('./xterm.mjs').then(({ Terminal }) => {
    const reference = new Terminal({ cols: columns, rows, scrollback: 5000 });
    reference.write(text, () => {
        const buffer = reference.buffer.active;
        const shown = [];
        for (let row = buffer.viewportY; row < buffer.viewportY + rows; ++row) {
            shown.push(buffer.getLine(row).translateToString(true).trimEnd());
        }
        reference.dispose();
        done(shown);
    });
});
"""
PASTE = """
const [text] = arguments;
const data = new DataTransfer();
data.setData('text/plain', text);
document.querySelector('.xterm-helper-textarea').dispatchEvent(
    new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
"""
KEY_OF_CONTROL = {"\t": Keys.TAB, "\r": Keys.ENTER, "\x7f": Keys.BACKSPACE, "\x1b": Keys.ESCAPE}
# A modifier, as WebDriver codes it in typed text, held for the next key.
HELD_KEYS = {Keys.META}
# MiniBrowser's toolbar would hold its window wider than a phone's screen.
NARROW_TOOLBAR = "entry, button { min-width: 0; padding: 0; }\n"
# What chromedriver says of an element that a load takes from the page
# between finding it and reading it, as an error of no kind of its own.
NOT_IN_THE_DOCUMENT = "Node with given id does not belong to the document"


class NeverCame(AssertionError):
    """A wait's failure, with the last that it saw."""

    def __init__(self, what, seen):
        super().__init__(f"{what} never came; the last seen: {seen!r}")
        self.seen = seen


def brought_by_a_reload(error):
    """Whether a driver's `error` is one that a load of the page brings:
    an element of the page that went (stale: chromedriver's "stale element
    not found", WebKitWebDriver's node that "was not found"), one that the
    new page has yet to show (missing), or chromedriver's node that no
    longer belongs to the document. Puppeteer's Firefox brings none: its
    scripts wait for the new page."""
    return isinstance(error, (StaleElementReferenceException, NoSuchElementException)) or (
        type(error) is WebDriverException and NOT_IN_THE_DOCUMENT in (error.msg or ""))


def wait_for(read, what, holds=bool, seconds=TIMEOUT_SECONDS, poll=POLL_SECONDS):
    """What `read()` gives once `holds` of it, read every `poll` seconds;
    after `seconds` a NeverCame saying what never came. A reading that a
    load of the page cuts short is no reading yet; any other error of the
    driver's stops the wait."""
    until = time.monotonic() + seconds
    seen = None
    while True:
        try:
            seen = read()
        except WebDriverException as error:
            if not brought_by_a_reload(error):
                raise
            seen = f"none, as the page reloaded ({type(error).__name__})"
        else:
            if holds(seen):
                return seen
        if time.monotonic() > until:
            raise NeverCame(what, seen)
        time.sleep(poll)


def directives_of(policy):
    """A Content-Security-Policy's directives, each with its sources."""
    directives = {}
    for directive in filter(str.strip, policy.split(";")):
        name, *sources = directive.split()
        directives[name.lower()] = sources
    return directives


def find_tool(variable, *names):
    for name in (os.environ.get(variable), *names):
        if name and shutil.which(name):
            return shutil.which(name)
    sys.exit(f"{Path(sys.argv[0]).name}: {names[0]} not found (set {variable})")


def find_minibrowser():
    """WebKitGTK's MiniBrowser, where MINIBROWSER says or where Debian puts it."""
    found = [os.environ.get("MINIBROWSER")] if os.environ.get("MINIBROWSER") else glob.glob(
        "/usr/lib/*/webkit2gtk-4.*/MiniBrowser")
    if not found:
        sys.exit(f"{Path(sys.argv[0]).name}: WebKit's MiniBrowser not found"
                 " (install webkit2gtk-driver, or set MINIBROWSER)")
    return found[0]


def start_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = find_tool("CHROMIUM", "chromium", "chromium-browser")
    for flag in CHROMIUM_FLAGS + [f"--user-data-dir={profile}",
                                  "--window-size={},{}".format(*DESKTOP)]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    service = Service(executable_path=find_tool("CHROMEDRIVER", "chromedriver"))
    return webdriver.Chrome(service=service, options=options)


def wait_until_ended(processes):
    wait_for(lambda: still_running(processes, process_table()),
             "the end of the browser's processes after it quit", holds=lambda left: not left)


def removed_after_quit(driver, profile):
    """The driver, whose quit removes the browser's profile once the
    browser has quit: while it runs it writes there. The driver's quit
    may return while the browser's processes are still ending and writing
    their caches there (WebKit's do), so the wait is on every process that
    ran under the driver."""
    quit_browser = driver.quit

    def quit_then_remove():
        browser = running_under(driver.service.process.pid)
        try:
            quit_browser()
        finally:
            wait_until_ended(browser)
            shutil.rmtree(profile)
    driver.quit = quit_then_remove
    return driver


def open_browser():
    """A fresh Chromium that logs the network, the policy's refusals and
    the page's errors."""
    profile = tempfile.mkdtemp(prefix="deltatempo-chromium-")
    try:
        driver = removed_after_quit(start_browser(profile), profile)
    except Exception:
        shutil.rmtree(profile)
        raise
    driver.execute_cdp_cmd("Network.enable", {})
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": RECORD_BEFORE_THE_PAGE})
    return driver


def emulate(driver, width, height, mobile=False):
    """The page's screen at that size, a touch screen if `mobile`."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})
    driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": mobile})


class Chromium:
    """An engine's browser for a test: Chromium, its `driver` opened."""

    capabilities = ["devtools"]

    def __init__(self):
        self.driver = open_browser()

    def set_viewport(self, width, height):
        emulate(self.driver, width, height, mobile=width < DESKTOP[0])

    def console_messages(self):
        """The console's messages since the last call, of every level: the
        browser's own too, and those before a test's script was injected."""
        return [f"{entry['level']}: {entry['message']}" for entry in self.driver.get_log("browser")]

    def tap(self, element):
        touch = interaction.POINTER_TOUCH
        actions = ActionBuilder(self.driver, mouse=PointerInput(touch, touch))
        actions.pointer_action.move_to(element).pointer_down().pointer_up()
        actions.perform()


class WebKit(Chromium):
    """MiniBrowser, its data and settings in a temporary folder. Its
    WebDriver gives a touch pointer's actions as the mouse's."""

    capabilities = []

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="deltatempo-webkit-")
        for variable, folder in (("XDG_CONFIG_HOME", "config"), ("XDG_CACHE_HOME", "cache"),
                                 ("XDG_DATA_HOME", "data")):
            os.environ[variable] = os.path.join(self.profile, folder)
        styles = Path(self.profile, "config", "gtk-3.0", "gtk.css")
        styles.parent.mkdir(parents=True)
        styles.write_text(NARROW_TOOLBAR, encoding="ascii")
        options = WebKitOptions()
        options.binary_location = find_minibrowser()
        options.add_argument("--automation")
        try:
            with warnings.catch_warnings():
                # Debian's selenium 4.8 warns of its own WebKitGTK driver's arguments.
                warnings.simplefilter("ignore", DeprecationWarning)
                driver = webdriver.WebKitGTK(options=options)
            self.driver = removed_after_quit(driver, self.profile)
        except Exception:
            shutil.rmtree(self.profile)
            raise

    def console_messages(self):
        # WebKitWebDriver keeps no log of the console: what the page's
        # scripts write there a test's script sees from within.
        return []

    def set_viewport(self, width, height):
        """The window's size is its toolbar's and the page's together, and
        the toolbar's height may follow the width: each resize comes from
        the window and the page as they are, until the page is at the
        size. The window's new size is there at once, the page's only once
        the resize has reached it, which each waits for."""
        deadline = time.monotonic() + TIMEOUT_SECONDS
        while (shown := self.page_size()) != [width, height]:
            window = self.driver.get_window_rect()
            self.driver.set_window_rect(width=window["width"] + width - shown[0],
                                        height=window["height"] + height - shown[1])
            wait_for(self.page_size, f"MiniBrowser's page at {width}x{height}, not {shown},",
                     holds=lambda size, shown=shown: size != shown,
                     seconds=max(0, deadline - time.monotonic()))

    def page_size(self):
        return self.driver.execute_script("return [innerWidth, innerHeight]")


ENGINES = {"chromium": Chromium, "webkit": WebKit}


def type_keys(driver, text):
    """Real key input: control characters as Enter, Tab, Backspace, Escape
    or a Ctrl key; WebDriver's codes of keys (selenium's Keys) as those keys,
    Meta's held down for the key after it."""
    actions = ActionChains(driver)
    held = None
    for character in text:
        if character in HELD_KEYS:
            held = character
            actions.key_down(held)
            continue
        if character in KEY_OF_CONTROL:
            actions.send_keys(KEY_OF_CONTROL[character])
        elif ord(character) < 0x20:
            key = chr(ord(character) ^ 0x40).lower()
            actions.key_down(Keys.CONTROL).send_keys(key).key_up(Keys.CONTROL)
        else:
            actions.send_keys(character)
        if held:
            actions.key_up(held)
            held = None
    actions.perform()


class RecordingHandler(http.server.SimpleHTTPRequestHandler):
    """Notes each path that it is asked for, in the server's `paths`, and
    logs nothing."""

    def do_GET(self):
        self.server.paths.append(self.path)
        super().do_GET()

    def log_message(self, *arguments):
        pass


class PublishedBuild(RecordingHandler):
    """Serves whichever build the server's `folder` names as each request
    comes, whole: an answer "not modified" by a time in seconds could
    keep a build written in the same second as the other."""

    def translate_path(self, path):
        self.directory = str(self.server.folder)
        return super().translate_path(path)

    def send_head(self):
        del self.headers["If-Modified-Since"]
        return super().send_head()


def write_release(site, cmake, worker_script, version):
    """Writes the built `site`'s updates again, as the build writes them,
    for the release `version` and its files as they are now: `cmake` with
    `worker_script` (web/build_tools/service_worker.cmake)."""
    subprocess.run([cmake, f"-DSITE={site}", f"-DVERSION={version}", "-P", worker_script],
                   check=True)


def next_release(site, folder, cmake, worker_script, version):
    """A copy in `folder` of the built `site` as the release `version`."""
    shutil.copytree(site, folder)
    write_release(folder, cmake, worker_script, version)


def serve(folder, handler_class=RecordingHandler):
    """Serves `folder` on a free port of the loopback, in a thread, with
    `handler_class`: a RecordingHandler or one of its own kind."""
    handler = functools.partial(handler_class, directory=str(folder))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.paths = []
    server.origin = "http://127.0.0.1:{}".format(server.server_address[1])
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class PageCase(unittest.TestCase):
    """The page freshly loaded, at a screen size of the test's choosing.
    The test module sets `driver` and `server` before the first test."""

    driver = None
    server = None
    size = DESKTOP

    def setUp(self):
        self.emulate(*self.size)
        self.driver.get_log("browser")
        self.driver.get_log("performance")
        self.driver.get(self.origin() + "/index.html")
        self.wait_for_first_prompt()

    def tearDown(self):
        self.assertEqual([f"{entry['level']}: {entry['message']}"
                          for entry in self.console_messages()], [], "console messages")
        self.assertEqual(self.driver.execute_script("return window.pageErrors"), [],
                         "errors on the page")
        self.assertEqual(self.driver.execute_script("return window.policyViolations"), [],
                         "Content-Security-Policy violations")
        self.assertEqual(self.foreign_requests(), [], "requests to another origin")

    def origin(self):
        return self.server.origin

    def console_messages(self):
        """The console's messages since the last call, of every level."""
        return self.driver.get_log("browser")

    def foreign_requests(self):
        urls = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                urls.append(message["params"]["request"]["url"])
        return [url for url in urls if not url.startswith((self.origin() + "/", "data:", "blob:"))]

    def emulate(self, width, height, mobile=False):
        emulate(self.driver, width, height, mobile)

    def wait_until(self, condition, what, poll=POLL_SECONDS):
        """`condition`'s value once it holds (wait_for)."""
        return wait_for(condition, what, poll=poll)

    def grid(self):
        box = self.driver.find_element("id", "terminale")
        return int(box.get_attribute("data-columns")), int(box.get_attribute("data-rows"))

    def rows(self):
        return self.driver.execute_script(SCREEN_ROWS)

    def wait_for_rows(self, condition, what):
        return wait_for(self.rows, f"{what} on the terminal", holds=condition)

    def wait_for_first_prompt(self, what="the first prompt"):
        self.wait_for_rows(lambda rows: rows and rows[0] == FIRST_PROMPT.decode().rstrip(), what)

    def reference_rows(self, text):
        columns, rows = self.grid()
        return self.driver.execute_async_script(REFERENCE_ROWS, text, columns, rows)

    def assert_screen_shows(self, text):
        """The page's terminal comes to show what a terminal shows for `text`."""
        expected = self.reference_rows(text)
        try:
            wait_for(self.rows, "the screen", holds=lambda rows: rows == expected)
        except NeverCame as never:
            self.assertEqual(never.seen, expected)

    def status(self):
        return self.driver.find_element("id", "stato").text

    def wait_for_status(self, part):
        wait_for(self.status, f"{part!r} on the page's line", holds=lambda status: part in status)

    def type(self, text):
        type_keys(self.driver, text)

    def paste(self, text):
        self.driver.execute_script(PASTE, text)
