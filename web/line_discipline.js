// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
// A console's line mode between the terminal and the program, as a POSIX
// terminal's line discipline gives it: typed characters echo, Backspace
// erases, Ctrl-W erases the last word and Ctrl-U the line, Enter sends the
// line, Ctrl-D sends what is typed and on an empty line ends the input,
// Ctrl-C interrupts. The pause takes one key, unechoed. Typing ahead is
// kept until the program reads it. A word that an input method is still
// composing shows at the cursor, outside the line, until it is committed.

const ENTER = '\r';
const LINE_FEED = '\n';
const ERASE = '\x7f';
const BACKSPACE = '\b';
const CTRL_C = '\x03';
const CTRL_D = '\x04';
const CTRL_U = '\x15'; // erases the line, as VKILL
const CTRL_W = '\x17'; // erases the last word, as VWERASE
const BLANKS = ' \t';
const TAB = '\t';
const TAB_WIDTH = 8;
const encoder = new TextEncoder();

// East Asian wide characters take two cells, as xterm.js's Unicode 6 tables
// have them; every other character that echoes takes one.
const WIDE_RANGES = [
    [0x1100, 0x115f], [0x2329, 0x232a], [0x2e80, 0x303e], [0x3040, 0xa4cf],
    [0xac00, 0xd7a3], [0xf900, 0xfaff], [0xfe10, 0xfe19], [0xfe30, 0xfe6f],
    [0xff00, 0xff60], [0xffe0, 0xffe6], [0x20000, 0x2fffd], [0x30000, 0x3fffd],
];

function cellsOf(character) {
    const code = character.codePointAt(0);
    return WIDE_RANGES.some(([first, last]) => code >= first && code <= last) ? 2 : 1;
}

// Control characters echo as ^X, as a terminal with echoctl shows them.
function echoOf(character) {
    const code = character.codePointAt(0);
    if (character === TAB) {
        return TAB;
    }
    return code < 0x20 || code === 0x7f ? `^${String.fromCharCode(code ^ 0x40)}` : character;
}

export class LineDiscipline {
    // `write` hands text or bytes to the terminal; `onInterrupt` is called
    // once for Ctrl-C; `onLeave` with what a line showed of the user's
    // typing, as it is left: sent, with or without a line end, or cut
    // short by Ctrl-C.
    constructor({ write, columns, onInterrupt, onLeave = () => {} }) {
        this.write = write;
        this.columns = columns;
        this.onInterrupt = onInterrupt;
        this.onLeave = onLeave;
        this.reset();
    }

    // A fresh console for a new run, its screen clear.
    reset() {
        this.line = []; // characters typed, each with the cells that it took
        this.composing = []; // the word being composed, shown after the line
        this.entered = []; // lines sent, as bytes, with an empty one for end of input
        this.pendingRead = null;
        this.pendingKey = null;
        this.column = 0;
    }

    // The terminal's width changed, and with it where the cursor stands.
    resize(columns, cursorColumn) {
        this.columns = columns;
        this.column = cursorColumn;
    }

    // The line being typed, since the last line end.
    lineText() {
        return this.line.map((typed) => typed.character).join('');
    }

    // What the program writes, output or error: straight to the screen,
    // where no word being composed stands in its way.
    output(bytes) {
        if (this.composing.length > 0) {
            this.write(this.eraseComposing());
        }
        for (const byte of bytes) {
            this.advance(byte === 0x0d || byte === 0x0a || byte === 0x08 || byte === 0x09
                ? String.fromCharCode(byte)
                : (byte & 0xc0) === 0x80 ? '' : 'x');
        }
        this.write(bytes);
    }

    // The program asks for up to `size` bytes: one line at a time, as a
    // terminal gives them, or nothing at the end of input.
    read(size) {
        return new Promise((resolve) => {
            this.pendingRead = { size, resolve };
            this.deliver();
        });
    }

    // The pause: one key, or input typed ahead of it.
    waitForKey() {
        return new Promise((resolve) => {
            if (this.entered.length > 0 || this.line.length > 0) {
                this.entered = [];
                this.line = [];
                resolve();
                return;
            }
            this.pendingKey = resolve;
        });
    }

    // Keys and pastes from the terminal, as text.
    receive(data) {
        if (data === '') {
            return;
        }
        if (this.pendingKey) {
            const resolve = this.pendingKey;
            this.pendingKey = null;
            if (data.includes(CTRL_C)) {
                this.interrupt();
                return;
            }
            resolve();
            return;
        }
        let echo = this.eraseComposing();
        for (const character of data) {
            if (character === CTRL_C) {
                this.write(echo);
                this.interrupt();
                return;
            }
            echo += this.edit(character);
        }
        this.write(echo);
        this.deliver();
    }

    // One character of line editing; returns what it shows.
    edit(character) {
        switch (character) {
        case ENTER:
        case LINE_FEED:
            return this.send(LINE_FEED, '\r\n');
        case CTRL_D:
            return this.line.length === 0 ? this.endInput() : this.send('', '');
        case ERASE:
        case BACKSPACE:
            return this.eraseLast();
        case CTRL_W:
            return this.eraseWord();
        case CTRL_U:
            return this.eraseWhile(() => true);
        default:
            return this.type(character);
        }
    }

    // The text from UTF-16 offset `from` to `to` of the line gives way to
    // `text`, as a text field would have it: the line is erased back to
    // `from`, then `text` and what followed `to` are typed again.
    replace(from, to, text) {
        const rest = this.lineText().slice(to);
        const kept = this.charactersBefore(from);
        this.write(this.eraseComposing() + this.eraseWhile(() => this.line.length > kept));
        this.receive(text + rest);
    }

    // How many of the line's characters end at or before UTF-16 offset
    // `offset`.
    charactersBefore(offset) {
        let length = 0;
        let count = 0;
        for (const { character } of this.line) {
            length += character.length;
            if (length > offset) {
                break;
            }
            count += 1;
        }
        return count;
    }

    // Shows the word being composed at the cursor, in place of the one
    // shown before; an empty word takes it away. In the pause, where
    // nothing echoes, it is a key.
    compose(text) {
        if (this.pendingKey) {
            this.receive(text);
            return;
        }
        let echo = this.eraseComposing();
        for (const character of text) {
            const shown = this.echoed(character);
            this.composing.push(shown);
            echo += shown.echo;
        }
        this.write(echo);
    }

    type(character) {
        const typed = this.echoed(character);
        this.line.push(typed);
        return typed.echo;
    }

    // A character's echo, and the cells that it takes at the cursor.
    echoed(character) {
        const before = this.column;
        const echo = echoOf(character);
        for (const shown of echo) {
            this.advance(shown);
        }
        return { character, echo, cells: Math.max(1, this.column - before) };
    }

    send(ending, echo) {
        this.onLeave(this.shownLine(), ending === LINE_FEED);
        const text = this.lineText() + ending;
        this.line = [];
        this.entered.push(encoder.encode(text));
        for (const shown of echo) {
            this.advance(shown);
        }
        return echo;
    }

    endInput() {
        this.entered.push(new Uint8Array(0));
        return '';
    }

    eraseLast() {
        return this.eraseCells(this.line.pop());
    }

    // The blanks before the cursor, then the word before them.
    eraseWord() {
        let inWord = false;
        return this.eraseWhile(({ character }) => {
            const blank = BLANKS.includes(character);
            inWord ||= !blank;
            return !inWord || !blank;
        });
    }

    // Erases the line's last characters for as long as `erases` holds.
    eraseWhile(erases) {
        let echo = '';
        while (this.line.length > 0 && erases(this.line[this.line.length - 1])) {
            echo += this.eraseLast();
        }
        return echo;
    }

    eraseComposing() {
        let echo = '';
        while (this.composing.length > 0) {
            echo += this.eraseCells(this.composing.pop());
        }
        return echo;
    }

    eraseCells(shown) {
        let echo = '';
        for (let cell = 0; shown && cell < shown.cells; ++cell) {
            echo += this.eraseCell();
        }
        return echo;
    }

    // Blanks the cell before the cursor and steps back onto it, across the
    // end of the row above when the cursor is at the start of a row.
    eraseCell() {
        const lastColumn = `\x1b[${this.columns}G`;
        if (this.column >= this.columns) {
            this.column = this.columns - 1;
            return `${lastColumn} ${lastColumn}`;
        }
        if (this.column === 0) {
            this.column = this.columns - 1;
            return `\x1b[A${lastColumn} ${lastColumn}`;
        }
        this.column -= 1;
        return '\b \b';
    }

    // Follows the cursor's column as the terminal moves it; `columns` means
    // that the row is full and the next character goes on the next row.
    advance(shown) {
        if (shown === '\r') {
            this.column = 0;
        } else if (shown === '\b') {
            this.column = Math.max(0, Math.min(this.column, this.columns - 1) - 1);
        } else if (shown === TAB) {
            const stop = (Math.floor(this.column / TAB_WIDTH) + 1) * TAB_WIDTH;
            this.column = Math.min(stop, this.columns - 1);
        } else if (shown !== '\n' && shown !== '') {
            // A character that does not fit on the row goes to the next.
            const cells = cellsOf(shown);
            this.column = this.column + cells > this.columns ? cells : this.column + cells;
        }
    }

    deliver() {
        if (!this.pendingRead || this.entered.length === 0) {
            return;
        }
        const { size, resolve } = this.pendingRead;
        this.pendingRead = null;
        const next = this.entered[0];
        if (next.length <= size) {
            this.entered.shift();
            resolve(next);
            return;
        }
        this.entered[0] = next.subarray(size);
        resolve(next.subarray(0, size));
    }

    // The line as its echo shows it.
    shownLine() {
        return this.line.map((typed) => typed.echo).join('');
    }

    interrupt() {
        this.onLeave(`${this.shownLine()}^C`, false);
        this.write('^C');
        this.pendingRead = null;
        this.pendingKey = null;
        this.onInterrupt();
    }
}
