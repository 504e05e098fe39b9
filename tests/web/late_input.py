# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""Input that comes late and in pieces, as a person types it: every read
of the dialogue and the pause's wait must sleep until it comes and then go
on where it was, through the node command and in the page.

    late_input.py SITE COMMAND...

Through COMMAND (node deltatempo.cjs), each run of the dialogue's table
gets its input one byte at a time, each once the program waits for it, and
its pause key once the pause is on screen. In the page, in Chromium, each
line and the pause key are typed once the program waits for them; and a
line typed before the terminal has come, into the field that holds its
place, reaches the program once it runs.
"""

import os
import queue
import subprocess
import sys
import threading
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from end_to_end import expected_run, load_cases  # noqa: E402
from program_texts import (FIRST_PROMPT, PAUSE_LINE, PAUSE_TEXT, RESULT_LABEL,  # noqa: E402
                           SECOND_PROMPT)
from page_harness import PageCase, RecordingHandler, open_browser, serve, wait_for  # noqa: E402

# Long enough for the program to have read what came before and to be
# asleep in its next read.
PIECE_GAP_SECONDS = 0.03
TIMEOUT_SECONDS = 60
# How long the program may take to end once it has its key.
EXIT_SECONDS = 10
WHITE_SPACE = b" \t\n\v\f\r"
DIGITS = b"0123456789"

site = None
command = []


class Output:
    """A process's standard output as it comes."""

    def __init__(self, stream):
        self.received = b""
        self.ended = False
        self.pieces = queue.Queue()
        threading.Thread(target=self.collect, args=(stream,), daemon=True).start()

    def collect(self, stream):
        while piece := os.read(stream.fileno(), 4096):
            self.pieces.put(piece)
        self.pieces.put(None)

    def take(self, seconds):
        """The next piece into `received`; False once the output has ended
        or when none came within `seconds`."""
        if self.ended:
            return False
        try:
            piece = self.pieces.get(timeout=seconds)
        except queue.Empty:
            return False
        self.ended = piece is None
        self.received += piece or b""
        return not self.ended

    def wait_for(self, text, seconds=TIMEOUT_SECONDS):
        """Whether `text` comes within `seconds`."""
        deadline = time.monotonic() + seconds
        while text not in self.received:
            if not self.take(max(0, deadline - time.monotonic())):
                return text in self.received
        return True

    def rest(self):
        while self.take(TIMEOUT_SECONDS):
            pass
        return self.received


def send(process, data):
    try:
        process.stdin.write(data)
        process.stdin.flush()
    except BrokenPipeError:
        pass


def waits_for_the_end(data):
    """Whether the dialogue, given all of `data`, still waits for the
    input's end, before which no pause can come: a count that the last
    byte may continue, or fewer than four counts and nothing after them.
    Any other byte ends a count, or the reading (Ctrl-Z, or no digits)."""
    at = 0
    for _ in range(4):
        while at < len(data) and data[at] in WHITE_SPACE:
            at += 1
        if at < len(data) and data[at] in b"+-":
            at += 1
        digits_from = at
        while at < len(data) and data[at] in DIGITS:
            at += 1
        if at == len(data):
            return True
        if at == digits_from:
            return False
    return False


def run_in_pieces(data, pause_key=b"x"):
    """The command's output, error output and status when every byte of
    `data` that the dialogue reads, then the pause key, comes only once the
    program waits. Input whose last count has nothing after it ends there,
    as the count may go on until the input ends."""
    with subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, bufsize=0) as process:
        output = Output(process.stdout)
        output.wait_for(FIRST_PROMPT)
        for byte in data:
            time.sleep(PIECE_GAP_SECONDS)
            # Input past what the dialogue reads meets the pause instead.
            if output.wait_for(PAUSE_TEXT, seconds=0):
                break
            send(process, bytes([byte]))
        # The key ends the pause by itself: standard input stays open until
        # the program has ended, so that its end cannot stand in for the key.
        if not waits_for_the_end(data) and output.wait_for(PAUSE_TEXT):
            time.sleep(PIECE_GAP_SECONDS)
            send(process, pause_key)
        else:
            process.stdin.close()
        try:
            status = process.wait(timeout=EXIT_SECONDS)
        except subprocess.TimeoutExpired:
            process.kill()
            status = "still running"
        return output.rest(), process.stderr.read(), status


class NodeCommand(unittest.TestCase):
    def test_dialogue_cases_in_pieces(self):
        for name, prompts, result, data in load_cases():
            with self.subTest(name):
                output, error, status = expected_run(prompts, result)
                self.assertEqual(run_in_pieces(data), (output + PAUSE_LINE, error, status))


def setUpModule():
    PageCase.driver = open_browser()
    PageCase.server = serve(site)


def tearDownModule():
    PageCase.driver.quit()
    PageCase.server.shutdown()


class Page(PageCase):
    def wait_then_type(self, text):
        time.sleep(PIECE_GAP_SECONDS * 10)
        self.type(text)

    def wait_for_text(self, text, what):
        self.wait_for_rows(lambda rows: text.decode().rstrip() in "\n".join(rows), what)

    def end_with_a_late_key(self, screen):
        """The screen before the pause's key, then the key, late."""
        self.assert_screen_shows(screen.decode())
        self.wait_then_type("x")
        self.wait_for_status("stato d'uscita 0")

    def test_typical_run_typed_late(self):
        self.wait_then_type("8 30\n")
        self.wait_for_text(SECOND_PROMPT, "the second prompt")
        self.wait_then_type("10 15\n")
        self.wait_for_text(PAUSE_TEXT, "the pause")
        self.end_with_a_late_key(FIRST_PROMPT + b"8 30\r\n" + SECOND_PROMPT + b"10 15\r\n"
                                 + RESULT_LABEL + b"6300\r\n" + PAUSE_TEXT)

    def test_time_in_pieces_across_lines(self):
        for piece in ("8", "\n", "30 10", "\n"):
            self.wait_then_type(piece)
        self.wait_for_text(SECOND_PROMPT, "the second prompt")
        self.wait_then_type("15\n")
        self.wait_for_text(PAUSE_TEXT, "the pause")
        self.end_with_a_late_key(FIRST_PROMPT + b"8\r\n30 10\r\n" + SECOND_PROMPT + b"15\r\n"
                                 + RESULT_LABEL + b"6300\r\n" + PAUSE_TEXT)


class HeldTerminal(RecordingHandler):
    """Answers for xterm.js only once the server's `released` is set: the
    page, loaded as far as that, waits for its terminal, as on a slow line."""

    def do_GET(self):
        if self.path.startswith("/xterm.mjs"):
            self.server.released.wait()
        super().do_GET()


def press_keys(driver, text):
    """Keys as the browser gets them from the keyboard, through DevTools:
    WebDriver's own keys would wait for the load, which the held
    terminal holds back."""
    for character in text:
        key = {"\n": {"key": "Enter", "code": "Enter", "windowsVirtualKeyCode": 13, "text": "\r"}}.get(
            character, {"key": character, "text": character})
        driver.execute_cdp_cmd("Input.dispatchKeyEvent", {"type": "keyDown", **key})
        driver.execute_cdp_cmd("Input.dispatchKeyEvent", {"type": "keyUp", "key": key["key"]})


class TypedBeforeTheTerminal(PageCase):
    def setUp(self):
        self.held = serve(site, HeldTerminal)
        self.held.released = threading.Event()
        self.addCleanup(self.held.shutdown)
        self.addCleanup(self.held.released.set)
        self.emulate(*self.size)
        self.driver.get_log("browser")
        self.driver.get_log("performance")

    def origin(self):
        return self.held.origin

    def focused(self):
        return self.driver.execute_cdp_cmd("Runtime.evaluate", {
            "expression": "document.activeElement.id", "returnByValue": True})["result"].get("value")

    def test_a_line_typed_before_the_terminal_came(self):
        self.driver.execute_cdp_cmd("Page.navigate", {"url": self.origin() + "/index.html"})
        wait_for(self.focused, "the page's own field in focus", holds=lambda id: id == "campo-iniziale")
        press_keys(self.driver, "8 30\n")
        self.held.released.set()
        self.wait_until(lambda: self.driver.find_element("id", "terminale").get_attribute("data-rows"),
                        "the terminal")
        self.assert_screen_shows((FIRST_PROMPT + b"8 30\r\n" + SECOND_PROMPT).decode())


def main():
    global site, command
    site, *command = sys.argv[1:]
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
