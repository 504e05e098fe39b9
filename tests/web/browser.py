# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""The program's web page in headless Chromium: hostile input, both
screen sizes, a tap that brings up the keyboard, the accessibility tree,
the page on screen before its program is asked for, and the page's policy
as written. Every test fails on any console message, an error on the
page, a Content-Security-Policy violation or a request to another origin
(page_harness.py). The keyboards and the typed runs, in every engine,
are keyboards.js's.

    browser.py SITE SCREENSHOTS

SITE is the built site (build/web/site); the screenshots go to the folder
SCREENSHOTS.
"""

import os
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from program_texts import FIRST_PROMPT, PAUSE_TEXT  # noqa: E402
from page_harness import (DESKTOP, EXPECTED_POLICY, PageCase, directives_of,  # noqa: E402
                          open_browser, serve, wait_for)

PHONE = (360, 640)
POLICIES = """
return [...document.querySelectorAll('meta[http-equiv="Content-Security-Policy" i]')]
    .map((meta) => meta.content);
"""
# When the first paint was on screen, and when the terminal's and the
# program's files were asked for.
PROGRAM_FILES = ["deltatempo.js", "deltatempo.wasm", "main.js", "xterm.mjs"]
LOAD_ORDER = """
const [paint] = performance.getEntriesByName('first-contentful-paint');
return [paint ? paint.startTime : null, performance.getEntriesByType('resource')
    .map((entry) => [entry.name.split('/').pop(), entry.startTime])
    .filter(([name]) => arguments[0].includes(name))];
"""

site = None
screenshots = None
driver = None


def setUpModule():
    global driver
    driver = PageCase.driver = open_browser()
    PageCase.server = serve(site)


def tearDownModule():
    driver.quit()
    PageCase.server.shutdown()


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
                wait_for(lambda: (self.grid(), self.fits(width)),
                         f"at {width} px, {least} columns or more within the screen",
                         holds=lambda seen: seen[0][0] >= least and seen[1])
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
        self.wait_until(lambda: driver.execute_script(
            "return document.activeElement.classList.contains('xterm-helper-textarea')"),
            "the focus in the terminal's text area")


class Accessibility(PageCase):
    def test_prompts_and_result_in_the_accessibility_tree(self):
        self.type("8 30\r10 15\r")
        self.wait_for_rows(lambda rows: PAUSE_TEXT.decode().rstrip() in rows, "the pause")
        for text in ("Dammi il primo tempo:", "Dammi il secondo tempo:",
                     "Delta tempo pari a secondi:  6300"):
            with self.subTest(text):
                self.wait_until(lambda: any(text in name for name in self.accessible_names()),
                                f"{text!r} in the accessibility tree", poll=0.05)

    def accessible_names(self):
        nodes = driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]
        return [node.get("name", {}).get("value", "") for node in nodes]

    def test_page_language_title_and_icon(self):
        self.assertEqual(driver.execute_script("return document.documentElement.lang"), "it")
        self.assertEqual(driver.title, "deltatempo")
        icon = driver.execute_script(
            "const link = document.querySelector('link[rel=icon]');"
            "return fetch(link.href).then((response) => response.status + ' ' + link.href)")
        self.assertEqual(icon, "200 " + self.origin() + "/deltatempo.svg")


class Loading(PageCase):
    def test_the_page_is_on_screen_before_its_program_is_asked_for(self):
        painted, requests = driver.execute_script(LOAD_ORDER, PROGRAM_FILES)
        self.assertIsNotNone(painted, "no first contentful paint")
        self.assertEqual(sorted({name for name, _ in requests}), PROGRAM_FILES)
        early = [f"{name} at {start:.1f} ms" for name, start in requests if start < painted]
        self.assertEqual(early, [], f"asked for before the first paint at {painted:.1f} ms")


class Policy(PageCase):
    def test_the_policy_as_written(self):
        [policy] = driver.execute_script(POLICIES)
        self.assertEqual(directives_of(policy), EXPECTED_POLICY)


if __name__ == "__main__":
    site, screenshots = sys.argv[1], sys.argv[2]
    os.makedirs(screenshots, exist_ok=True)
    unittest.main(argv=[sys.argv[0], "-v"])
