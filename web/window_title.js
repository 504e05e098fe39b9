// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
// What the page announces, said in WebKitGTK, as GNOME Web shows pages,
// through the window's title too. Orca 43 leaves WebKitGTK to a script of
// its own that announces no live region, no status, no alert and no new
// name or description of the focused field, but says the window's new
// title each time it changes. Other engines' screen readers hear the live
// regions, and their title stays the page's.

// WebKitGTK's user agent is Safari's with Linux for its system; Chromium's
// and Android's name Chrome, Firefox's names Firefox.
const WEBKIT_GTK = /AppleWebKit/.test(navigator.userAgent) && /Linux/.test(navigator.userAgent)
    && !/Chrome|Firefox|Android/.test(navigator.userAgent);

// Says `text` in WebKitGTK, its blanks run together, as the title: what a
// title is left saying is what was last announced.
export function tellInTitle(text) {
    const told = text.replace(/\s+/g, ' ').trim();
    if (WEBKIT_GTK && told !== '') {
        document.title = told;
    }
}
