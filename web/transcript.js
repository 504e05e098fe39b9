// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
// The terminal's lines as a screen reader reads them, for every run since
// the page loaded, in an element of the page's own. What the program
// writes joins it when the program waits for the user or ends, and is
// announced once; what the user types joins its line in silence, as the
// screen reader has echoed it key by key already.
//
// Each line has two parts: what the program wrote, a live region of its
// own, and what was typed, outside any. A line is made empty, before
// anything is written to it, as a screen reader announces what changes in
// a live region, not a region that appears. Once the user has gone on, a
// line becomes plain text, which a screen reader's review reads as one
// line, as the terminal shows it. In WebKitGTK each message is told in the
// window's title as well (window_title.js).

import { whenLoadTold } from './load_told.js';
import { tellInTitle } from './window_title.js';

const MOST_LINES = 5000;
const decoder = new TextDecoder();

export class Transcript {
    constructor(box) {
        this.box = box;
        this.pending = '';
        this.current = null; // the line that the next text continues
        this.lines = []; // lines with their two parts still apart
        this.next = this.emptyLine();
        // A screen reader forgets what was announced before the browser
        // has told it that the page has loaded: after a reload from the
        // service worker's cache, Firefox tells it of nothing before that.
        this.loaded = false;
        whenLoadTold(() => {
            this.loaded = true;
            this.announce();
        });
    }

    // What the program writes, held until it waits.
    output(bytes) {
        this.pending += decoder.decode(bytes, { stream: true });
    }

    // The program waits for the user, or has ended: what it wrote since it
    // last waited is announced, as one message, its lines apart.
    announce() {
        if (!this.loaded || this.pending === '') {
            return;
        }
        this.settle();
        const lines = this.pending.replace(/\r/g, '').split('\n');
        this.pending = '';
        if (lines[0] === '') {
            lines.shift(); // the end of the line that was typed
            this.current = null;
        }
        const ended = lines.at(-1) === '';
        if (ended) {
            lines.pop();
        }
        if (lines.length > 0) {
            tellInTitle(lines.join(' '));
            const line = this.lineForOutput();
            lines.forEach((text, index) => {
                line.output.append(...(index > 0 ? [document.createElement('br'), text] : [text]));
            });
            this.current = ended ? null : line;
        }
    }

    // What the user typed on the line, as the terminal shows it, with a line
    // end if `ended`.
    typed(text, ended) {
        this.announce();
        this.settle();
        if (text !== '') {
            this.current ??= this.takeLine();
            this.current.typed.append(text);
        }
        if (ended) {
            this.current = null;
        }
    }

    // Text after what was typed starts a line of its own, to be heard.
    lineForOutput() {
        if (this.current && this.current.typed.textContent === '') {
            return this.current;
        }
        return this.takeLine();
    }

    // Every line but the one being typed, as plain text: what was announced
    // of them was announced a step before.
    settle() {
        this.lines = this.lines.filter((line) => {
            if (line === this.current) {
                return true;
            }
            line.element.replaceChildren(...line.output.childNodes, ...line.typed.childNodes);
            return false;
        });
    }

    takeLine() {
        const line = this.next;
        this.lines.push(line);
        this.next = this.emptyLine();
        while (this.box.childElementCount > MOST_LINES) {
            this.box.firstElementChild.remove();
        }
        return line;
    }

    emptyLine() {
        const line = document.createElement('div');
        const output = document.createElement('span');
        output.setAttribute('aria-live', 'polite');
        const typed = document.createElement('span');
        line.append(output, typed);
        this.box.append(line);
        return { element: line, output, typed };
    }
}
