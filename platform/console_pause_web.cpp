// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
#include "platform/console_pause.hpp"

#include <ostream>
#include <string_view>

#include "platform/standard_streams.hpp"

// Suspends the program until the console has a key for it, taken unechoed;
// returns at once when the input has ended (platform/console_web.js).
extern "C" void deltatempo_wait_for_key();

namespace deltatempo::platform {

namespace {

constexpr std::string_view pausePrompt = "Premere un tasto per continuare . . . ";

}  // namespace

void pauseConsole()
{
    std::ostream& output = standardStreams().output;
    output << pausePrompt << std::flush;
    deltatempo_wait_for_key();
    output << '\n' << std::flush;
}

}  // namespace deltatempo::platform
