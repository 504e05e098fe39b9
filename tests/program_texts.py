# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
"""The program's own texts, byte for byte, as the tests of the built
program expect them, and its typical run."""

FIRST_PROMPT = b"Dammi il primo tempo:  "
SECOND_PROMPT = b"Dammi il secondo tempo:  "
RESULT_LABEL = b"Delta tempo pari a secondi:  "
ERROR_LINE = b"Tempo non valido: servono due numeri interi, ore e minuti.\r\n"
PAUSE_TEXT = b"Premere un tasto per continuare . . . "
PAUSE_LINE = PAUSE_TEXT + b"\r\n"

TYPICAL_INPUT = b"8 30\n10 15\n"
TYPICAL_OUTPUT = FIRST_PROMPT + SECOND_PROMPT + RESULT_LABEL + b"6300\r\n" + PAUSE_LINE
