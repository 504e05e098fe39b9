# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""What a screen reader said, as speech-dispatcher's one voice recorded it:
an output module (sd_generic, to ALSA's null device) that writes each
utterance, with its language, as a line of a file, in place of saying it.

    speech = Speech(folder)
    with desktop_session(speech=speech.configuration, ...) as desktop:
        ...
        speech.heard("Campo", 0)

`Speech(folder)` writes speech-dispatcher's configuration in
`folder/speech`, which desktop_session's `speech` starts it with, and
keeps the record in `folder/speech.txt`.
"""

import re
import time
from pathlib import Path

from page_harness import wait_for

TIMEOUT_SECONDS = 45
STEP_SECONDS = 8  # for a part of the dialogue, once its keys are in
QUIET_SECONDS = 3  # with nothing said, after which nothing more is

SPEECH_CONFIGURATION = """AudioOutputMethod "alsa"
AudioALSADevice "null"
AddModule "recorder" "sd_generic" "recorder.conf"
DefaultModule recorder
DefaultLanguage "it"
"""
# Each utterance as a line: its language, a tab, its text.
RECORDER_CONFIGURATION = """GenericExecuteSynth "printf '%s\\\\t%s\\\\n' \\'$LANGUAGE\\' \\'$DATA\\' >> {record}"
GenericLanguage "it" "it" "utf-8"
GenericLanguage "en" "en" "utf-8"
AddVoice "it" "MALE1" "it"
AddVoice "en" "MALE1" "en"
DefaultVoice "it"
GenericMaxChunkLength 100000
"""
RECORD = re.compile(r"([a-z]{2,3}(?:-[A-Za-z]+)?)\t(.*)")
# Where the input field is named after what the program last said, its
# focus says that with the field's role; and where the page's title is
# what it last said, the page's focus says that with the page's role.
ROLES = (" campo inserimento.", " documento web")


def spoken(text):
    """A text as the voice gets it: blanks run together, none at the ends."""
    if isinstance(text, bytes):
        text = text.decode("ascii")
    return " ".join(text.split())


def without_role(text):
    for role in ROLES:
        if text.endswith(role):
            return text[:-len(role)]
    return text


class Speech:
    """What the voice said, utterance by utterance, from its record. One
    message longer than a sentence comes as a chunk a sentence, each after
    the first with the blank that followed the full stop."""

    def __init__(self, folder):
        self.record = Path(folder) / "speech.txt"
        self.record.touch()
        self.configuration = Path(folder) / "speech"
        (self.configuration / "modules").mkdir(parents=True)
        (self.configuration / "speechd.conf").write_text(SPEECH_CONFIGURATION, encoding="utf-8")
        (self.configuration / "modules" / "recorder.conf").write_text(
            RECORDER_CONFIGURATION.format(record=self.record), encoding="utf-8")

    def utterances(self):
        merged = []
        for line in self.record.read_text(encoding="utf-8").splitlines():
            record = RECORD.fullmatch(line)
            if not record:
                # The line breaks of a message of several lines.
                merged[-1] = (merged[-1][0], merged[-1][1] + " " + line)
                continue
            language, text = record.groups()
            if merged and text[:1].isspace() and merged[-1][0] == language:
                merged[-1] = (language, merged[-1][1] + text)
            else:
                merged.append((language, text))
        return [(language, without_role(spoken(text))) for language, text in merged]

    def texts(self):
        return [text for _, text in self.utterances()]

    def wait_for(self, text, after, timeout=TIMEOUT_SECONDS):
        """Waits until `text` is said after the first `after` utterances."""
        return wait_for(lambda: text in self.texts()[after:], f"'{text}'", seconds=timeout)

    def heard(self, text, after, timeout=STEP_SECONDS):
        """Whether `text` is said after the first `after` utterances, soon:
        what is not is a fault, which the test reports at its end."""
        try:
            return self.wait_for(text, after, timeout)
        except AssertionError:
            return False

    def wait_for_quiet(self, seconds=QUIET_SECONDS):
        """Waits until nothing has been said for `seconds`: what comes late,
        after the last part, is heard too."""
        last = [len(self.texts()), time.monotonic()]

        def quiet():
            count = len(self.texts())
            if count != last[0]:
                last[:] = [count, time.monotonic()]
            return time.monotonic() - last[1] >= seconds
        wait_for(quiet, f"{seconds} s with nothing said", seconds=TIMEOUT_SECONDS)
