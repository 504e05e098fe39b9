// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
#include "platform/console_pause.hpp"

#include <cstdlib>

#include "platform/standard_streams.hpp"

namespace deltatempo::platform {

void pauseConsole()
{
    static_cast<void>(flushStandardStreams());
    // A fixed command: nothing from outside reaches the interpreter. Its
    // result is of no interest; a missing interpreter just means no pause.
    static_cast<void>(std::system("PAUSE"));  // NOLINT(cert-env33-c)
}

}  // namespace deltatempo::platform
