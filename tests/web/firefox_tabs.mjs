// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
// firefox-esr's tabs for a test written in Python, which has no BiDi
// driver of its own: one command a line on standard input, as JSON
// { command, arguments }, one answer a line on standard output,
// { value } or { error }.
//     node firefox_tabs.mjs NPM
// NPM is the folder where npm installed the tests' packages.
import { createRequire } from 'node:module';
import { createInterface } from 'node:readline';
import { resolve } from 'node:path';
import { logConsole, openFirefox, typeKeys } from './firefox.mjs';

const puppeteer = createRequire(resolve(process.argv[2], 'package.json'))('puppeteer-core');
const logged = [];
const firefox = await openFirefox(puppeteer, logged);
const tabs = [firefox.page];
let tab = firefox.page;

// A script as WebDriver's asynchronous ones are written: its arguments,
// then the function that it calls with its result.
const asynchronous = (script, values) => `new Promise((done) => {
    (function () { ${script} }).apply(null, [...${JSON.stringify(values)}, done]);
})`;
// And as its synchronous ones are: a function's body that returns its
// result.
const synchronous = (script) => `(function () { ${script} })()`;

const COMMANDS = {
    async newTab() {
        tab = logConsole(await firefox.browser.newPage(), logged);
        tabs.push(tab);
        return tabs.length - 1;
    },
    use: async (index) => {
        tab = tabs[index];
        await tab.bringToFront();
    },
    close: () => tab.close(),
    get: async (url) => {
        await tab.goto(url);
    },
    run: (script, ...values) => tab.evaluate(asynchronous(script, values)),
    execute: (script) => tab.evaluate(synchronous(script)),
    keys: (text) => typeKeys(tab, text),
    click: (selector) => tab.click(selector),
    viewport: (width, height) => tab.setViewport({ width, height }),
    console: () => logged.splice(0),
    quit: () => firefox.quit(),
};

// A script in a page that goes, as a load does, may never settle.
const COMMAND_SECONDS = 30;
const late = () => new Promise((_, reject) =>
    setTimeout(() => reject(new Error(`no answer in ${COMMAND_SECONDS} s`)), COMMAND_SECONDS * 1000).unref());

for await (const line of createInterface({ input: process.stdin })) {
    const { command, arguments: values } = JSON.parse(line);
    const answer = await Promise.race([Promise.resolve(COMMANDS[command](...values)), late()])
        .then((value) => ({ value: value ?? null }), (error) => ({ error: String(error.message || error) }));
    process.stdout.write(JSON.stringify(answer) + '\n');
    if (command === 'quit') {
        process.stdin.destroy();
        break;
    }
}
