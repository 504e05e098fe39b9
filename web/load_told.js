// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
// When a screen reader has heard of the page's load: the browser tells it
// a while after the load event, Firefox half a second later. Until then
// it may still be taking in what the page did as it loaded.

const LOAD_TOLD_MS = 500;

export function whenLoadTold(then) {
    const told = () => setTimeout(then, LOAD_TOLD_MS);
    if (document.readyState === 'complete') {
        told();
    } else {
        window.addEventListener('load', told);
    }
}
