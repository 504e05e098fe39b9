// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
#include <cstdlib>

#include "app/dialogue.hpp"
#include "platform/console_pause.hpp"
#include "platform/standard_streams.hpp"

namespace {

class ConsolePause final : public deltatempo::Pause {
public:
    void hold() override { deltatempo::platform::pauseConsole(); }
};

}  // namespace

int main()
{
    const deltatempo::platform::StandardStreams streams = deltatempo::platform::standardStreams();
    ConsolePause pause;
    const int status = deltatempo::runDialogue(streams.input, streams.output, streams.error, pause);
    // A result that never reached its reader is no success.
    return deltatempo::platform::flushStandardStreams() ? status : EXIT_FAILURE;
}
