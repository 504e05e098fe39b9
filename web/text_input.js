// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
// What is typed into the terminal, taken by the page itself: text from the
// browser's input events, each applied once, and keys only for what
// carries no text. A phone's keyboard, an input method, dictation and a
// desktop's keys all reach the console by this one road.
//
// Listeners of the page's own, not a native text field: the terminal's
// hidden text area already holds the focus, sits at the cursor for an input
// method and is what a screen reader follows, and the line shows once, in
// the terminal. Listening in the capture phase on the terminal's box, the
// page sees each event before xterm.js, whose own reading of a phone's
// keyboard counts two edits of one task twice, loses a character that Enter
// follows at once and, in screen-reader mode, ignores text with no key; the
// page keeps from it all that it handles here.

const KEY_TEXT = new Map([['Enter', '\r'], ['Backspace', '\x7f'], ['Tab', '\t']]);
const CONTROL_KEY_TEXT = new Map([['c', '\x03'], ['d', '\x04'], ['z', '\x1a'], ['u', '\x15'], ['w', '\x17']]);
// Keys of an input method at work, whose text follows as input events.
const INPUT_METHOD_KEYS = new Set(['Process', 'Unidentified', 'Dead']);
const INPUT_METHOD_KEY_CODE = 229;
// Keys whose default would move the text area's caret off the end of the
// line. xterm.js cancels those that it turns into text; an arrow with Meta
// (Cmd on a Mac), which it leaves to the browser, this alone keeps.
const CARET_KEYS = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown',
    'Home', 'End', 'PageUp', 'PageDown']);
const EDIT_TEXT = new Map([
    ['insertLineBreak', '\r'], ['insertParagraph', '\r'],
    ['deleteContentBackward', '\x7f'], ['deleteWordBackward', '\x17']]);
// A composition's own edits: its word comes once, when it ends.
const COMPOSITION_EDITS = new Set(['insertCompositionText', 'deleteCompositionText',
    'insertFromComposition']);
// The text area's events that xterm.js never sees; it still sees its focus,
// and the keys that the page leaves to it.
const KEPT_FROM_TERMINAL = new Set(['keypress', 'keyup', 'beforeinput', 'input',
    'compositionstart', 'compositionupdate', 'compositionend', 'paste']);

function typesText(event) {
    return event.isComposing || event.keyCode === INPUT_METHOD_KEY_CODE
        || INPUT_METHOD_KEYS.has(event.key)
        || ([...event.key].length === 1 && !event.ctrlKey && !event.altKey && !event.metaKey);
}

// Shift-Tab takes the focus out of the terminal, which keeps Tab, back to
// the keys before it.
function leavesTerminal(event) {
    return event.key === 'Tab' && event.shiftKey;
}

// The function keys, which the program has no use for, are the browser's,
// not escape sequences from xterm.js: F5 reloads the page, F11 fills the
// screen with it.
function functionKey(event) {
    return /^F\d{1,2}$/.test(event.key);
}

// The console's text for a key that carries none, if the page takes it.
function keyText(event) {
    if (event.altKey || event.metaKey) {
        return undefined;
    }
    return event.ctrlKey ? CONTROL_KEY_TEXT.get(event.key.toLowerCase()) : KEY_TEXT.get(event.key);
}

// A line end typed or pasted as CR LF is one line end.
function withLineEnds(text) {
    return text.replace(/\r\n/g, '\n');
}

function textOf(event) {
    return withLineEnds(event.data || event.dataTransfer?.getData('text/plain') || '');
}

// Listens on `box`, around the terminal's `textArea`, and hands `lineMode`
// what is typed: type(text) with keys as control characters,
// replace(from, to, text) with UTF-16 offsets into its line, compose(word)
// and line(). Returns showLine(), which puts the line back in the text
// area after an edit that came another way.
export function takeTextInput({ box, textArea, lineMode }) {
    let composition = null; // where the word being composed lands

    // The line in the text area, the caret at its end: what a phone's
    // keyboard reads for its suggestions, and what it erases from.
    function showLine() {
        if (composition) {
            return;
        }
        const line = lineMode.line();
        if (textArea.value !== line) {
            textArea.value = line;
        }
        textArea.setSelectionRange(line.length, line.length);
    }

    // What an edit replaces: the range that the browser names, else the
    // text area's selection, as the browser set it for the edit.
    function selectedRange(event) {
        const line = lineMode.line();
        if (textArea.value !== line) {
            return { from: line.length, to: line.length };
        }
        const [range] = event.getTargetRanges?.() ?? [];
        if (range && range.startContainer === range.endContainer
            && range.startContainer.nodeValue === line) {
            return { from: range.startOffset, to: range.endOffset };
        }
        return { from: textArea.selectionStart, to: textArea.selectionEnd };
    }

    // A composition replaces the selection, or the word before the caret
    // that it takes up again, which compositionstart gives. What it
    // replaces at the end of the line leaves the line at once, so that the
    // word being composed shows in its place.
    function beginComposition(event, takenUp = '') {
        const before = textArea.value;
        let { from, to } = selectedRange(event);
        if (from === to && takenUp !== '' && lineMode.line().slice(0, from).endsWith(takenUp)) {
            from -= takenUp.length;
        }
        if (from < to && to === lineMode.line().length) {
            lineMode.replace(from, to, '');
            to = from;
        }
        composition = { from, to, before };
    }

    // Where the committed word lands: where the browser has written it into
    // the text area, if it has, else where the composition began.
    function committedRange(word) {
        const { value, selectionEnd: caret } = textArea;
        const line = lineMode.line();
        const from = caret - word.length;
        const to = line.length - (value.length - caret);
        const written = value !== composition.before && from >= 0 && from <= to
            && value.slice(0, from) === line.slice(0, from)
            && value.slice(from, caret) === word && value.slice(caret) === line.slice(to);
        return written ? { from, to } : composition;
    }

    function onKeyDown(event) {
        // A key whose text follows as beforeinput, or that the browser
        // takes for itself.
        if (typesText(event) || leavesTerminal(event) || functionKey(event)) {
            event.stopPropagation();
            return;
        }
        const text = keyText(event);
        if (text !== undefined) {
            event.stopPropagation();
            event.preventDefault();
            lineMode.type(text);
            showLine();
        } else if (CARET_KEYS.has(event.key)) {
            event.preventDefault();
        }
    }

    function onBeforeInput(event) {
        if (COMPOSITION_EDITS.has(event.inputType)) {
            return;
        }
        event.preventDefault();
        const control = EDIT_TEXT.get(event.inputType);
        const text = textOf(event);
        if (control !== undefined) {
            lineMode.type(control);
        } else if (text !== '') {
            const { from, to } = selectedRange(event);
            lineMode.replace(from, to, text);
        }
        // An edit that cannot be cancelled goes into the text area too; the
        // input event that follows puts the line back there.
        if (event.defaultPrevented) {
            showLine();
        }
    }

    function onCompositionUpdate(event) {
        if (!composition) {
            beginComposition(event);
        }
        lineMode.compose(event.data ?? '');
    }

    function onCompositionEnd(event) {
        const word = event.data ?? '';
        if (!composition) {
            beginComposition(event);
        }
        const { from, to } = committedRange(word);
        composition = null;
        lineMode.compose('');
        lineMode.replace(from, to, word);
        showLine();
    }

    function onPaste(event) {
        const text = event.clipboardData?.getData('text/plain');
        if (text === undefined) {
            return; // beforeinput's insertFromPaste brings it
        }
        event.preventDefault();
        lineMode.type(withLineEnds(text));
        showLine();
    }

    const handlers = {
        keydown: onKeyDown,
        keypress: () => {},
        keyup: () => {},
        beforeinput: onBeforeInput,
        input: showLine,
        compositionstart: (event) => beginComposition(event, event.data ?? ''),
        compositionupdate: onCompositionUpdate,
        compositionend: onCompositionEnd,
        paste: onPaste,
        focus: showLine, // xterm.js empties the text area when it loses the focus
    };
    for (const [kind, handler] of Object.entries(handlers)) {
        box.addEventListener(kind, (event) => {
            if (event.target !== textArea) {
                return;
            }
            if (KEPT_FROM_TERMINAL.has(kind)) {
                event.stopPropagation();
            }
            handler(event);
        }, true);
    }
    return { showLine };
}
