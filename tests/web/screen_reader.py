# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""What a blind user hears of the page: Orca, Debian's screen reader, as
it comes, on an Italian desktop of the test's own, while one page runs
two typical runs, an error run and a Ctrl-C, typed as real keys, in one
engine. Then a new version of the site is published and the page loaded
again with F5, and another typical run typed: the notice is heard once in
all that, whole, apart from the program's output, and in Italian.

    screen_reader.py [--slow] chromium|firefox|webkit SITE CMAKE WORKER_SCRIPT

SITE is the built site; the new version is a copy of it whose release
CMAKE with WORKER_SCRIPT (web/build_tools/service_worker.cmake) writes again.
With --slow, the test and all that it starts share one core with two
busy loops, as on an old laptop.

The desktop is desktop_session.py's: a virtual X server, a session bus
that starts no service on demand and the accessibility bus, a window
manager, and speech-dispatcher, whose one voice writes each utterance,
with its language, to a file (speech_record.py): that file is what was
heard. Everything runs in a folder of the test's own and ends with it,
every process that it started too. The test fails, naming the engine and
the part, when a part of the dialogue is not heard, heard twice or out
of order, when a key typed is heard other than once, as its echo, when
anything is said in English or in another language than Italian, and
when Orca drops events as a flood.

Needs Debian's orca, speech-dispatcher, at-spi2-core, openbox, xdotool and
xvfb, and the engine's browser.
"""

import collections
import contextlib
import fcntl
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from desktop_session import desktop_session  # noqa: E402
from page_harness import (PublishedBuild, find_minibrowser, find_tool, next_release,  # noqa: E402
                          serve, wait_for)
from speech_record import TIMEOUT_SECONDS, Speech, spoken  # noqa: E402
from program_texts import (ERROR_LINE, FIRST_PROMPT, PAUSE_TEXT, RESULT_LABEL,  # noqa: E402
                           SECOND_PROMPT)

SCREEN = "1280x1024x24"

# One Orca per user at a time: a second refuses to start. Tests of other
# builds that run at the same time wait their turn on this lock, taken on
# Orca's own program so that it leaves no file behind.
ORCA = shutil.which("orca") or "/usr/bin/orca"

# A first start's questions and notices stay away; and Firefox loads no
# new tab's page unseen, at a time of its own, whose load Orca tells of
# ("Caricamento di New Tab completato"): not the page's, nor the test's.
FIREFOX_PREFERENCES = """user_pref("browser.aboutwelcome.enabled", false);
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.enabled", false);
user_pref("browser.tabs.warnOnClose", false);
user_pref("trailhead.firstrun.didSeeAboutWelcome", true);
user_pref("browser.newtab.preload", false);
"""
# An Italian desktop's Chromium offers no translation of an Italian page;
# Debian's, with no Italian of its own for its menus, would, in English.
CHROMIUM_PREFERENCES = '{"intl": {"accept_languages": "it-IT,it"}, "translate": {"enabled": false}}'
CHROMIUM_FLAGS = ["--force-renderer-accessibility", "--no-first-run", "--disable-gpu",
                  "--lang=it", "--disable-features=Translate",
                  "--disable-quic", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--password-store=basic",
                  "--window-position=0,0", "--window-size=1280,1000"]

# Words that an English voice of the page, of xterm.js or of Orca would
# say and that Italian does not use.
ENGLISH_WORDS = {
    "terminal", "too", "much", "output", "announce", "navigate", "rows", "manually", "read",
    "the", "press", "enter", "button", "heading", "level", "frame", "entry", "link",
    "loading", "running", "screen", "reader", "window", "page", "finished", "interrupted",
    "status", "exit", "seconds", "time", "please", "wait", "field", "edit", "landmark",
    "main", "content", "browse", "log", "section", "text", "of", "and",
}


def ending(status, how="finita"):
    kind = "interrotta con Ctrl-C" if how == "interrotta" else how
    return spoken(f"Esecuzione {kind}, stato d'uscita {status}. "
                  "Premere Invio per una nuova esecuzione.")


PAUSE = spoken(PAUSE_TEXT)
FIRST = ("the first prompt", spoken(FIRST_PROMPT))
SECOND = ("the second prompt", spoken(SECOND_PROMPT))
# The runs, each as steps: the keys typed, for xdotool, and the parts
# heard after them, in order, after the first prompt. A key's echo is
# Orca's own, and nothing else may say what was typed.
RUNS = [
    ("a typical run", [
        (["8", "space", "3", "0", "Return"], [SECOND]),
        (["1", "0", "space", "1", "5", "Return"],
         [("the result line", spoken(RESULT_LABEL + b"6300")), ("the pause line", PAUSE)]),
        (["x"], [("the end status", ending(0))])]),
    ("a typical run backwards", [
        (["2", "3", "space", "5", "9", "Return"], [SECOND]),
        (["0", "space", "0", "Return"],
         [("the result line", spoken(RESULT_LABEL + b"-86340")), ("the pause line", PAUSE)]),
        (["y"], [("the end status", ending(0))])]),
    ("the error run", [
        (["a", "Return"], [("the error line", spoken(ERROR_LINE)), ("the pause line", PAUSE)]),
        (["z"], [("the end status", ending(1))])]),
    ("Ctrl-C", [
        (["7", "ctrl+c"], [("the end status", ending(130, "interrotta"))])]),
]
# What is typed once the page has loaded again: a run to its end, so that
# a notice said again late in the session is heard.
AFTER_THE_RELOAD = [("a typical run after F5", RUNS[0][1])]
# The notice of a new version.
NEW_VERSION = "9.8.7"
NOTICE = f"È pronta la versione {NEW_VERSION}. Premere Aggiorna per passarvi."
# Engines in which Orca 43 announces no live region at all: it leaves
# WebKitGTK to a script of its own that has none, and no focus mode to
# announce. There the page tells what it announces through the window's
# title too (web/window_title.js), which that script says.
SILENT_LIVE_REGIONS = {"webkit"}


# What Orca says as it gives the keys to the page's field, not to its own
# browsing commands: a digit typed before that moves to a heading.
FOCUS_MODE = "Modalità focus"
# What Orca says as it leaves the keys to its own browsing commands: a page
# whose field has the focus as it loads never brings it.
BROWSE_MODE = "Modalità navigazione"
# What Orca says as the test ends it.
ORCA_ENDS = "Lettore schermo disattivato."
# Five keys a second, a quick typist's pace. The browser tells Orca of the
# field's new text some time after the key, on a slow machine a tenth of a
# second and more, and a key that comes sooner is heard before it: Orca
# then takes that text for text not typed, and says it again.
KEY_GAP_SECONDS = 0.2
# What Orca says of the keys typed, in Italian.
KEY_ECHOES = {"space": ["spazio"], "Return": ["invio"], "ctrl+c": ["c"]}
# What Orca says of a chord's modifier, at most once a chord: not when
# the key comes at once, as it then says the key in its place.
MODIFIER_ECHOES = {"ctrl+c": "control sinistro"}
# A key event of Orca's debug log: what it is, the key, the X server's
# time of the key, which a press delivered twice has twice, and when Orca
# took it in (time.time()'s clock).
KEY_EVENT = re.compile(r"type=(ATSPI_KEY_\w+)\s+id=\d+\s+hw_code=\d+\s+modifiers=\d+\s+"
                       r"event_string=\(.*?\)\s+keyval_name=\((.*?)\)\s+timestamp=(\d+)\s+"
                       r"time=([\d.]+)")


@contextlib.contextmanager
def orca_desktop(folder):
    """An Italian desktop of the test's own, its home, its settings and
    the record of what its voice says in `folder`: yields the desktop
    session and its Speech. What the desktop's programs write goes to
    `folder/desktop.log`."""
    environment = {
        "HOME": str(folder / "home"), "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "USER": os.environ.get("USER", "root"),
        "XDG_CONFIG_HOME": str(folder / "config"),
        "XDG_CACHE_HOME": str(folder / "cache"),
        "XDG_DATA_HOME": str(folder / "data"),
        "LANG": "it_IT.UTF-8", "LANGUAGE": "it",
        # The test's own, short: Chromium's socket there may be no longer
        # than 107 bytes.
        "TMPDIR": tempfile.gettempdir(),
    }
    Path(environment["HOME"]).mkdir()
    speech = Speech(folder)
    # A bus that starts nothing on demand: all that runs on the desktop,
    # and may speak or take a window, is what the test starts.
    with open(folder / "desktop.log", "w", encoding="utf-8") as log, desktop_session(
            environment=environment, activation=False, screen=SCREEN, accessibility=True,
            window_manager=True, speech=speech.configuration, output=log) as desktop:
        yield desktop, speech


class Browser:
    """The engine's browser, started on the desktop with the page, its
    profile in `folder`."""

    def __init__(self, engine, folder, desktop, url):
        profile = folder / "profile"
        profile.mkdir()
        if engine == "chromium":
            (profile / "Default").mkdir()
            (profile / "Default" / "Preferences").write_text(CHROMIUM_PREFERENCES, encoding="ascii")
            command = [find_tool("CHROMIUM", "chromium", "chromium-browser"),
                       f"--user-data-dir={profile}", *CHROMIUM_FLAGS]
            if os.geteuid() == 0:
                command.append("--no-sandbox")
        elif engine == "firefox":
            (profile / "user.js").write_text(FIREFOX_PREFERENCES, encoding="ascii")
            command = [os.environ.get("FIREFOX") or shutil.which("firefox-esr"), "--no-remote",
                       "--profile", str(profile), "--width", "1280", "--height", "1000"]
        else:
            command = [find_minibrowser()]
        self.process = desktop.start_logged(command + [url])


def show_window(desktop, title):
    """Waits until a window whose name matches `title`, a regular
    expression, shows: the window manager gives it the keyboard."""
    # A search fails, rather than waits, when a window it looks at goes
    # away under it, as a browser's first windows do.
    wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title],
                                    env=desktop, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL).returncode == 0,
             f"window named {title}", seconds=TIMEOUT_SECONDS)


def press(desktop, key):
    subprocess.run(["xdotool", "key", "--clearmodifiers", key], env=desktop, check=True)


def echoes_of(key):
    return KEY_ECHOES.get(key, [key])


def type_run(desktop, speech, steps):
    """Types each key once what came before it has been heard: its echo,
    and at the end of a step the last part said after it, if any is; and
    at a quick typist's pace."""
    for keys, parts in steps:
        for key in keys:
            heard = len(speech.texts())
            press(desktop, key)
            speech.heard(echoes_of(key)[0], heard)
            time.sleep(KEY_GAP_SECONDS)
        speech.heard(parts[-1][1], heard)


def heard_parts(texts, echoes, parts, apart=()):
    """The utterances, those that echo a typed key set aside, and each that
    says several parts at once as those; the parts `apart`, which are
    checked on their own, left out."""
    heard = []
    for text in texts:
        if text not in echoes:
            heard += [piece for piece in split_into(text, parts | set(apart)) or [text]
                      if piece not in apart]
    return heard


def split_into(text, parts):
    """`text` as parts said one after another, if it is that."""
    if text == "":
        return []
    for part in parts:
        if text == part:
            return [part]
        if text.startswith(part + " "):
            rest = split_into(text[len(part) + 1:], parts)
            if rest:
                return [part] + rest
    return None


def faults_of(engine, texts, runs, typed_from, replayed, apart=()):
    """Each fault, as a sentence that names the engine and the part. The
    first utterances, up to `typed_from`, are the page's load, in which the
    first prompt is heard once, in whatever the screen reader says of the
    page around it. What is said of the parts `apart` is checked on its
    own; the echoes of presses `replayed` (replayed_presses) are one press's."""
    echoes = echoes_in(runs)
    expected = []
    for run, steps in runs:
        parts = [FIRST] + [part for _, step_parts in steps for part in step_parts]
        expected += [(run, part, text) for part, text in parts]
    faults = []
    loaded = heard_parts(texts[:typed_from], echoes, {FIRST[1]}, apart).count(FIRST[1])
    if loaded != 1:
        faults.append(f"{engine}: as the page loaded, heard {FIRST[0]} {loaded} times")
    if BROWSE_MODE in texts[:typed_from]:
        faults.append(f"{engine}: as the page loaded, Orca went into browse mode")
    expected = expected[1:]
    typed = texts[typed_from:]
    heard = heard_parts(typed, echoes, {text for _, _, text in expected}, apart)
    position = 0
    for run, part, text in expected:
        if text in heard[position:]:
            found = heard.index(text, position)
            skipped = heard[position:found]
            if skipped:
                faults.append(f"{engine}: before {part} of {run}, heard {skipped}")
            position = found + 1
        else:
            faults.append(f"{engine}: {part} of {run} ('{text}') not heard in its place")
    after = [text for text in heard[position:] if text != ORCA_ENDS]
    if after:
        faults.append(f"{engine}: after the last run, heard {after}")
    return faults + echo_faults(engine, typed, runs, replayed)


def echo_faults(engine, typed, runs, replayed):
    """Each key typed is heard once, as its echo, and nothing typed is
    heard again: a digit read again from the field is one echo too many.
    An echo of a press that AT-SPI delivered twice, `replayed`, is the
    same press's."""
    keys = keys_typed(runs)
    wanted = collections.Counter(echo for key in keys for echo in echoes_of(key))
    most = collections.Counter(MODIFIER_ECHOES[key] for key in keys if key in MODIFIER_ECHOES)
    echoes = echoes_in(runs)
    heard = collections.Counter(text for text in typed if text in echoes) - replayed
    faults = []
    for echo in sorted(wanted | heard):
        amiss = heard[echo] > most[echo] if echo in most else heard[echo] != wanted[echo]
        if amiss:
            faults.append(f"{engine}: heard '{echo}' {heard[echo]} times for"
                          f" {wanted[echo] or most[echo]} keys typed")
    return faults


def notice_faults(engine, texts):
    """The notice of a new version heard once, whole, from the reload to
    the session's end: as an utterance of its own, or beside the first
    prompt in one, never inside another."""
    pieces = [piece for text in texts for piece in split_into(text, {NOTICE, FIRST[1]}) or [text]]
    told = [text for text in pieces if NEW_VERSION in text or "Aggiorna" in text]
    faults = []
    if told != [NOTICE]:
        faults.append(f"{engine}: the new version's notice was heard as {told},"
                      f" not once as '{NOTICE}'")
    return faults


def keys_typed(runs):
    """Every key that the runs type, in order: each run after the first
    starts with Enter (type_runs)."""
    keys = [key for _, steps in runs for step_keys, _ in steps for key in step_keys]
    return keys + ["Return"] * (len(runs) - 1)


def echoes_in(runs):
    """What Orca may say of the keys that the runs type."""
    keys = set(keys_typed(runs)) | {"Return"}
    return ({echo for key in keys for echo in echoes_of(key)}
            | {MODIFIER_ECHOES[key] for key in keys if key in MODIFIER_ECHOES})


def spoken_faults(engine, utterances, orca_log):
    """What is said in another language, and the events dropped."""
    faults = []
    for language, text in utterances:
        if language != "it":
            faults.append(f"{engine}: said in '{language}', not Italian: '{text}'")
        english = sorted(set(re.findall(r"[a-z]+", text.lower())) & ENGLISH_WORDS)
        if english:
            faults.append(f"{engine}: said in English ({', '.join(english)}): '{text}'")
    floods = flood_drops(orca_log)
    if floods:
        faults.append(f"{engine}: Orca dropped events as a flood, {len(floods)} times:"
                      f" {floods[0].strip()}")
    return faults


def flood_drops(orca_log):
    """Orca's notes of each event that it dropped, or pruned from its
    queue, as a flood."""
    return [line for line in orca_log.splitlines()
            if "due to flood" in line or re.search(r"[1-9]\d* events pruned", line)]


def replayed_presses(orca_log, since=0.0, until=float("inf")):
    """The echoes of the key presses that Orca's log shows delivered to it
    twice, with one X time, from `since` to `until`: one press, whose echo
    Orca says twice."""
    seen = set()
    replayed = collections.Counter()
    for kind, key, time_of_key, taken_in in KEY_EVENT.findall(orca_log):
        if kind == "ATSPI_KEY_PRESSED_EVENT":
            if (key, time_of_key) in seen and since <= float(taken_in) < until:
                replayed[MODIFIER_ECHOES["ctrl+c"] if key == "Control_L" else echoes_of(key)[0]] += 1
            seen.add((key, time_of_key))
    return replayed


def figures(engine, utterances, orca_log):
    texts = [text for _, text in utterances]
    return (f"{engine}: {len(texts)} utterances, {sum(map(len, texts))} characters,"
            f" the longest {max(map(len, texts), default=0)}, {len(flood_drops(orca_log))} flood drops")


def plain_live_region(engine, folder):
    """Whether Orca announces a line added to a plain log, as an Enter in
    its field adds one, in this engine: the page's own announcements can
    be heard only where this one is."""
    with orca_desktop(folder) as (desktop, speech):
        server = serve(Path(__file__).resolve().parent)
        try:
            desktop.start_logged([ORCA])
            wait_for(lambda: speech.texts(), "word from Orca", seconds=TIMEOUT_SECONDS)
            Browser(engine, folder, desktop, server.origin + "/live_region.html")
            show_window(desktop, "Regione viva")
            # An Enter before the field's focus is lost, and a line added as
            # Orca takes in the page's load may be forgotten: another Enter
            # adds another line. WebKitGTK's focus is not always said.
            speech.heard("Campo", 0)
            for line in range(1, 4):
                heard = len(speech.texts())
                press(desktop, "Return")
                if speech.heard(f"Riga numero {line}", heard):
                    return True
            return False
        finally:
            server.shutdown()


def session(engine, site, next_site, folder):
    orca_log = folder / "orca.log"
    with orca_desktop(folder) as (desktop, speech):
        server = serve(site, PublishedBuild)
        server.folder = site
        try:
            orca = desktop.start_logged([ORCA, "--debug-file", str(orca_log)])
            wait_for(lambda: speech.texts(), "word from Orca", seconds=TIMEOUT_SECONDS)
            Browser(engine, folder, desktop, server.origin + "/index.html")
            # WebKitGTK's window may be named after the first prompt already.
            show_window(desktop, f"deltatempo|{spoken(FIRST_PROMPT)}")
            speech.wait_for(spoken(FIRST_PROMPT), 0)
            if engine not in SILENT_LIVE_REGIONS:
                speech.wait_for(FOCUS_MODE, 0)
            typed_from = len(speech.texts())
            type_runs(desktop, speech, RUNS)
            published, published_at = len(speech.texts()), time.time()
            reloaded = publish_new_version(desktop, speech, server, site, next_site)
            typed_again = len(speech.texts())
            type_runs(desktop, speech, AFTER_THE_RELOAD)
            speech.wait_for_quiet()
            # Orca writes its log in blocks: asked to quit, it writes the rest.
            orca.send_signal(signal.SIGTERM)
            try:
                orca.wait(timeout=15)
            except subprocess.TimeoutExpired:
                pass
            utterances, log = speech.utterances(), orca_log.read_text(errors="replace")
            print(figures(engine, utterances, log))
            replayed = replayed_presses(log)
            if replayed:
                print(f"{engine}: key presses delivered to Orca twice: {dict(replayed)}")
            texts = [text for _, text in utterances]
            faults = faults_of(engine, texts[:published], RUNS, typed_from,
                               replayed_presses(log, until=published_at))
            if not reloaded:
                faults.append(f"{engine}: after F5, the page was not heard loading again")
            reload = texts[published:]
            faults += faults_of(engine, reload, AFTER_THE_RELOAD, typed_again - published,
                                replayed_presses(log, since=published_at), apart={NOTICE})
            faults += notice_faults(engine, reload)
            return faults + spoken_faults(engine, utterances, log)
        finally:
            server.shutdown()


def type_runs(desktop, speech, runs):
    """Types the runs, the first at the page's own first prompt, each
    after it once Enter has brought its first prompt."""
    for number, (_, steps) in enumerate(runs):
        if number > 0:
            heard = len(speech.texts())
            press(desktop, "Return")
            speech.heard(spoken(FIRST_PROMPT), heard)
        type_run(desktop, speech, steps)


def publish_new_version(desktop, speech, server, site, next_site):
    """Publishes the new version once the page's service worker has the
    site, and loads the page again with F5, as a user does who comes back
    to it; waits for the first prompt and the notice. Returns whether the
    page was heard loading again."""
    worker = (site / "service_worker.js").read_text(encoding="utf-8")
    files = {"/" + name for name in re.findall(r"\['([^']+)', '[0-9a-f]{64}'\]", worker)}
    wait_for(lambda: files <= {path.split("?")[0] for path in server.paths},
             "whole site fetched by the page's service worker", seconds=TIMEOUT_SECONDS)
    heard = len(speech.texts())
    server.folder = next_site
    press(desktop, "F5")
    reloaded = speech.heard(spoken(FIRST_PROMPT), heard, TIMEOUT_SECONDS)
    speech.heard(NOTICE, heard, TIMEOUT_SECONDS)
    return reloaded


@contextlib.contextmanager
def slow_machine(slow):
    """If `slow`, the whole desktop, Orca and the browser on one core,
    which two busy loops share with them: an old laptop's timing, in which
    the page's scripts come late to Orca's read of its load."""
    if not slow:
        yield
        return
    os.sched_setaffinity(0, {max(os.sched_getaffinity(0))})  # the test's children inherit it
    loops = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(2)]
    try:
        yield
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()


def main():
    slow = sys.argv[1] == "--slow"
    engine, site, cmake, worker_script = sys.argv[1 + slow:]
    site = Path(site)
    keep = os.environ.get("SCREEN_READER_KEEP")
    # Ended from outside, as by CTest's timeout, the desktop still closes.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    folder = Path(tempfile.mkdtemp(prefix="deltatempo-orca-"))
    with open(ORCA, "rb") as lock, slow_machine(slow):
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            (folder / "plain").mkdir()
            announced = plain_live_region(engine, folder / "plain")
            faults = []
            if announced != (engine not in SILENT_LIVE_REGIONS):
                faults.append(f"{engine}: a plain log's new line is {'' if announced else 'not '}"
                              f"announced, unlike what CONTRIBUTING says of {engine}")
            (folder / "page").mkdir()
            next_release(site, folder / "new", cmake, worker_script, NEW_VERSION)
            faults += session(engine, site, folder / "new", folder / "page")
        finally:
            if keep:
                print(f"kept {folder}")
            else:
                shutil.rmtree(folder, ignore_errors=True)
    for fault in faults:
        print(fault)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
