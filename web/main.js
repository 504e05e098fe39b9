// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
// The page: a terminal that fills its box, the program run in it, the two
// keys that a phone's keyboard lacks, a line of the page's own that says
// how each run ended, and the terminal's lines as a screen reader hears
// them.
import { Terminal } from './xterm.mjs';
import { FitAddon } from './addon-fit.mjs';
import { LineDiscipline } from './line_discipline.js';
import { startRun } from './run.js';
import { takeTextInput } from './text_input.js';
import { whenLoadTold } from './load_told.js';
import { Transcript } from './transcript.js';
import { offerUpdates } from './updates.js';
import { tellInTitle } from './window_title.js';

const terminalBox = document.getElementById('terminale');
const runningLine = document.getElementById('stato-corsa');
const endingLine = document.getElementById('stato-esito');
const transcript = new Transcript(document.getElementById('trascrizione'));
const NEW_RUN = ' Premere Invio per una nuova esecuzione.';
const NARROW_BOX = 480; // pixels: a phone held upright
const BUTTON_KEYS = [['tasto-ctrl-c', '\x03'], ['tasto-ctrl-d', '\x04']];

// A smaller font on a phone, so that a prompt and its answer share a row.
function fontSizeFor(width) {
    return width < NARROW_BOX ? 14 : 15;
}

// The terminal's setup comes after the page's first paint, so each of its
// steps gets a task of its own: a phone stays free to answer a tap between
// them. Chromium's scheduler runs the rest before other waiting tasks.
function nextTask() {
    if (globalThis.scheduler?.yield) {
        return globalThis.scheduler.yield();
    }
    return new Promise((resolve) => setTimeout(resolve));
}
await nextTask();

// The page's transcript is what a screen reader reads and announces, so
// xterm.js's own rows and live region stay out of its way; its input field
// takes the name of the page's field that holds its place until now.
const firstField = document.getElementById('campo-iniziale');
Terminal.strings.promptLabel = firstField.getAttribute('aria-label');
const terminal = new Terminal({
    screenReaderMode: false,
    cursorBlink: false,
    fontSize: fontSizeFor(terminalBox.clientWidth),
    scrollback: 5000,
    theme: { background: '#1e1e1e', foreground: '#e6e6e6' },
});
const fit = new FitAddon();
terminal.loadAddon(fit);
await nextTask();
terminal.open(terminalBox);
terminal.textarea.setAttribute('aria-describedby', 'spiegazione');
await nextTask();
fit.fit();

let run = null;
let typedInRun = false; // a switch to a new version would lose what was typed
let screenUsed = false; // a new terminal's screen needs no reset
// What was typed into the page's own field before the terminal came: the
// first run's first read takes it, so that its echo follows the prompt.
let typedFirst = '';
const discipline = new LineDiscipline({
    write: (data) => terminal.write(data),
    columns: terminal.cols,
    onInterrupt: () => run && run.interrupt(),
    onLeave: (text, ended) => transcript.typed(text, ended),
});

function describe({ how, status }) {
    if (how === 'interrupt') {
        return `Esecuzione interrotta con Ctrl-C, stato d'uscita ${status}.`;
    }
    if (how === 'error') {
        return `Esecuzione finita per un errore del programma, stato d'uscita ${status}.`;
    }
    return `Esecuzione finita, stato d'uscita ${status}.`;
}

function begin() {
    // A full reset in the terminal's own queue, after whatever the last run
    // wrote that it has yet to show: terminal.reset() would clear the
    // screen at once and leave those writes to land on the new run's.
    if (screenUsed) {
        terminal.write('\x1bc');
    }
    screenUsed = true;
    discipline.reset();
    typedInRun = false;
    // Only how a run ended is announced: its first prompt says that it runs.
    endingLine.textContent = '';
    runningLine.textContent = 'Programma in esecuzione.';
    // A run cut short, even before its module has started, never reaches
    // the console again.
    let live = true;
    const never = new Promise(() => {});
    const waiting = (wait) => {
        if (!live) {
            return never;
        }
        transcript.announce();
        if (typedFirst !== '') {
            type(typedFirst);
            typedFirst = '';
        }
        return wait();
    };
    run = startRun({
        read: (size) => waiting(() => discipline.read(size)),
        write: (stream, bytes) => {
            if (live) {
                discipline.output(bytes);
                transcript.output(bytes);
            }
            return true;
        },
        waitForKey: () => waiting(() => discipline.waitForKey()),
    });
    run.ended.then((ending) => {
        live = false;
        run = null;
        transcript.announce();
        runningLine.textContent = '';
        endingLine.textContent = describe(ending) + NEW_RUN;
        tellInTitle(endingLine.textContent);
        input.showLine();
        updates.runEnded();
    });
}

// What is typed goes to the run, brought into view; with none, a line end
// starts one.
function type(text) {
    terminal.scrollToBottom();
    if (run) {
        typedInRun = true;
        discipline.receive(text);
    } else if (/[\r\n]/.test(text)) {
        begin();
    }
}

const input = takeTextInput({
    box: terminalBox,
    textArea: terminal.textarea,
    lineMode: {
        type,
        replace: (from, to, text) => (run ? discipline.replace(from, to, text) : type(text)),
        compose: (word) => run && discipline.compose(word),
        line: () => (run ? discipline.lineText() : ''),
    },
});
// Keys that carry no text and that the page leaves to the terminal:
// arrows, Escape, Alt and other Ctrl combinations. The function keys stay
// the browser's (text_input.js).
terminal.onData((data) => {
    type(data);
    input.showLine();
});

// A tap on a button leaves the focus, and a phone's keyboard, in the
// terminal; a click by keyboard brings it back there.
for (const [id, key] of BUTTON_KEYS) {
    const button = document.getElementById(id);
    for (const kind of ['pointerdown', 'mousedown']) {
        button.addEventListener(kind, (event) => event.preventDefault());
    }
    button.addEventListener('click', () => {
        type(key);
        input.showLine();
        terminal.focus();
    });
}

// The size is on the box too, for whoever needs the grid without the
// terminal's object: a tester, or an assistive tool.
function showSize() {
    terminalBox.dataset.columns = terminal.cols;
    terminalBox.dataset.rows = terminal.rows;
}
terminal.onResize(({ cols }) => {
    discipline.resize(cols, terminal.buffer.active.cursorX);
    showSize();
});
showSize();

// A new size for the box refits the terminal on the next frame, once for
// however many sizes came before it. A fit inside the observer's own
// callback lays the box's content out anew in the frame being drawn,
// which the browser reports as a loop with notifications left undelivered.
let refit = null;
function refitOnNextFrame() {
    refit ??= requestAnimationFrame(() => {
        refit = null;
        terminal.options.fontSize = fontSizeFor(terminalBox.clientWidth);
        fit.fit();
    });
}
new ResizeObserver(refitOnNextFrame).observe(terminalBox);
// A run is under way once anything has been typed into it: one at its
// first prompt loses nothing to a switch.
const updates = offerUpdates({
    busy: () => run !== null && (typedInRun || discipline.lineText() !== ''),
    focus: () => terminal.focus(),
});
// The terminal's field takes the focus and what was typed before it came.
// The page's field goes only once a screen reader has heard of the load:
// one that takes in its focus after it has gone, as Orca may when a
// reload from the cache is quick, loses the focus and reads the page
// through.
terminal.focus();
typedFirst = firstField.value;
whenLoadTold(() => firstField.remove());
begin();
