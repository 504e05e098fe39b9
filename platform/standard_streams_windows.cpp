// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
#include "platform/standard_streams.hpp"

#include <cstdio>
#include <iostream>

namespace deltatempo::platform {

// The runtime's own streams already are what the dialogue needs: text mode,
// with std::cin tied to std::cout.
StandardStreams standardStreams()
{
    return {std::cin, std::cout, std::cerr};
}

bool flushStandardStreams()
{
    std::cout.flush();
    std::cerr.flush();
    const bool streamsWritten = !std::cout.fail() && !std::cerr.fail();
    const bool runtimeWritten = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    return streamsWritten && runtimeWritten;
}

}  // namespace deltatempo::platform
