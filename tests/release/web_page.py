# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""An unpacked site, served on the loopback and typed into in headless
Chromium as a person types a whole run, with tests/web/browser.py's page
driver: the result and the pause on the screen, a key, and the page's line
that tells how the run ended. Like browser.py, it fails on a console error,
a Content-Security-Policy violation or a request to another origin.

    web_page.py SITE

Runs under Debian's /usr/bin/python3, where python3-selenium loads.
"""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "web"))
import browser  # noqa: E402
from program_texts import PAUSE_TEXT  # noqa: E402  (browser.py puts tests/ on the path)


class TypicalRun(browser.PageCase):
    def test_a_typed_run_to_its_end(self):
        self.type("8 30\r10 15\r")
        self.assert_screen_shows("Dammi il primo tempo:  8 30\r\nDammi il secondo tempo:  10 15\r\n"
                                 "Delta tempo pari a secondi:  6300\r\n" + PAUSE_TEXT.decode())
        self.type("x")
        self.wait_for_status("stato d'uscita 0.")


def setUpModule():
    browser.setUpModule()


def tearDownModule():
    browser.tearDownModule()


if __name__ == "__main__":
    browser.site = sys.argv[1]
    unittest.main(argv=[sys.argv[0], "-v"])
