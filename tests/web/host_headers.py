# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""The site served as its _headers file tells a host to serve it, the
file read as Netlify and Cloudflare Pages read it: a typical run in
headless Chromium with no Content-Security-Policy violation, console
message or error (page_harness.py), the policy of the header the page's
own with frame-ancestors 'none', every file with a cache policy, and the
page refused in another site's frame.

    host_headers.py SITE
"""

import re
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from program_texts import PAUSE_TEXT  # noqa: E402
from page_harness import (EXPECTED_POLICY, PageCase, RecordingHandler,  # noqa: E402
                          directives_of, open_browser, serve, wait_for)

HOST_POLICY = dict(EXPECTED_POLICY, **{"frame-ancestors": ["'none'"]})
# The page's answer to a fetch of its own address: the headers that came.
HEADERS_OF = """
const [path, names, done] = arguments;
fetch(path, { cache: 'no-store' }).then((response) =>
    done(Object.fromEntries(names.map((name) => [name, response.headers.get(name)]))));
"""
# Where the frame went: an address of another origin, or of the browser's
# error page, is readable only from inside it.
FRAME_PAGE = '<!DOCTYPE html>\n<title>framing</title>\n<iframe src="{}"></iframe>\n'

site = None
driver = None


def header_rules(text):
    """The rules of a _headers file: (path pattern, [(name, value)]) in
    its order. A pattern is a path, * in it matching any characters;
    placeholders and other forms are not read here, so a file that uses
    them fails the test rather than being half understood."""
    rules = []
    for number, line in enumerate(text.splitlines(), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        if not line[0].isspace():
            if not re.fullmatch(r"/[^\s:]*", line):
                raise ValueError(f"_headers line {number}: not a path pattern: {line!r}")
            rules.append((line, []))
        elif rules and ":" in line:
            name, _, value = line.strip().partition(":")
            rules[-1][1].append((name.strip(), value.strip()))
        else:
            raise ValueError(f"_headers line {number}: not a header of a path: {line!r}")
    return rules


def headers_for(rules, path):
    pattern_of = lambda rule: re.escape(rule).replace(r"\*", ".*")  # noqa: E731
    return [header for rule, headers in rules
            if re.fullmatch(pattern_of(rule), path) for header in headers]


class HostHandler(RecordingHandler):
    """Serves the site with the headers that the server's `rules` give
    each path, as a host that reads _headers does."""

    def end_headers(self):
        for name, value in headers_for(self.server.rules, self.path.split("?")[0]):
            self.send_header(name, value)
        super().end_headers()


def setUpModule():
    global driver
    PageCase.server = serve(site, HostHandler)
    PageCase.server.rules = header_rules((Path(site) / "_headers").read_text(encoding="utf-8"))
    driver = PageCase.driver = open_browser()


def tearDownModule():
    driver.quit()
    PageCase.server.shutdown()


class Headers(unittest.TestCase):
    def test_every_file_has_the_policy_and_a_cache_policy(self):
        for path in sorted(Path(site).iterdir()):
            with self.subTest(path.name):
                headers = dict(headers_for(PageCase.server.rules, "/" + path.name))
                self.assertEqual(directives_of(headers.get("Content-Security-Policy", "")),
                                 HOST_POLICY)
                self.assertIn("Cache-Control", headers)


class WithTheHostsHeaders(PageCase):
    def test_a_typical_run(self):
        self.type("8 30\r10 15\r")
        self.wait_for_rows(lambda rows: PAUSE_TEXT.decode().rstrip() in rows, "the pause")
        self.assertIn("Delta tempo pari a secondi:  6300", self.rows())
        self.type("x")
        self.wait_for_status("stato d'uscita 0.")

    def test_the_page_came_with_the_headers(self):
        got = driver.execute_async_script(HEADERS_OF, "index.html",
                                          ["content-security-policy", "cache-control"])
        self.assertEqual(directives_of(got["content-security-policy"] or ""), HOST_POLICY)
        self.assertEqual(got["cache-control"],
                         dict(headers_for(PageCase.server.rules, "/index.html"))["Cache-Control"])


class Framed(unittest.TestCase):
    """Another site's page that frames this one: the browser shows its
    error page in the frame in place of the page."""

    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="deltatempo-framing-"))
        (self.folder / "index.html").write_text(
            FRAME_PAGE.format(PageCase.server.origin + "/index.html"), encoding="utf-8")
        self.framing = serve(self.folder)

    def tearDown(self):
        driver.switch_to.default_content()
        self.framing.shutdown()
        self.framing.server_close()
        shutil.rmtree(self.folder)
        driver.get_log("browser")  # the refusal, which Chromium logs

    def test_the_page_refuses_to_be_framed(self):
        driver.get(self.framing.origin + "/index.html")
        driver.switch_to.frame(driver.find_element("tag name", "iframe"))
        where = wait_for(lambda: driver.execute_script(
            "return document.readyState === 'complete' && location.href !== 'about:blank'"
            " && location.href"), "the frame's load")
        self.assertTrue(where.startswith("chrome-error:"), f"the frame shows {where}")


if __name__ == "__main__":
    site = sys.argv[1]
    unittest.main(argv=[sys.argv[0], "-v"])
