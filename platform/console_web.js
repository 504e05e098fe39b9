// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
// The program's console on the web side. Whoever starts the module gives it
// Module.console: read(size) and waitForKey() return promises, the program
// sleeping (Asyncify) until they settle; write(stream, bytes) is at once.
// A run that is cut short (Ctrl-C) is simply never woken again. The
// console's methods are named in brackets: Closure Compiler, which minifies
// the glue, renames a property named with a dot unless it knows the name.
mergeInto(LibraryManager.library, {
    deltatempo_read_input: function (buffer, size) {
        return Asyncify.handleSleep(function (wakeUp) {
            Module['console']['read'](size).then(function (bytes) {
                HEAPU8.set(bytes.subarray(0, size), buffer);
                wakeUp(Math.min(bytes.length, size));
            });
        });
    },
    deltatempo_write_output: function (stream, data, size) {
        return Module['console']['write'](stream, HEAPU8.slice(data, data + size));
    },
    deltatempo_wait_for_key: function () {
        return Asyncify.handleSleep(function (wakeUp) {
            Module['console']['waitForKey']().then(function () {
                wakeUp(0);
            });
        });
    },
});
