// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
// The page typed into by each kind of keyboard, in whichever browser: the
// table of keyboards and typed runs, and the checks that every engine
// passes. Each driver (keyboards.py, keyboards_firefox.mjs) injects this
// script, with axe-core's, into the loaded page (the page's policy
// forbids inline script, not a driver's), then runs the rows one by one:
//     deltatempoKeyboards.rows(typedCases, capabilities) -> the rows' names
//     deltatempoKeyboards.start(name, typedCases, capabilities) -> { action } or { result }
//     deltatempoKeyboards.resume() -> the same, once the driver has acted
// typedCases is typed_cases.py's JSON; capabilities what the driver can
// do besides real keys, taps and screen sizes: 'devtools' in Chromium.
// A row asks its driver for what only a driver can do, real input and
// the screen's size: { keys }, { devtools: [method, parameters] },
// { tap: selector }, { viewport: [width, height] }, { screenshot: name }.
// Events that a browser would give the page are dispatched here on the
// terminal's text area, in the order and grouping that browsers give
// them, with the browser's default action of each modelled: an edit that
// is not cancelled changes the text area, a key that is not cancelled
// goes on to its keypress and its edit.
(() => {
    const WAIT_MS = 20000;
    const POLL_MS = 20;
    const AXE_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'];
    const DESKTOP = [1280, 800];
    const PHONE = [360, 640];
    const LEAST_TARGET = 44; // CSS pixels, each side of a button
    const ENTER = '\r';
    const CTRL_C = '\x03';
    const CTRL_D = '\x04';
    const CTRL_U = '\x15';
    const CTRL_W = '\x17';
    const ERASE = '\x7f';
    const PAUSE_KEY = 'x';
    // Keys that the terminal types as escape sequences, as WebDriver
    // names them in typed text.
    const ARROW_LEFT = '\ue012';
    const HOME = '\ue011';
    // An arrow that the terminal leaves to the browser: with Meta held,
    // as Cmd and an arrow on a Mac.
    const META = '\ue03d';
    const ARROW_UP = '\ue013';
    // The few typed runs that every keyboard types; a desktop's keys type
    // the whole table. Right results, a negative one, the error and the
    // end of input at once, and each count on a line of its own.
    const FEW_RUNS = ['typical_two_lines', 'earlier_second_time', 'explicit_signs',
        'each_count_on_its_own_line', 'colon_ends_hours', 'empty_input'];

    let cases = null; // the typed runs and the program's texts, from typed_cases.py
    let ended = false; // a run of this page has ended, and Enter starts the next
    // What fails a row besides its own checks: an error that reaches the
    // window (a ResizeObserver's loop among them), anything written to
    // the console, and the policy's refusals.
    const seen = [];
    window.addEventListener('error', (event) => seen.push(String(event.message)));
    window.addEventListener('unhandledrejection', (event) => seen.push(String(event.reason)));
    document.addEventListener('securitypolicyviolation',
        (event) => seen.push(`${event.violatedDirective} ${event.blockedURI}`));
    // The console as the page's scripts write to it, in every engine:
    // WebKit's driver has no log of the console to read.
    const CONSOLE_METHODS = ['debug', 'info', 'log', 'warn', 'error', 'trace', 'dir', 'table'];
    for (const method of CONSOLE_METHODS) {
        const write = console[method];
        console[method] = (...values) => {
            seen.push(`console.${method}: ${values.map(String).join(' ')}`);
            write.apply(console, values);
        };
    }

    const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));
    const textArea = () => document.querySelector('.xterm-helper-textarea');

    async function waitFor(condition, what) {
        const until = Date.now() + WAIT_MS;
        for (;;) {
            const value = await condition();
            if (value) {
                return value;
            }
            if (Date.now() > until) {
                throw new Error(`${what} never came`);
            }
            await new Promise((resolve) => setTimeout(resolve, POLL_MS));
        }
    }

    // The screen: the page's terminal, and a fresh one of its size.
    function screenRows() {
        return [...document.querySelectorAll('#terminale .xterm-rows > div')]
            .map((row) => row.textContent.replace(/\u00a0/g, ' ').trimEnd());
    }

    let xterm = null;
    const references = new Map(); // each text's rows, at each grid
    // The page's grid, once its terminal is there: the page starts it after
    // its first paint, which may come after the load event.
    async function referenceRows(text) {
        const box = document.getElementById('terminale');
        await waitFor(() => box.dataset.columns, 'the terminal');
        const [columns, rows] = [Number(box.dataset.columns), Number(box.dataset.rows)];
        const key = JSON.stringify([text, columns, rows]);
        if (!references.has(key)) {
            references.set(key, await renderedRows(text, columns, rows));
        }
        return references.get(key);
    }

    async function renderedRows(text, columns, rows) {
        xterm = xterm || import(new URL('xterm.mjs', document.baseURI).href);
        const { Terminal } = await xterm;
        const reference = new Terminal({ cols: columns, rows, scrollback: 5000 });
        await new Promise((resolve) => reference.write(text, resolve));
        const buffer = reference.buffer.active;
        const shown = [];
        for (let row = buffer.viewportY; row < buffer.viewportY + rows; ++row) {
            shown.push(buffer.getLine(row).translateToString(true).trimEnd());
        }
        reference.dispose();
        return shown;
    }

    // The rows down to the last that shows anything: a blank row between
    // two others may be all that differs.
    const shownRows = (rows) => rows.slice(0, rows.findLastIndex((row) => row !== '') + 1);

    // The page's terminal comes to show what a terminal shows for `text`.
    async function screenShows(text, when) {
        let expected = await referenceRows(text);
        const same = async () => {
            // A resize changes the grid; the reference follows it.
            expected = await referenceRows(text);
            return JSON.stringify(screenRows()) === JSON.stringify(expected);
        };
        await waitFor(same, when).catch(() => {
            throw new Error(`${when}: the screen shows ${JSON.stringify(shownRows(screenRows()))}`
                + ` where a terminal shows ${JSON.stringify(shownRows(expected))};`
                + ` the page's line says ${JSON.stringify(statusLine())}`);
        });
    }

    const statusLine = () => document.getElementById('stato').textContent;

    async function statusSays(part) {
        await waitFor(() => statusLine().includes(part), `the page's line saying ${part}`).catch(() => {
            throw new Error(`the page's line says ${JSON.stringify(statusLine())}, not ${JSON.stringify(part)};`
                + ` the screen shows ${JSON.stringify(shownRows(screenRows()))}`);
        });
    }

    const EXIT_STATUS = "stato d'uscita";
    const exitStatus = (status) => `${EXIT_STATUS} ${status}.`;

    // The run goes on: the page's line names no exit status yet.
    function stillRunning(when) {
        if (statusLine().includes(EXIT_STATUS)) {
            throw new Error(`${when}: the run has ended; the page's line says ${JSON.stringify(statusLine())}`);
        }
    }

    // Events as a browser gives them, with its default action.
    function dispatch(target, event, legacy = {}) {
        // What the constructors leave at zero: keyCode, charCode, which.
        for (const [name, value] of Object.entries(legacy)) {
            Object.defineProperty(event, name, { get: () => value });
        }
        target.dispatchEvent(event);
        return !event.defaultPrevented;
    }

    function keyEvent(type, { key, code = '', keyCode = 0, charCode = 0, ctrlKey = false, shiftKey = false }) {
        const event = new KeyboardEvent(type, {
            key, code, ctrlKey, shiftKey, bubbles: true, cancelable: true, composed: true, view: window,
        });
        return dispatch(textArea(), event, { keyCode, charCode, which: charCode || keyCode });
    }

    // The text area's edit for an input type, as the browser makes it.
    function edit(inputType, data) {
        const area = textArea();
        let from = area.selectionStart;
        const to = area.selectionEnd;
        let text = data || '';
        if (inputType === 'insertLineBreak' || inputType === 'insertParagraph') {
            text = '\n';
        } else if (inputType === 'deleteContentBackward' && from === to) {
            from = Math.max(0, to - (/[\udc00-\udfff]$/.test(area.value.slice(0, to)) ? 2 : 1));
        } else if (inputType === 'deleteWordBackward' && from === to) {
            from = area.value.slice(0, to).search(/\S*\s*$/);
        }
        area.setRangeText(text, from, to, 'end');
    }

    // beforeinput; unless it is cancelled, the edit and input. An input
    // method's text cannot be cancelled.
    function inputEvent(inputType, data = null, { isComposing = false } = {}) {
        const cancelable = inputType !== 'insertCompositionText';
        const init = { inputType, data, isComposing, bubbles: true, composed: true };
        if (dispatch(textArea(), new InputEvent('beforeinput', { ...init, cancelable })) || !cancelable) {
            edit(inputType, data);
            dispatch(textArea(), new InputEvent('input', init));
        }
    }

    // A desktop's key, as a US keyboard gives it.
    const NAMED_KEYS = {
        [ENTER]: { key: 'Enter', code: 'Enter', keyCode: 13, charCode: 13, inputType: 'insertLineBreak' },
        [ERASE]: { key: 'Backspace', code: 'Backspace', keyCode: 8, inputType: 'deleteContentBackward' },
        '\t': { key: 'Tab', code: 'Tab', keyCode: 9 },
        ' ': { key: ' ', code: 'Space', keyCode: 32 },
        '+': { key: '+', code: 'Equal', keyCode: 187, shiftKey: true },
        '-': { key: '-', code: 'Minus', keyCode: 189 },
        ':': { key: ':', code: 'Semicolon', keyCode: 186, shiftKey: true },
    };

    function desktopKey(character) {
        const code = character.charCodeAt(0);
        let key;
        if (NAMED_KEYS[character]) {
            key = NAMED_KEYS[character];
        } else if (code < 0x20) {
            const letter = String.fromCharCode(code ^ 0x60);
            key = { key: letter, code: `Key${letter.toUpperCase()}`, keyCode: code ^ 0x40, ctrlKey: true };
        } else if (/[0-9]/.test(character)) {
            key = { key: character, code: `Digit${character}`, keyCode: code };
        } else if (/[a-z]/i.test(character)) {
            key = { key: character, code: `Key${character.toUpperCase()}`, keyCode: character.toUpperCase().charCodeAt(0) };
        } else {
            key = { key: character };
        }
        const printable = !key.ctrlKey && (key.key.length === 1 || key.key === 'Enter');
        if (keyEvent('keydown', { ...key, charCode: 0 })) {
            if (!printable) {
                if (key.inputType) {
                    inputEvent(key.inputType);
                }
            } else if (keyEvent('keypress', { ...key, keyCode: key.charCode || code, charCode: key.charCode || code })) {
                inputEvent(key.inputType || 'insertText', key.inputType ? null : character);
            }
        }
        keyEvent('keyup', { ...key, charCode: 0 });
    }

    // A phone's key: no key of its own (229), only the text or the erase
    // that its keyboard has decided on. Enter and Ctrl keys are keys.
    const PHONE_EDITS = { [ERASE]: 'deleteContentBackward', [CTRL_W]: 'deleteWordBackward' };

    function phoneKey(character) {
        const inputType = PHONE_EDITS[character];
        if (!inputType && character < ' ') {
            desktopKey(character);
            return;
        }
        const key = { key: 'Unidentified', keyCode: 229 };
        keyEvent('keydown', key);
        inputEvent(inputType || 'insertText', inputType ? null : character);
        keyEvent('keyup', key);
    }

    // The text in lines and the keys between them: "8 30\r" is the line
    // "8 30" then Enter; or in words, the blanks and the keys between them.
    function partsOf(text) {
        return text.match(/[^\x00-\x1f\x7f]+|[\x00-\x1f\x7f]/g) || [];
    }

    function wordsOf(text) {
        return text.match(/[^\s\x00-\x1f\x7f]+|[\s\x00-\x1f\x7f]/g) || [];
    }

    const isWord = (part) => !/^[\s\x00-\x1f\x7f]$/.test(part);

    // Each key in a task of its own, as a person types.
    async function phoneKeys(text) {
        for (const character of text) {
            phoneKey(character);
            await nextTask();
        }
    }

    // A busy page, or a suggestion and a key: two edits in one task.
    async function twoEditsInATask(text) {
        for (const part of partsOf(text)) {
            const characters = [...part];
            for (let at = 0; at < characters.length; at += 2) {
                characters.slice(at, at + 2).forEach((character) => phoneKey(character));
                await nextTask();
            }
        }
    }

    async function lastKeyWithEnter(text) {
        const characters = [...text];
        for (let at = 0; at < characters.length; ++at) {
            phoneKey(characters[at]);
            if (at + 1 < characters.length && characters[at + 1] < ' ' && characters[at] >= ' ') {
                phoneKey(characters[++at]);
            }
            await nextTask();
        }
    }

    // An input method composes each word and commits it, in the order of
    // Chromium's own input method path: each step a key of no key (229),
    // compositionupdate, then its text, which cannot be cancelled, where
    // the composition began; compositionend right after the last. The
    // blanks between words, and the keys, come as keys.
    function compositionStep(from, composed, { first, last }) {
        keyEvent('keydown', { key: 'Unidentified', keyCode: 229 });
        if (first) {
            dispatch(textArea(), new CompositionEvent('compositionstart', { data: '', bubbles: true }));
        }
        dispatch(textArea(), new CompositionEvent('compositionupdate', { data: composed, bubbles: true }));
        textArea().setSelectionRange(from, textArea().selectionEnd);
        inputEvent('insertCompositionText', composed, { isComposing: true });
        if (last) {
            dispatch(textArea(), new CompositionEvent('compositionend', { data: composed, bubbles: true }));
        }
        keyEvent('keyup', { key: 'Unidentified', keyCode: 229 });
    }

    // The words go to typeWord; what lies between them (blanks, signs,
    // Enter) to typeBetween, by default tapped as a phone's keys.
    async function eachWord(text, typeWord, typeBetween = tapKey) {
        for (const part of wordsOf(text)) {
            await (isWord(part) ? typeWord(part) : typeBetween(part));
        }
    }

    async function tapKey(character) {
        phoneKey(character);
        await nextTask();
    }

    async function composeWord(word) {
        const from = textArea().selectionStart;
        const characters = [...word];
        for (let length = 1; length <= characters.length; ++length) {
            compositionStep(from, characters.slice(0, length).join(''), { first: length === 1, last: false });
            await nextTask();
        }
        compositionStep(from, word, { first: false, last: true });
        await nextTask();
    }

    const composeWords = (text) => eachWord(text, composeWord);

    // Dictation, or a tapped suggestion: text with no key at all.
    async function dictate(text) {
        for (const part of partsOf(text)) {
            if (part >= ' ') {
                inputEvent('insertText', part);
            } else {
                desktopKey(part);
            }
            await nextTask();
        }
    }

    // Each word typed wrong, an "o" before its last letter, and put right
    // as the key after it comes: the browser selects the word and replaces
    // it, then types the key.
    async function autocorrectWord(word) {
        const wrong = word.slice(0, -1) + 'o' + word.slice(-1);
        await phoneKeys(wrong);
        const end = textArea().selectionEnd;
        textArea().setSelectionRange(end - wrong.length, end);
        inputEvent('insertReplacementText', word);
        await nextTask();
    }

    const autocorrect = (text) => eachWord(text, autocorrectWord);

    // The same, typed in one task: all that is typed ahead of the pause.
    async function inOneTask(text) {
        [...text].forEach(desktopKey);
        await nextTask();
    }

    // The driver's own input: real keys, or Chromium's input method.
    const realKeys = (text) => askDriver({ keys: text });
    const devtools = (method, parameters) => askDriver({ devtools: [method, parameters] });

    // Text through Chromium's input method, keys as real keys.
    const insertOrKey = (part) => (part >= ' ' ? devtools('Input.insertText', { text: part }) : realKeys(part));

    async function insertWithDevTools(text) {
        for (const part of partsOf(text)) {
            await insertOrKey(part);
        }
    }

    async function composeWordWithDevTools(word) {
        const characters = [...word];
        for (let length = 1; length <= characters.length; ++length) {
            await devtools('Input.imeSetComposition', {
                text: characters.slice(0, length).join(''), selectionStart: length, selectionEnd: length });
        }
        await devtools('Input.insertText', { text: word });
    }

    const composeWithDevTools = (text) => eachWord(text, composeWordWithDevTools, insertOrKey);

    // Mistakes typed and erased before a line: a digit, and two wide letters.
    const withMistakes = (line) => `9${ERASE}\u6f22\u5b57${ERASE}${ERASE}${line}`;
    const withLineErased = (line) => `9\u6f22\u5b57 99${CTRL_U}${line}`;
    // A word, and the blanks after it, erased before the line's Enter.
    const withWordErased = (blanks) => (line) => line.replace(/[^\r\x04]*/,
        (body) => `${body}${body ? ' ' : ''}9x${blanks}${CTRL_W}`);

    // `type` types text, in which \r is Enter and other control characters
    // Ctrl keys; `line` makes a typed line of the run into what is typed.
    const KEYBOARDS = [
        { name: "a desktop's keys", type: realKeys, allRuns: true },
        { name: "a desktop's keys, mistakes erased with Backspace", type: realKeys, line: withMistakes },
        { name: "a phone's keys, one at a time", type: phoneKeys },
        { name: "a phone's keys, two edits in one task", type: twoEditsInATask },
        { name: "a phone's keys, the last key and Enter in one task", type: lastKeyWithEnter },
        { name: 'an input method, word by word', type: composeWords },
        { name: 'dictation: text with no key', type: dictate },
        { name: 'an autocorrection of each word', type: autocorrect },
        { name: "Backspace as key code 229", type: phoneKeys, line: withMistakes },
        { name: 'a long press that erases a word', type: phoneKeys, line: withWordErased(' ') },
        { name: 'Ctrl-U erases the line', type: realKeys, line: withLineErased },
        { name: 'Ctrl-W erases a word', type: realKeys, line: withWordErased('\t ') },
        { name: 'typing ahead of the pause', type: inOneTask, typesAhead: true },
        { name: "DevTools' Input.insertText", type: insertWithDevTools, needs: 'devtools' },
        { name: "DevTools' Input.imeSetComposition", type: composeWithDevTools, needs: 'devtools' },
    ];

    // A fresh run: the page's first, or the next one, started with Enter.
    async function freshRun(keyboard) {
        if (ended) {
            await keyboard.type(ENTER);
            ended = false;
        }
        await screenShows(cases.texts.firstPrompt, 'a fresh run');
        textArea().focus();
    }

    // Types a run's lines, each once the program has taken the one before,
    // and compares the screen after each; returns what the screen shows.
    async function typeLines(keyboard, run) {
        let shown = cases.texts.firstPrompt;
        for (const [index, step] of run.steps.entries()) {
            const ahead = keyboard.typesAhead && index === run.steps.length - 1;
            const typed = keyboard.line ? keyboard.line(step.typed) : step.typed;
            await keyboard.type(typed + (ahead ? PAUSE_KEY : ''));
            shown += step.echo + (ahead ? PAUSE_KEY : '') + step.output;
            await screenShows(shown + (ahead ? '\r\n' : ''), `after ${JSON.stringify(typed)}`);
        }
        return shown;
    }

    async function typedRun(keyboard, run) {
        await freshRun(keyboard);
        const shown = await typeLines(keyboard, run);
        if (!keyboard.typesAhead) {
            await keyboard.type(PAUSE_KEY);
            await screenShows(`${shown}\r\n`, 'after the pause key');
        }
        await statusSays(exitStatus(run.status));
        ended = true;
    }

    // What every engine does besides the table.
    const desktop = KEYBOARDS[0];
    const phone = KEYBOARDS[2];

    async function ctrlC() {
        for (const [where, run] of [['at the first prompt', null], ['in the pause', 'four_counts_on_one_line']]) {
            await freshRun(desktop);
            const shown = run ? await typeLines(desktop, cases.runs[run]) : cases.texts.firstPrompt + '8';
            if (!run) {
                await realKeys('8');
            }
            await realKeys(CTRL_C);
            await statusSays(exitStatus(130)).catch((error) => {
                throw new Error(`${where}: ${error.message}`);
            });
            ended = true;
            // Nothing more reaches the program: the key is the page's.
            await realKeys('9');
            await screenShows(`${shown}^C`, `after Ctrl-C ${where}`);
        }
    }

    // A key that the terminal types as an escape sequence leaves the text
    // area's caret at the end of the line, where a phone's next edit
    // lands; the browser's own move of the caret would put it inside the
    // sequence, or before the line. So does an arrow with Meta, which the
    // terminal types as nothing: WebKit would move the caret back, and up
    // to the line's start.
    async function caretAfterEscapeSequences() {
        const { firstPrompt, secondPrompt, resultLabel, pauseText } = cases.texts;
        await freshRun(phone);
        await phone.type('8 3');
        await realKeys(META + ARROW_UP);
        await phone.type('0 10 1');
        await realKeys(META + ARROW_LEFT);
        await phone.type('5');
        await realKeys(ARROW_LEFT);
        await phone.type('0');
        await realKeys(HOME);
        await phone.type(`0${ENTER}`);
        await screenShows(`${firstPrompt}8 30 10 15^[[D0^[[H0\r\n${secondPrompt}${resultLabel}6300\r\n`
            + pauseText, 'after a phone\'s edits after Meta-ArrowUp, Meta-ArrowLeft, ArrowLeft and Home');
        await phone.type(PAUSE_KEY);
        await statusSays(exitStatus(0));
        ended = true;
    }

    // Text handed over whole: the browser's paste or drop, then unless it
    // is cancelled the edit, whose text a text area's beforeinput carries.
    // Firefox takes a paste's text from `dataType` and `data`, not from the
    // DataTransfer; the others know only `clipboardData`.
    const HANDED_OVER = [
        ['a paste', 'insertFromPaste', (data, text) => new ClipboardEvent('paste', {
            clipboardData: data, dataType: 'text/plain', data: text, bubbles: true, cancelable: true, composed: true })],
        ['a drop', 'insertFromDrop', (data) => new DragEvent('drop', {
            dataTransfer: data, bubbles: true, cancelable: true, composed: true })],
    ];

    // Each CR LF is one line end, as a text copied from Windows has them:
    // taken as two, the second would be the pause's key.
    async function pasteAndDrop() {
        const text = '8 30\r\n10 15\r\n';
        const { firstPrompt, secondPrompt, resultLabel, pauseText } = cases.texts;
        for (const [what, inputType, eventOf] of HANDED_OVER) {
            await freshRun(desktop);
            const data = new DataTransfer();
            data.setData('text/plain', text);
            if (dispatch(textArea(), eventOf(data, text))) {
                inputEvent(inputType, text);
            }
            await screenShows(`${firstPrompt}8 30\r\n10 15\r\n${secondPrompt}${resultLabel}6300\r\n${pauseText}`,
                `after ${what}`);
            stillRunning(`after ${what}, in the pause`);
            await realKeys(PAUSE_KEY);
            await statusSays(exitStatus(0));
            ended = true;
        }
    }

    // The function keys are the browser's, not the program's: F5 reloads
    // the page, F11 fills the screen with it. The terminal neither keeps
    // them from the browser nor types anything for them.
    async function functionKeys() {
        await freshRun(desktop);
        for (const [key, keyCode] of [['F1', 112], ['F5', 116], ['F11', 122], ['F12', 123]]) {
            if (!keyEvent('keydown', { key, code: key, keyCode })) {
                throw new Error(`the page kept ${key} from the browser`);
            }
        }
        await typedRun(desktop, cases.runs.typical_two_lines);
    }

    async function newRun() {
        await freshRun(desktop);
        await realKeys(`8 30 10 15\r${PAUSE_KEY}`);
        await statusSays(exitStatus(0));
        // After the end only Enter counts: it starts the next run.
        await realKeys('a\r');
        await screenShows(cases.texts.firstPrompt, 'a new run after "a" and Enter');
        ended = false;
        await typedRun(desktop, cases.runs.earlier_second_time);
    }

    async function focusedInTheTerminal(after) {
        await waitFor(() => document.activeElement === textArea(), 'the focus').catch(() => {
            throw new Error(`after ${after} the focus is on ${document.activeElement.outerHTML.slice(0, 80)}`);
        });
    }

    // What keeps each button from being a target of its own on a phone's
    // screen, once the page has been laid out again at that size.
    function buttonsMisplaced() {
        for (const id of ['tasto-ctrl-c', 'tasto-ctrl-d']) {
            const button = document.getElementById(id);
            if (!button) {
                return `no #${id} on the page`;
            }
            const box = button.getBoundingClientRect();
            if (box.width < LEAST_TARGET || box.height < LEAST_TARGET || box.left < 0 || box.top < 0
                || box.right > PHONE[0] || box.bottom > PHONE[1]
                || document.documentElement.scrollWidth > PHONE[0]) {
                return `#${id} is ${box.width}x${box.height} at (${box.left}, ${box.top}),`
                    + ` the page ${document.documentElement.scrollWidth} wide`;
            }
        }
        return null;
    }

    // The keys that a phone lacks, on a phone's screen.
    async function buttons() {
        await askDriver({ viewport: PHONE });
        try {
            await waitFor(() => buttonsMisplaced() === null, 'the buttons in place').catch(() => {
                throw new Error(buttonsMisplaced());
            });
            const { firstPrompt, errorLine, pauseText } = cases.texts;
            await freshRun(phone);
            await askDriver({ tap: '#tasto-ctrl-d' });
            await focusedInTheTerminal('a tap on Ctrl-D');
            await screenShows(firstPrompt + errorLine + pauseText, 'after Ctrl-D on an empty line');
            await askDriver({ screenshot: 'buttons' });
            await phone.type(PAUSE_KEY);
            await statusSays(exitStatus(1));
            ended = true;
            await freshRun(phone);
            await phone.type('8');
            await askDriver({ tap: '#tasto-ctrl-c' });
            await focusedInTheTerminal('a tap on Ctrl-C');
            await statusSays(exitStatus(130));
            await screenShows(`${firstPrompt}8^C`, 'after Ctrl-C');
            ended = true;
        } finally {
            await askDriver({ viewport: DESKTOP });
        }
    }

    async function axeFinds(where) {
        const found = await window.axe.run(document, { runOnly: { type: 'tag', values: AXE_TAGS } });
        return found.violations.map((violation) => `${where}: ${violation.id} (${violation.impact}) at `
            + violation.nodes.slice(0, 3).map((node) => node.target.join(' ')).join(', '));
    }

    async function accessibility() {
        const violations = [];
        for (const size of [DESKTOP, PHONE]) {
            await askDriver({ viewport: size });
            const at = `${size[0]}x${size[1]}`;
            await freshRun(desktop);
            violations.push(...await axeFinds(`${at}, running`));
            await typeLines(desktop, cases.runs.four_counts_on_one_line);
            violations.push(...await axeFinds(`${at}, in the pause`));
            await realKeys(PAUSE_KEY);
            await statusSays(exitStatus(0));
            ended = true;
            violations.push(...await axeFinds(`${at}, at the end`));
        }
        await askDriver({ viewport: DESKTOP });
        if (violations.length > 0) {
            throw new Error(violations.join('; '));
        }
    }

    const CHECKS = [
        { name: 'Ctrl-C at the first prompt and in the pause', run: ctrlC },
        { name: "a phone's edit after ArrowLeft, Home or Meta and an arrow lands at the line's end",
            run: caretAfterEscapeSequences },
        { name: 'a paste and a drop count as typing, CR LF as one line end', run: pasteAndDrop },
        { name: 'F1, F5, F11 and F12 are left to the browser', run: functionKeys },
        { name: 'after the end, Enter starts a new run', run: newRun },
        { name: 'the buttons Ctrl-C and Ctrl-D on a phone', run: buttons },
        { name: 'axe-core: no WCAG 2.2 A or AA violation', run: accessibility },
    ];

    function table(capabilities) {
        const rows = new Map();
        for (const keyboard of KEYBOARDS.filter((each) => !each.needs || capabilities.includes(each.needs))) {
            const names = keyboard.allRuns ? Object.keys(cases.runs) : FEW_RUNS;
            for (const name of names) {
                rows.set(`${keyboard.name}: ${name}`, () => typedRun(keyboard, cases.runs[name]));
            }
        }
        for (const check of CHECKS) {
            rows.set(check.name, check.run);
        }
        return rows;
    }

    // The row and its driver take turns: each call of the driver's settles
    // when the row asks it for something or ends.
    let toDriver = null;
    let backToRow = null;

    function askDriver(action) {
        return new Promise((resolve) => {
            backToRow = resolve;
            toDriver({ action });
        });
    }

    async function outcome(row) {
        const before = seen.length;
        try {
            await row();
            const more = seen.slice(before);
            return more.length === 0 ? { passed: true } : { passed: false, failure: more.join('; ') };
        } catch (error) {
            return { passed: false, failure: error.message };
        }
    }

    window.deltatempoKeyboards = {
        rows(typedCases, capabilities) {
            cases = typedCases;
            return [...table(capabilities).keys()];
        },
        start(name, typedCases, capabilities) {
            cases = typedCases;
            const row = table(capabilities).get(name);
            return new Promise((resolve) => {
                toDriver = resolve;
                outcome(row).then((result) => toDriver({ result }));
            });
        },
        resume() {
            return new Promise((resolve) => {
                toDriver = resolve;
                backToRow();
            });
        },
        // Once a service worker controls the page, it works offline.
        controlled() {
            return waitFor(() => navigator.serviceWorker.controller
                && navigator.serviceWorker.controller.state === 'activated', 'a worker in control')
                .then(() => true, (error) => error.message);
        },
    };
})();
