// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
// Debian's headless firefox-esr over WebDriver BiDi, by puppeteer-core,
// as the Firefox drivers of the page's tests open it, log it and type
// into it. firefox-esr is found on PATH, or where FIREFOX says.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// Control characters, and WebDriver's codes of keys with no text, as
// puppeteer names the keys.
const KEY_OF_CONTROL = { '\r': 'Enter', '\t': 'Tab', '\x7f': 'Backspace', '\x1b': 'Escape',
    '\ue011': 'Home', '\ue012': 'ArrowLeft', '\ue013': 'ArrowUp' };
// A modifier, as WebDriver codes it in typed text, held for the next key.
const HELD_KEYS = { '\ue03d': 'Meta' };

// What a page's console shows, of every level, and its uncaught errors,
// into `logged`: the browser's own too, and those before any script of
// the test's was injected.
export function logConsole(page, logged) {
    page.on('console', (message) => logged.push(`${message.type()}: ${message.text()}`));
    page.on('pageerror', (error) => logged.push(`uncaught: ${error.message}`));
    return page;
}

// A fresh firefox-esr whose profile goes once it has quit, with a page
// that logs into `logged`.
export async function openFirefox(puppeteer, logged) {
    const profile = mkdtempSync(join(tmpdir(), 'deltatempo-firefox-'));
    const executablePath = process.env.FIREFOX || execFileSync('sh', ['-c', 'command -v firefox-esr'], { encoding: 'utf8' }).trim();
    try {
        const browser = await puppeteer.launch({ browser: 'firefox', executablePath, headless: true, userDataDir: profile });
        return { browser, page: logConsole(await browser.newPage(), logged), quit: () => browser.close().finally(() => rmSync(profile, { recursive: true })) };
    } catch (error) {
        rmSync(profile, { recursive: true });
        throw error;
    }
}

// Real key input: control characters as Enter, Tab, Backspace, Escape or
// a Ctrl key, WebDriver's codes as their keys, Meta's held down for the
// key after it.
export async function typeKeys(page, text) {
    let held = null;
    for (const character of text) {
        if (HELD_KEYS[character]) {
            held = HELD_KEYS[character];
            await page.keyboard.down(held);
            continue;
        }
        if (KEY_OF_CONTROL[character]) {
            await page.keyboard.press(KEY_OF_CONTROL[character]);
        } else if (character < ' ') {
            await page.keyboard.down('Control');
            await page.keyboard.press(String.fromCharCode(character.charCodeAt(0) ^ 0x60));
            await page.keyboard.up('Control');
        } else {
            await page.keyboard.type(character);
        }
        if (held) {
            await page.keyboard.up(held);
            held = null;
        }
    }
}
