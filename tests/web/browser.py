# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""The program's web page in headless Chromium, typed into as a person
types: what the terminal shows, the line editing, the keys, the page's
line after each run, both screen sizes and the accessibility tree. Every
test fails on a console error, a Content-Security-Policy violation or a
request to another origin.

    browser.py SITE SCREENSHOTS

SITE is the built site (build/web/site); the screenshots go to the folder
SCREENSHOTS. Chromium and chromedriver are found on PATH, or where the
variables CHROMIUM and CHROMEDRIVER say.
"""

import functools
import http.server
import json
import os
import shutil
import sys
import tempfile
import threading
import unittest
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from end_to_end import expected_run, load_cases  # noqa: E402
from program_texts import ERROR_LINE, FIRST_PROMPT, PAUSE_TEXT, SECOND_PROMPT  # noqa: E402

TIMEOUT_SECONDS = 20
DESKTOP = (1280, 800)
PHONE = (360, 640)
CHROMIUM_FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update",
                  "--disable-sync"]
# Collects what the policy refuses, before any of the page's scripts runs.
RECORD_VIOLATIONS = """
window.policyViolations = [];
document.addEventListener('securitypolicyviolation',
    (event) => window.policyViolations.push(event.violatedDirective + ' ' + event.blockedURI));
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

site = None
screenshots = None
driver = None
server = None


def find_tool(variable, *names):
    for name in (os.environ.get(variable), *names):
        if name and shutil.which(name):
            return shutil.which(name)
    sys.exit(f"browser.py: {names[0]} not found (set {variable})")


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


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *arguments):
        pass


def setUpModule():
    global driver, server
    handler = functools.partial(QuietHandler, directory=site)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    profile = tempfile.mkdtemp(prefix="deltatempo-chromium-")
    try:
        driver = start_browser(profile)
    finally:
        # Chromium has its profile open by now; it goes with the process.
        shutil.rmtree(profile, ignore_errors=True)
    driver.execute_cdp_cmd("Network.enable", {})
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": RECORD_VIOLATIONS})


def tearDownModule():
    driver.quit()
    server.shutdown()


def origin():
    return "http://127.0.0.1:{}".format(server.server_address[1])


def typed_deliveries(data):
    """A table input as a person types it: each line then Enter; a last
    line without a line end then Ctrl-D; and Ctrl-D for the end of input."""
    text = data.decode("latin-1")
    lines = text.split("\n")
    deliveries = [(line, "\n") for line in lines[:-1]]
    if lines[-1]:
        deliveries.append((lines[-1], ""))
    deliveries.append(("", ""))
    return deliveries


def echo_of(line, ending):
    shown = "".join(c if c == "\t" or ord(c) >= 0x20 else "^" + chr(ord(c) ^ 0x40) for c in line)
    return shown + ("\r\n" if ending else "")


def phases(deliveries):
    """How far the program has come once each delivery is in: 1 while it
    waits in the first time, 2 in the second, 3 once it has read all that
    it reads. Counts are read as formatted extraction reads them, each
    delivery is one read, an empty one ends the input and so does Ctrl-Z."""
    pieces = [line + ending for line, ending in deliveries]
    reader = {"piece": -1, "at": 0, "ended": False}
    reached = []

    def peek(phase):
        while not reader["ended"] and (reader["piece"] < 0
                                       or reader["at"] == len(pieces[reader["piece"]])):
            if reader["piece"] >= 0:
                reached.append(phase)
            reader["piece"] += 1
            reader["at"] = 0
            reader["ended"] = reader["piece"] == len(pieces) or not pieces[reader["piece"]]
        if reader["ended"] or pieces[reader["piece"]][reader["at"]] == "\x1a":
            reader["ended"] = True
            return ""
        return pieces[reader["piece"]][reader["at"]]

    def take(phase, characters):
        taken = ""
        while (character := peek(phase)) and character in characters:
            taken += character
            reader["at"] += 1
            if len(taken) == 1 and characters == "+-":
                break
        return taken

    def count(phase):
        take(phase, " \t\n\v\f\r")
        number = take(phase, "+-") + take(phase, "0123456789")
        return number.lstrip("+-") != "" and -2**31 <= int(number) < 2**31

    for phase in (1, 2):
        if not (count(phase) and count(phase)):
            break
    return reached + [3] * (len(deliveries) - len(reached))


class PageCase(unittest.TestCase):
    """The page freshly loaded, at a screen size of the test's choosing."""

    size = DESKTOP

    def setUp(self):
        self.emulate(*self.size)
        driver.get_log("browser")
        driver.get_log("performance")
        driver.get(origin() + "/index.html")
        self.wait_for_rows(lambda rows: rows and rows[0] == FIRST_PROMPT.decode().rstrip(),
                           "the first prompt")

    def tearDown(self):
        errors = [entry["message"] for entry in driver.get_log("browser")
                  if entry["level"] == "SEVERE"]
        self.assertEqual(errors, [], "console errors")
        self.assertEqual(driver.execute_script("return window.policyViolations"), [],
                         "Content-Security-Policy violations")
        self.assertEqual(self.foreign_requests(), [], "requests to another origin")

    def foreign_requests(self):
        urls = []
        for entry in driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                urls.append(message["params"]["request"]["url"])
        return [url for url in urls if not url.startswith((origin() + "/", "data:", "blob:"))]

    def emulate(self, width, height, mobile=False):
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})
        driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": mobile})

    def grid(self):
        box = driver.find_element("id", "terminale")
        return int(box.get_attribute("data-columns")), int(box.get_attribute("data-rows"))

    def rows(self):
        return driver.execute_script(SCREEN_ROWS)

    def wait_for_rows(self, condition, what):
        try:
            return WebDriverWait(driver, TIMEOUT_SECONDS, poll_frequency=0.02).until(
                lambda _: condition(self.rows()))
        except Exception:
            self.fail(f"the terminal never showed {what}; it shows {self.rows()!r}")

    def reference_rows(self, text):
        columns, rows = self.grid()
        return driver.execute_async_script(REFERENCE_ROWS, text, columns, rows)

    def assert_screen_shows(self, text):
        """The page's terminal comes to show what a terminal shows for `text`."""
        expected = self.reference_rows(text)
        try:
            WebDriverWait(driver, TIMEOUT_SECONDS, poll_frequency=0.02).until(
                lambda _: self.rows() == expected)
        except Exception:
            self.assertEqual(self.rows(), expected)

    def status(self):
        return driver.find_element("id", "stato").text

    def wait_for_status(self, part):
        try:
            WebDriverWait(driver, TIMEOUT_SECONDS, poll_frequency=0.02).until(
                lambda _: part in self.status())
        except Exception:
            self.fail(f"the page's line never said {part!r}; it says {self.status()!r}")

    def type(self, text):
        actions = ActionChains(driver)
        for character in text:
            if character in KEY_OF_CONTROL:
                actions.send_keys(KEY_OF_CONTROL[character])
            elif ord(character) < 0x20:
                key = chr(ord(character) ^ 0x40).lower()
                actions.key_down(Keys.CONTROL).send_keys(key).key_up(Keys.CONTROL)
            else:
                actions.send_keys(character)
        actions.perform()

    def paste(self, text):
        driver.execute_script(PASTE, text)


class TypedCases(PageCase):
    def test_dialogue_cases_typed(self):
        # A person types Enter, not a carriage return inside a line.
        cases = [case for case in load_cases() if b"\r" not in case[3]]
        first = True
        for name, prompts, result, data in cases:
            with self.subTest(name):
                if not first:
                    self.type("\r")
                first = False
                self.wait_for_rows(lambda rows: rows[0] == FIRST_PROMPT.decode().rstrip(),
                                   "a new run")
                self.run_typed(data, *expected_run(prompts, result))

    def run_typed(self, data, output, error, status):
        """Types the input one line at a time, each once the program has
        taken the one before, and compares the screen after each."""
        outputs = {1: FIRST_PROMPT, 2: FIRST_PROMPT + SECOND_PROMPT,
                   3: output + error + PAUSE_TEXT}
        shown = FIRST_PROMPT.decode("latin-1")
        written = len(FIRST_PROMPT)
        deliveries = typed_deliveries(data)
        for (line, ending), phase in zip(deliveries, phases(deliveries)):
            self.type(line + ("\r" if ending else "\x04"))
            shown += echo_of(line, ending) + outputs[phase][written:].decode("latin-1")
            written = len(outputs[phase])
            self.assert_screen_shows(shown)
            if phase == 3:
                break
        self.assertEqual(written, len(outputs[3]), "the program still waits for input")
        self.type("x")
        self.assert_screen_shows(shown + "\r\n")
        self.wait_for_status(f"stato d'uscita {status}.")


class Editing(PageCase):
    def test_backspace_erases(self):
        self.type("9\x7f\u6f22\u5b57\x7f\x7f8 3O\x7f0\r10 15\r")
        self.assert_screen_shows("Dammi il primo tempo:  8 30\r\nDammi il secondo tempo:  10 15\r\n"
                                 "Delta tempo pari a secondi:  6300\r\n" + PAUSE_TEXT.decode())

    def test_ctrl_d_on_an_empty_line_ends_the_input(self):
        self.type("\x04")
        self.assert_screen_shows((FIRST_PROMPT + ERROR_LINE + PAUSE_TEXT).decode())
        self.type("x")
        self.wait_for_status("stato d'uscita 1.")

    def test_ctrl_c_ends_the_run_at_once(self):
        pause = "8 30 10 15\r\nDammi il secondo tempo:  Delta tempo pari a secondi:  6300\r\n"
        for index, (name, typed, shown) in enumerate((
                ("at the first prompt", "8", "8"),
                ("in the pause", "8 30 10 15\r", pause + PAUSE_TEXT.decode()))):
            with self.subTest(name):
                if index > 0:
                    self.type("\r")  # a new run, once the one before has ended
                    self.assert_screen_shows(FIRST_PROMPT.decode())
                self.type(typed + "\x03")
                self.wait_for_status("interrotta con Ctrl-C, stato d'uscita 130.")
                # Nothing more reaches the program: the key is the page's.
                self.type("9")
                self.assert_screen_shows(FIRST_PROMPT.decode() + shown + "^C")

    def test_paste_counts_as_typing(self):
        self.paste("8 30\n10 15\n")
        self.assert_screen_shows("Dammi il primo tempo:  8 30\r\n10 15\r\nDammi il secondo tempo:  "
                                 "Delta tempo pari a secondi:  6300\r\n" + PAUSE_TEXT.decode())

    def test_enter_starts_a_new_run(self):
        self.type("8 30 10 15\rx")
        self.wait_for_status("stato d'uscita 0.")
        self.type("a\r")
        self.assert_screen_shows(FIRST_PROMPT.decode())
        self.type("10 15 8 30\r")
        self.wait_for_rows(lambda rows: any(row.endswith("secondi:  -6300") for row in rows),
                           "-6300")


class HostileInput(PageCase):
    def test_a_mebibyte_paste(self):
        self.paste(" " * (1 << 20) + "8 30 10 15\n")
        self.wait_for_rows(lambda rows: any(row.endswith("secondi:  6300") for row in rows),
                           "the result")
        self.type("x")
        self.wait_for_status("stato d'uscita 0.")

    def test_control_characters_and_non_ascii_keys(self):
        for keys, status in (("\x01\x1b[A8 30\r", 1), ("\u00e8\u20ac 8\r", 1),
                             ("\x02\x05\x06\x07\x10\x12\x13\x15\x18\x19\r", 1)):
            with self.subTest(keys=keys):
                self.type(keys)
                self.wait_for_rows(lambda rows: any(row.startswith("Tempo non valido")
                                                    for row in rows), "the error line")
                self.type("x")
                self.wait_for_status(f"stato d'uscita {status}.")
                self.type("\r")
                self.wait_for_rows(lambda rows: rows[0] == FIRST_PROMPT.decode().rstrip(),
                                   "a new run")


class Screens(PageCase):
    def test_both_sizes_and_a_resize(self):
        self.type("8 30\r10 15\r")
        self.wait_for_rows(lambda rows: PAUSE_TEXT.decode().rstrip() in rows, "the pause")
        for name, (width, height), least in (("desktop", DESKTOP, 80), ("phone", PHONE, 38)):
            with self.subTest(name):
                self.emulate(width, height, mobile=width < 500)
                WebDriverWait(driver, TIMEOUT_SECONDS, poll_frequency=0.02).until(
                    lambda _: self.grid()[0] >= least and self.fits(width),
                    f"at {width} px: {self.grid()} columns and rows, or wider than the screen")
                self.assertLessEqual(driver.execute_script(
                    "return document.documentElement.scrollWidth"), width, "scrolls sideways")
                driver.save_screenshot(os.path.join(screenshots, f"{name}.png"))

    def fits(self, width):
        right = driver.execute_script(
            "return document.querySelector('#terminale .xterm-screen')"
            ".getBoundingClientRect().right")
        return right <= width

    def test_tapping_the_terminal_brings_up_the_keyboard(self):
        self.emulate(*PHONE, mobile=True)
        driver.execute_script("document.activeElement.blur()")
        box = driver.find_element("id", "terminale").rect
        point = {"x": box["x"] + box["width"] / 2, "y": box["y"] + box["height"] / 2}
        for kind, points in (("touchStart", [point]), ("touchEnd", [])):
            driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points})
        WebDriverWait(driver, TIMEOUT_SECONDS, poll_frequency=0.02).until(
            lambda _: driver.execute_script(
                "return document.activeElement.classList.contains('xterm-helper-textarea')"),
            "the terminal's text area did not take the focus")


class Accessibility(PageCase):
    def test_prompts_and_result_in_the_accessibility_tree(self):
        self.type("8 30\r10 15\r")
        self.wait_for_rows(lambda rows: PAUSE_TEXT.decode().rstrip() in rows, "the pause")
        for text in ("Dammi il primo tempo:", "Dammi il secondo tempo:",
                     "Delta tempo pari a secondi:  6300"):
            with self.subTest(text):
                WebDriverWait(driver, TIMEOUT_SECONDS, poll_frequency=0.05).until(
                    lambda _: any(text in name for name in self.accessible_names()),
                    f"{text!r} is not in the accessibility tree")

    def accessible_names(self):
        nodes = driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]
        return [node.get("name", {}).get("value", "") for node in nodes]

    def test_page_language_title_and_icon(self):
        self.assertEqual(driver.execute_script("return document.documentElement.lang"), "it")
        self.assertEqual(driver.title, "deltatempo")
        icon = driver.execute_script(
            "const link = document.querySelector('link[rel=icon]');"
            "return fetch(link.href).then((response) => response.status + ' ' + link.href)")
        self.assertEqual(icon, "200 " + origin() + "/deltatempo.svg")


if __name__ == "__main__":
    site, screenshots = sys.argv[1], sys.argv[2]
    os.makedirs(screenshots, exist_ok=True)
    unittest.main(argv=[sys.argv[0], "-v"])
