// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
#pragma once

namespace deltatempo::platform {

// Holds the console until the user presses a key, as the command
// interpreter's PAUSE does, so that a console window does not close before
// its last lines have been read. Flushes all output first. Returns however
// the wait ends; a scripted run whose input has ended never waits.
void pauseConsole();

}  // namespace deltatempo::platform
