# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""The dialogue table as a person types it into the page, written as JSON
for the page's keyboard tests (keyboards.js), whichever browser drives
them: for each row, the lines typed, each with what the terminal echoes
and what the program writes once it has taken that line, and the exit
status; and the program's texts.

    typed_cases.py OUTPUT.json
"""

import json
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from end_to_end import expected_run, load_cases  # noqa: E402
from program_texts import (ERROR_LINE, FIRST_PROMPT, PAUSE_TEXT, RESULT_LABEL,  # noqa: E402
                           SECOND_PROMPT)

CTRL_D = "\x04"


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


def typed_run(data, prompts, result):
    """The lines typed, up to the one after which the program has all that
    it reads; the program's output then ends with the pause's text."""
    output, error, status = expected_run(prompts, result)
    outputs = {1: FIRST_PROMPT, 2: FIRST_PROMPT + SECOND_PROMPT,
               3: output + error + PAUSE_TEXT}
    written = len(FIRST_PROMPT)
    steps = []
    deliveries = typed_deliveries(data)
    for (line, ending), phase in zip(deliveries, phases(deliveries)):
        steps.append({"typed": line + ("\r" if ending else CTRL_D),
                      "echo": echo_of(line, ending),
                      "output": outputs[phase][written:].decode("latin-1")})
        written = len(outputs[phase])
        if phase == 3:
            break
    if written != len(outputs[3]):
        sys.exit(f"{Path(sys.argv[0]).name}: the program would still wait for input")
    return {"steps": steps, "status": status}


def main():
    # A person types Enter, not a carriage return inside a line.
    runs = {name: typed_run(data, prompts, result)
            for name, prompts, result, data in load_cases() if b"\r" not in data}
    texts = {name: text.decode("ascii") for name, text in (
        ("firstPrompt", FIRST_PROMPT), ("secondPrompt", SECOND_PROMPT),
        ("resultLabel", RESULT_LABEL), ("errorLine", ERROR_LINE), ("pauseText", PAUSE_TEXT))}
    Path(sys.argv[1]).write_text(json.dumps({"texts": texts, "runs": runs}, indent=1) + "\n",
                                 encoding="utf-8")


if __name__ == "__main__":
    main()
