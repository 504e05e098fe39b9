// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
#pragma once

// The process's standard streams as the dialogue needs them: text mode, with
// standard input tied to standard output so that every prompt is on screen
// before the program waits.

#include <istream>
#include <ostream>

namespace deltatempo::platform {

struct StandardStreams {
    std::istream& input;
    std::ostream& output;
    std::ostream& error;
};

StandardStreams standardStreams();

// Flushes standard output and standard error; false when any byte written to
// them failed to leave.
bool flushStandardStreams();

}  // namespace deltatempo::platform
