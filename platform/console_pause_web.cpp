// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
#include "platform/text_mode.hpp"

// Suspends the program until the console has a key for it, taken unechoed;
// returns at once when the input has ended (platform/console_web.js).
extern "C" void deltatempo_wait_for_key();

namespace deltatempo::platform {

void waitForKey()
{
    deltatempo_wait_for_key();
}

}  // namespace deltatempo::platform
