# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""The page typed into by each kind of keyboard, in Debian's headless
Chromium or in WebKit (WebKitWebDriver and its MiniBrowser, in the X
server of its desktop session), through Debian's selenium: the rows of
keyboards.js, and a typed run offline after one visit. The rows are
the page's own script's; this driver only loads, injects and does what
a row asks of it.

    keyboards.py chromium|webkit SITE CASES NPM SCREENSHOTS

CASES is typed_cases.py's JSON; NPM the folder where npm installed the
tests' packages (axe-core); the screenshots go to SCREENSHOTS.
"""

import json
import os
import sys
import unittest
from pathlib import Path

from page_harness import DESKTOP, ENGINES, serve, type_keys

SCRIPT_TIMEOUT_SECONDS = 300

engine = None
site = None
cases = None
screenshots = None
page_script = None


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
