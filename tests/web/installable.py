# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""The web page as an installed app, in headless Chromium: installable
with no error and every icon of its manifest there; a new build served
once the user chooses it, with the old cache gone and another app's
cache on the same origin left as it was; and a page that works the same without service
workers (a typed run offline after one visit is keyboards.js's). Each
class serves its own copy of the site, on an origin of its own, so no
other test's service worker controls its page. Every test fails on any
console message, an error on the page, a policy violation or a request
to another origin.

    installable.py SITE CMAKE WORKER_SCRIPT VERSION

SITE is the built site, of the release VERSION; CMAKE with WORKER_SCRIPT
(web/build_tools/service_worker.cmake) writes a site's service worker again, as the
build does.
"""

import json
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

from page_harness import PageCase, open_browser, serve, wait_for, write_release
from page_texts import update_notice

site = None
cmake = None
worker_script = None
version = None
driver = None

# Each icon of the manifest as the page fetches it: its status, type,
# first bytes and size as an image; and for a maskable one, how many of
# its pixels outside the central circle of 80% of its side differ from
# its corner, and how many inside do.
ICON_AS_LOADED = """
const [source, done] = arguments;
(async () => {
    const manifest = document.querySelector('link[rel=manifest]').href;
    const response = await fetch(new URL(source, manifest));
    const blob = await response.blob();
    const signature = [...new Uint8Array(await blob.slice(0, 8).arrayBuffer())];
    const image = await createImageBitmap(blob);
    const canvas = new OffscreenCanvas(image.width, image.height);
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, image.width, image.height).data;
    const corner = pixels.slice(0, 4).join();
    const counts = { outside: 0, inside: 0 };
    const radius = 0.4 * image.width;
    for (let y = 0; y < image.height; ++y) {
        for (let x = 0; x < image.width; ++x) {
            const at = 4 * (y * image.width + x);
            if (pixels.slice(at, at + 4).join() !== corner) {
                const away = Math.hypot(x + 0.5 - image.width / 2, y + 0.5 - image.height / 2);
                counts[away > radius ? 'outside' : 'inside'] += 1;
            }
        }
    }
    done({ status: response.status, type: blob.type, signature,
           size: `${image.width}x${image.height}`, ...counts });
})().catch((error) => done({ error: String(error) }));
"""
PNG_SIGNATURE = [0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]
# Resolves once a service worker is active and controls the page.
CONTROLLED = """
const done = arguments[0];
navigator.serviceWorker.ready.then(() => {
    const check = () => (navigator.serviceWorker.controller
        && navigator.serviceWorker.controller.state === 'activated'
        ? done(true) : setTimeout(check, 20));
    check();
});
"""
CACHE_NAMES = "caches.keys().then(arguments[0])"
# Where the worker keeps which build each open page is of.
PAGES_STORE = "deltatempo-pages "
# Another app of the same origin, with a cache of its own.
ANOTHER_APP = "another app"
ANOTHER_APPS_FILE = "/another-app/data.txt"
ANOTHER_APPS_DATA = "the other app's own data"
PUT_ANOTHER_APPS_CACHE = """
const [name, path, text, done] = arguments;
caches.open(name).then((cache) => cache.put(path, new Response(text))).then(() => done(true));
"""
ANOTHER_APPS_CACHED = """
const [name, path, done] = arguments;
caches.has(name)
    .then((kept) => kept && caches.open(name).then((cache) => cache.match(path)))
    .then((response) => (response ? response.text() : response))
    .then(done);
"""


def setUpModule():
    global driver
    driver = PageCase.driver = open_browser()


def tearDownModule():
    driver.quit()


class OwnSite(PageCase):
    """A copy of the built site, as `prepare` leaves it, on its own origin."""

    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="deltatempo-site-"))
        shutil.copytree(site, cls.folder, dirs_exist_ok=True)
        cls.prepare(cls.folder)
        cls.server = serve(cls.folder)

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        shutil.rmtree(cls.folder, ignore_errors=True)

    @classmethod
    def prepare(cls, folder):
        pass

    def manifest(self):
        return json.loads((self.folder / "manifest.webmanifest").read_text(encoding="utf-8"))

    def wait_until_controlled(self):
        driver.set_script_timeout(20)
        self.assertTrue(driver.execute_async_script(CONTROLLED),
                        "no active service worker controls the page")

    def cache_names(self):
        return driver.execute_async_script(CACHE_NAMES)

    def type_the_typical_run(self):
        self.type("8 30\r10 15\r")
        self.wait_for_rows(lambda rows: any(row.endswith("secondi:  6300") for row in rows),
                           "the result 6300")
        self.wait_for_rows(lambda rows: any(row.startswith("Premere un tasto") for row in rows),
                           "the pause")
        self.type("x")
        self.wait_for_status("Esecuzione finita, stato d'uscita 0.")


class Installable(OwnSite):
    def test_no_installability_errors(self):
        self.wait_until_controlled()
        errors = driver.execute_cdp_cmd("Page.getInstallabilityErrors", {})
        self.assertEqual(errors["installabilityErrors"], [])

    def test_the_manifest_matches_the_page(self):
        answer = driver.execute_cdp_cmd("Page.getAppManifest", {})
        self.assertEqual(answer["errors"], [])
        self.assertEqual(answer["url"], self.origin() + "/manifest.webmanifest")
        manifest = json.loads(answer["data"])
        background = driver.execute_script(
            "return getComputedStyle(document.body).backgroundColor")
        page_colour = "#{:02x}{:02x}{:02x}".format(
            *map(int, background.removeprefix("rgb(").removesuffix(")").split(",")))
        theme = driver.execute_script(
            "return document.querySelector('meta[name=theme-color]').content")
        for field, expected in (("name", "deltatempo"), ("short_name", "deltatempo"),
                                ("description", "Secondi tra due orari"), ("lang", "it"),
                                ("start_url", "./"), ("scope", "./"), ("display", "standalone"),
                                ("theme_color", page_colour), ("background_color", page_colour)):
            with self.subTest(field):
                self.assertEqual(manifest[field], expected)
        self.assertEqual(theme, page_colour, "the page's theme-color")

    def test_every_icon_loads(self):
        icons = self.manifest()["icons"]
        self.assertEqual(sorted((icon["sizes"], icon.get("purpose", "any")) for icon in icons),
                         [("192x192", "any"), ("512x512", "any"), ("512x512", "maskable")])
        for icon in icons:
            with self.subTest(icon["src"]):
                loaded = driver.execute_async_script(ICON_AS_LOADED, icon["src"])
                self.assertEqual((loaded.get("status"), loaded.get("type"), loaded.get("signature"),
                                  loaded.get("size")),
                                 (200, icon["type"], PNG_SIGNATURE, icon["sizes"]), loaded)
                self.assertGreater(loaded["inside"], 0, "an empty icon")
                if icon.get("purpose") == "maskable":
                    self.assertEqual(loaded["outside"], 0, "drawn outside the safe zone")


class Update(OwnSite):
    OLD = "Secondi tra due orari: scrivere"
    NEW = "Secondi tra due orari, di nuovo: scrivere"

    def test_the_new_site_once_the_user_chooses_it(self):
        self.wait_until_controlled()
        [old_cache] = self.own_caches()
        driver.execute_async_script(PUT_ANOTHER_APPS_CACHE, ANOTHER_APP, ANOTHER_APPS_FILE,
                                    ANOTHER_APPS_DATA)
        self.rebuild_with_a_new_explanation()
        # The first load still shows the site that the cache holds, finds
        # the new one and says so; a reload is still the old site, as the
        # new one waits for the user.
        for load in ("the first load", "a reload"):
            driver.refresh()
            self.wait_for_first_prompt()
            self.assertIn(self.OLD, self.explanation(), f"{load} after the new build")
            wait_for(self.notice, f"the notice, on {load}",
                     holds=lambda notice: notice == update_notice())
        # Nothing typed yet, so "Aggiorna" switches at once.
        driver.find_element("id", "aggiorna").click()
        self.wait_until(lambda: self.NEW in self.explanation(), "the new site after Aggiorna")
        self.wait_for_first_prompt()
        self.wait_until_controlled()
        [new_cache] = self.wait_until(lambda: self.one_new_cache(old_cache),
                                      "the new cache alone, the old one gone")
        self.assertEqual(self.notice(), "")
        # Only the old version's cache went: another app's is not ours.
        self.assertEqual(driver.execute_async_script(ANOTHER_APPS_CACHED, ANOTHER_APP,
                                                     ANOTHER_APPS_FILE), ANOTHER_APPS_DATA,
                         "another app's cache after the update")

    def own_caches(self):
        return [name for name in self.cache_names()
                if name != ANOTHER_APP and not name.startswith(PAGES_STORE)]

    def one_new_cache(self, old_cache):
        names = self.own_caches()
        return names if len(names) == 1 and names != [old_cache] else None

    def rebuild_with_a_new_explanation(self):
        page = self.folder / "index.html"
        text = page.read_text(encoding="utf-8")
        self.assertIn(self.OLD, text)
        page.write_text(text.replace(self.OLD, self.NEW), encoding="utf-8")
        write_release(self.folder, cmake, worker_script, version)

    def explanation(self):
        return driver.find_element("css selector", ".spiegazione").text

    def notice(self):
        return driver.find_element("id", "avviso-aggiornamento").text


class WithoutServiceWorkers(OwnSite):
    """An old browser, with no service workers: the page works, online."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.script = driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {
            "source": "delete Navigator.prototype.serviceWorker;"})["identifier"]

    @classmethod
    def tearDownClass(cls):
        driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument",
                               {"identifier": cls.script})
        super().tearDownClass()

    def test_a_typed_run(self):
        self.assertFalse(driver.execute_script("return 'serviceWorker' in navigator"))
        self.type_the_typical_run()


class WorkerRefused(OwnSite):
    """A browser that refuses the worker: the page works, online."""

    @classmethod
    def prepare(cls, folder):
        (folder / "service_worker.js").unlink()

    def console_messages(self):
        """All but the browser's own line for the missing worker's 404,
        which this test brings about: the page asks for its worker, and
        nothing that the page does keeps Chromium from logging the answer."""
        return [entry for entry in super().console_messages()
                if (entry["source"], entry["message"]) != (
                    "network", "network - A bad HTTP response code (404) was received"
                    " when fetching the script.")]

    def test_a_typed_run(self):
        self.type_the_typical_run()
        self.wait_until(lambda: "/service_worker.js" in self.server.paths,
                        "the page's request for its worker")
        self.assertEqual(self.cache_names(), [])


if __name__ == "__main__":
    site, cmake, worker_script, version = sys.argv[1:5]
    unittest.main(argv=[sys.argv[0], "-v"])
