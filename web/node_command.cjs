// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
// The program as a command: `node deltatempo.cjs` runs the page's own
// WebAssembly module on standard input, output and error, with the native
// program's bytes and exit status.
'use strict';

const fs = require('fs');
const path = require('path');
const createDeltatempo = require('./site/deltatempo.js');

const site = path.join(__dirname, 'site');
const standardStreams = { 1: 1, 2: 2 };
const interruptStatus = 128 + 2; // as a shell reports SIGINT
const abortStatus = 128 + 6; // and SIGABRT
const ctrlC = 0x03;

// Standard input as the program reads it: what has arrived, up to the size
// asked, waiting only when nothing has. Paused in between, so that input is
// read no faster than the program takes it.
class StandardInput {
    constructor(stream) {
        this.stream = stream;
        this.chunks = [];
        this.ended = false;
        this.wake = null;
        stream.on('data', (chunk) => {
            this.chunks.push(chunk);
            stream.pause();
            this.notify();
        });
        stream.on('end', () => this.finish());
        stream.on('error', () => this.finish());
        stream.pause();
    }

    finish() {
        this.ended = true;
        this.notify();
    }

    notify() {
        const wake = this.wake;
        this.wake = null;
        if (wake) {
            wake();
        }
    }

    read(size) {
        return new Promise((resolve) => {
            const attempt = () => {
                if (this.chunks.length > 0) {
                    resolve(this.take(size));
                } else if (this.ended) {
                    resolve(new Uint8Array(0));
                } else {
                    this.wake = attempt;
                    this.stream.resume();
                }
            };
            attempt();
        });
    }

    take(size) {
        const chunk = this.chunks[0];
        if (chunk.length <= size) {
            this.chunks.shift();
            return chunk;
        }
        this.chunks[0] = chunk.subarray(size);
        return chunk.subarray(0, size);
    }
}

function writeAll(descriptor, bytes) {
    let offset = 0;
    while (offset < bytes.length) {
        try {
            offset += fs.writeSync(descriptor, bytes, offset);
        } catch (error) {
            // A pipe that node made non-blocking may be full for a moment.
            if (error.code !== 'EAGAIN') {
                return false;
            }
        }
    }
    return true;
}

const input = new StandardInput(process.stdin);

// On a terminal the pause takes one key, unechoed, and Ctrl-C there ends
// the run as the terminal's signal would; elsewhere it reads one byte.
async function waitForKey() {
    const terminal = process.stdin.isTTY;
    if (terminal) {
        process.stdin.setRawMode(true);
    }
    const key = await input.read(terminal ? 32 : 1);
    if (terminal) {
        process.stdin.setRawMode(false);
        if (key[0] === ctrlC) {
            process.exit(interruptStatus);
        }
    }
}

const programConsole = {
    read: (size) => input.read(size),
    write: (stream, bytes) => writeAll(standardStreams[stream], bytes),
    waitForKey,
};

createDeltatempo({
    wasmBinary: fs.readFileSync(path.join(site, 'deltatempo.wasm')),
    console: programConsole,
})
    .then((program) => program.ccall('main', 'number', [], [], { async: true }))
    .then(
        (status) => process.exit(status),
        () => process.exit(abortStatus),
    );
