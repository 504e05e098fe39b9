// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
// Runs of the program, each a fresh instance of one compiled module, as
// each run of a command is a fresh process.

const INTERRUPT_STATUS = 128 + 2; // as a shell reports SIGINT
const ERROR_STATUS = 128 + 6; // and SIGABRT

// Compiled once, while the terminal is being set up.
const compiled = WebAssembly.compileStreaming(fetch('deltatempo.wasm'));

// Starts a run on `console` (read, write, waitForKey). Resolves with how
// it ended: { how: 'exit' | 'interrupt' | 'error', status }. `interrupt`
// ends it at once: the sleeping instance is never woken and is dropped.
export function startRun(console) {
    let interrupt;
    let fail;
    const interrupted = new Promise((resolve) => {
        interrupt = () => resolve({ how: 'interrupt', status: INTERRUPT_STATUS });
    });
    // A module that cannot be fetched or linked ends the run as an error.
    const failed = new Promise((resolve) => {
        fail = (error) => resolve({ how: 'error', status: ERROR_STATUS, error });
    });
    const finished = globalThis.createDeltatempo({
        console,
        instantiateWasm(imports, receiveInstance) {
            compiled
                .then((module) => WebAssembly.instantiate(module, imports))
                .then((instance) => receiveInstance(instance), fail);
            return {};
        },
    })
        .then((program) => program.ccall('main', 'number', [], [], { async: true }))
        .then(
            (status) => ({ how: 'exit', status }),
            (error) => ({ how: 'error', status: ERROR_STATUS, error }),
        );
    return { ended: Promise.race([finished, interrupted, failed]), interrupt };
}
