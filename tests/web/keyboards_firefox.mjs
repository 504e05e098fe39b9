// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
// The page typed into by each kind of keyboard, in Debian's headless
// firefox-esr driven over WebDriver BiDi by puppeteer-core: the rows of
// keyboards.js, and a typed run offline after one visit, as keyboards.py
// runs them in Chromium and WebKit. This driver only loads, injects and
// does what a row asks of it.
//     node keyboards_firefox.mjs SITE CASES NPM SCREENSHOTS PYTHON
// CASES is typed_cases.py's JSON; NPM the folder where npm installed the
// tests' packages; PYTHON serves SITE (its http.server, as the other
// drivers serve it). firefox-esr is found on PATH, or where FIREFOX says.
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { openFirefox, typeKeys } from './firefox.mjs';

const [site, casesFile, npm, screenshots, python] = process.argv.slice(2);
const puppeteer = createRequire(resolve(npm, 'package.json'))('puppeteer-core');
const DESKTOP = [1280, 800];
const cases = JSON.parse(readFileSync(casesFile, 'utf8'));
const pageScript = [join(npm, 'node_modules', 'axe-core', 'axe.min.js'), new URL('keyboards.js', import.meta.url)]
    .map((file) => readFileSync(file, 'utf8')).join('\n');

// The site on a free port of the loopback; stopping it refuses all.
async function serve() {
    const server = spawn(python, ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '--directory', site, '0'],
        { stdio: ['ignore', 'pipe', 'ignore'] });
    const port = await new Promise((resolve, reject) => {
        server.stdout.on('data', (data) => {
            const found = /port (\d+)/.exec(String(data));
            if (found) {
                resolve(found[1]);
            }
        });
        server.on('exit', () => reject(new Error(`${python} -m http.server ended`)));
    });
    const ended = new Promise((resolve) => server.on('exit', resolve));
    return { origin: `http://127.0.0.1:${port}`, stop: () => {
        server.kill();
        return ended;
    } };
}

// What the page's console shows, of every level, and its uncaught errors,
// since the last row.
const logged = [];

async function act(page, action) {
    if ('keys' in action) {
        await typeKeys(page, action.keys);
    } else if ('tap' in action) {
        await (await page.$(action.tap)).tap();
    } else if ('viewport' in action) {
        const [width, height] = action.viewport;
        await page.setViewport({ width, height });
    } else if ('screenshot' in action) {
        await page.screenshot({ path: join(screenshots, `${action.screenshot}-firefox.png`) });
    } else {
        throw new Error(`a row asks for ${JSON.stringify(action)}`);
    }
}

async function load(page, origin) {
    await page.goto(`${origin}/index.html`);
    await page.evaluate(pageScript);
}

// The row's result, once it has ended, doing what it asks; any console
// message fails it.
async function run(page, row) {
    const result = await takeTurns(page, row).catch((error) => ({ passed: false, failure: `the driver: ${error.message}` }));
    const messages = logged.splice(0);
    if (messages.length === 0) {
        return result;
    }
    const failures = [result.failure, `the console: ${messages.join('; ')}`];
    return { passed: false, failure: failures.filter(Boolean).join('; ') };
}

async function takeTurns(page, row) {
    let turn = await page.evaluate((name, typed) => window.deltatempoKeyboards.start(name, typed, []), row, cases);
    while ('action' in turn) {
        await act(page, turn.action);
        turn = await page.evaluate(() => window.deltatempoKeyboards.resume());
    }
    return turn.result;
}

const failures = [];

function report(name, result) {
    console.log(`${name} ... ${result.passed ? 'ok' : 'FAIL'}`);
    if (!result.passed) {
        failures.push(`FAIL: ${name}\n    ${result.failure}`);
    }
}

// Each test in a browser of its own, the page served afresh.
async function withPage(test) {
    logged.splice(0);
    const server = await serve();
    const firefox = await openFirefox(puppeteer, logged);
    try {
        await firefox.page.setViewport({ width: DESKTOP[0], height: DESKTOP[1] });
        await test(firefox.page, server);
    } finally {
        await firefox.quit();
        await server.stop();
    }
}

// Each row in a page of its own after a failure, else in the page that
// the row before left, as a person goes on.
async function theTable(page, server) {
    await load(page, server.origin);
    const rows = await page.evaluate((typed) => window.deltatempoKeyboards.rows(typed, []), cases);
    let failed = false;
    for (const row of rows) {
        if (failed) {
            await load(page, server.origin);
        }
        const result = await run(page, row);
        failed = !result.passed;
        report(row, result);
    }
}

async function offlineAfterOneVisit(page, server) {
    await load(page, server.origin);
    const controlled = await page.evaluate(() => window.deltatempoKeyboards.controlled());
    await server.stop();
    await load(page, server.origin);
    const result = controlled === true
        ? await run(page, "a desktop's keys: typical_two_lines") : { passed: false, failure: controlled };
    report('offline after one visit', result);
}

mkdirSync(screenshots, { recursive: true });
await withPage(offlineAfterOneVisit);
await withPage(theTable);
console.log(failures.length === 0 ? 'OK' : `${failures.join('\n')}\nFAILED (failures=${failures.length})`);
process.exitCode = failures.length === 0 ? 0 : 1;
