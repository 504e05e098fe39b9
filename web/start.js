// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
// Loads the program once the page has painted: its title, explanation and
// status show at once, on a slow phone too, while xterm.js, the module and
// its glue load, all at the same time. The glue is a classic script that
// main.js's runs need, so main.js starts once it has come (or failed, and
// with it the runs).
const PRELOADS = [
    { rel: 'modulepreload', href: 'main.js' },
    { rel: 'modulepreload', href: 'xterm.mjs' },
    { rel: 'preload', href: 'deltatempo.wasm', as: 'fetch', type: 'application/wasm', crossOrigin: '' },
];

function loadProgram() {
    for (const attributes of PRELOADS) {
        document.head.append(Object.assign(document.createElement('link'), attributes));
    }
    const glue = Object.assign(document.createElement('script'), { src: 'deltatempo.js' });
    glue.addEventListener('load', () => import('./main.js'));
    glue.addEventListener('error', () => import('./main.js'));
    document.head.append(glue);
}

// The browser's record of the first paint comes once that paint is on
// screen. Where it keeps none, a task queued from a frame's callbacks runs
// after that frame's paint has been drawn, though not yet shown. A page in
// a hidden tab paints nothing, and gets no frames until shown.
function onceShown(then) {
    if (!PerformanceObserver.supportedEntryTypes?.includes('paint')) {
        requestAnimationFrame(() => setTimeout(then));
        return;
    }
    const observer = new PerformanceObserver((entries) => {
        if (entries.getEntriesByName('first-contentful-paint').length > 0) {
            observer.disconnect();
            then();
        }
    });
    observer.observe({ type: 'paint', buffered: true });
}

// The answers' field has the focus before the load ends (index.html).
document.getElementById('campo-iniziale').focus();

if (document.hidden) {
    loadProgram();
} else {
    onceShown(loadProgram);
}
