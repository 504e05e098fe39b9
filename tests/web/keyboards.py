# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""The page typed into by each kind of keyboard, in Debian's headless
Chromium or in WebKit (WebKitWebDriver and its MiniBrowser, in the X
server that xvfb-run gives it), through Debian's selenium: the rows of
keyboards.js, and a typed run offline after one visit. The rows are
the page's own script's; this driver only loads, injects and does what
a row asks of it.

    keyboards.py chromium|webkit SITE CASES NPM SCREENSHOTS

CASES is typed_cases.py's JSON; NPM the folder where npm installed the
tests' packages (axe-core); the screenshots go to SCREENSHOTS.
"""

import json
import os
import shutil
import sys
import tempfile
import time
import unittest
import warnings
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.common.actions import interaction
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.actions.pointer_input import PointerInput
from selenium.webdriver.webkitgtk.options import Options as WebKitOptions

from chromium_page import (DESKTOP, POLL_SECONDS, TIMEOUT_SECONDS, emulate, find_minibrowser,
                           open_browser, removed_after_quit, serve, type_keys)

SCRIPT_TIMEOUT_SECONDS = 300
# MiniBrowser's toolbar would hold its window wider than a phone's screen.
NARROW_TOOLBAR = "entry, button { min-width: 0; padding: 0; }\n"

engine = None
site = None
cases = None
screenshots = None
page_script = None


class Chromium:
    capabilities = ["devtools"]

    def __init__(self):
        self.driver = open_browser()

    def set_viewport(self, width, height):
        emulate(self.driver, width, height, mobile=width < DESKTOP[0])

    def console_messages(self):
        """The console's messages since the last call, of every level: the
        browser's own too, and those before keyboards.js was injected."""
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
        # scripts write there keyboards.js sees from within.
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
            while self.page_size() == shown:
                if time.monotonic() > deadline:
                    raise AssertionError(f"MiniBrowser shows the page at {shown}, not {width}x{height},"
                                         f" {TIMEOUT_SECONDS} s after its window was resized")
                time.sleep(POLL_SECONDS)

    def page_size(self):
        return self.driver.execute_script("return [innerWidth, innerHeight]")


ENGINES = {"chromium": Chromium, "webkit": WebKit}


class Page:
    """The page in the engine's browser, with keyboards.js injected."""

    def __init__(self, browser, origin):
        self.browser = browser
        self.driver = browser.driver
        self.origin = origin
        self.driver.set_script_timeout(SCRIPT_TIMEOUT_SECONDS)
        browser.set_viewport(*DESKTOP)

    def load(self):
        self.driver.get(self.origin + "/index.html")
        self.driver.execute_script(page_script)

    def call(self, method, *arguments):
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            f"window.deltatempoKeyboards.{method}(...[...arguments].slice(0, -1)).then(done);",
            *arguments)

    def rows(self):
        return self.driver.execute_script(
            "return window.deltatempoKeyboards.rows(arguments[0], arguments[1])",
            cases, self.browser.capabilities)

    def run(self, row):
        """The row's result, once it has ended, doing what it asks; any
        console message fails it."""
        turn = self.call("start", row, cases, self.browser.capabilities)
        while "action" in turn:
            self.act(turn["action"])
            turn = self.call("resume")
        result = turn["result"]
        logged = self.browser.console_messages()
        if not logged:
            return result
        failures = [result.get("failure"), "the console: " + "; ".join(logged)]
        return {"passed": False, "failure": "; ".join(filter(None, failures))}

    def act(self, action):
        if "keys" in action:
            type_keys(self.driver, action["keys"])
        elif "devtools" in action:
            self.driver.execute_cdp_cmd(*action["devtools"])
        elif "tap" in action:
            self.browser.tap(self.driver.find_element("css selector", action["tap"]))
        elif "viewport" in action:
            self.browser.set_viewport(*action["viewport"])
        elif "screenshot" in action:
            self.driver.save_screenshot(os.path.join(
                screenshots, f"{action['screenshot']}-{engine}.png"))
        else:
            raise AssertionError(f"a row asks for {action}")


class Keyboards(unittest.TestCase):
    def setUp(self):
        self.browser = ENGINES[engine]()
        self.server = serve(site)
        self.page = Page(self.browser, self.server.origin)

    def tearDown(self):
        self.browser.driver.quit()
        self.server.shutdown()
        self.server.server_close()

    def test_the_table(self):
        # Each row in a page of its own after a failure, else in the page
        # that the row before left, as a person goes on.
        self.page.load()
        failed = False
        for row in self.page.rows():
            with self.subTest(row):
                if failed:
                    self.page.load()
                failed = True
                result = self.page.run(row)
                failed = not result["passed"]
                print(f"{row} ... {'ok' if result['passed'] else 'FAIL'}", file=sys.stderr)
                self.assertTrue(result["passed"], result.get("failure"))

    def test_a_typed_run_offline_after_one_visit(self):
        self.page.load()
        self.assertIs(self.page.call("controlled"), True)
        # A server that is gone refuses every request.
        self.server.shutdown()
        self.server.server_close()
        self.page.load()
        result = self.page.run("a desktop's keys: typical_two_lines")
        self.assertTrue(result["passed"], result.get("failure"))


def main():
    global engine, site, cases, screenshots, page_script
    engine, site, cases_file, npm, screenshots = sys.argv[1:6]
    cases = json.loads(Path(cases_file).read_text(encoding="utf-8"))
    page_script = "\n".join(Path(path).read_text(encoding="utf-8") for path in (
        Path(npm, "node_modules", "axe-core", "axe.min.js"), Path(__file__).with_name("keyboards.js")))
    os.makedirs(screenshots, exist_ok=True)
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
