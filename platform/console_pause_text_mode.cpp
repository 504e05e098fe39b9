// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
#include "platform/console_pause.hpp"

#include <ostream>
#include <string_view>

#include "platform/standard_streams.hpp"
#include "platform/text_mode.hpp"

namespace deltatempo::platform {

namespace {

// Shows the prompt, waits for a key, then ends the line. The wait takes no stream, so the tie to
// standard input cannot flush the prompt for it.
constexpr std::string_view pausePrompt = "Premere un tasto per continuare . . . ";

}  // namespace

void pauseConsole()
{
    std::ostream& output = standardStreams().output;
    output << pausePrompt << std::flush;
    waitForKey();
    output << '\n' << std::flush;
}

}  // namespace deltatempo::platform
