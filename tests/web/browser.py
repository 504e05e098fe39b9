# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""The program's web page in headless Chromium, typed into as a person
types: what the terminal shows, the line editing, the keys, the page's
line after each run, both screen sizes and the accessibility tree. Every
test fails on a console error, a Content-Security-Policy violation or a
request to another origin (chromium_page.py).

    browser.py SITE SCREENSHOTS

SITE is the built site (build/web/site); the screenshots go to the folder
SCREENSHOTS.
"""

import os
import sys
import unittest
from pathlib import Path

from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from end_to_end import expected_run, load_cases  # noqa: E402
from program_texts import ERROR_LINE, FIRST_PROMPT, PAUSE_TEXT, SECOND_PROMPT  # noqa: E402
from chromium_page import DESKTOP, TIMEOUT_SECONDS, PageCase, open_browser, serve  # noqa: E402

PHONE = (360, 640)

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

    def test_ctrl_u_erases_the_line_and_ctrl_w_the_last_word(self):
        self.type("9\u6f22\u5b57 99\x158 3x\t \x1730\r10 15\r")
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
        self.assertEqual(icon, "200 " + self.origin() + "/deltatempo.svg")


if __name__ == "__main__":
    site, screenshots = sys.argv[1], sys.argv[2]
    os.makedirs(screenshots, exist_ok=True)
    unittest.main(argv=[sys.argv[0], "-v"])
