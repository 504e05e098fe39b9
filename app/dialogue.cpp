// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
#include "app/dialogue.hpp"

#include <cstdint>
#include <cstdlib>

namespace deltatempo {

std::optional<ClockTime> readClockTime(std::istream& input, std::ostream& output,
                                       std::string_view prompt)
{
    output << prompt;
    std::int32_t hours = 0;
    std::int32_t minutes = 0;
    // A count that ends right at the end of input is still a count: only
    // the fail state means it could not be read.
    if ((input >> hours >> minutes).fail()) {
        return std::nullopt;
    }
    return ClockTime{hours, minutes};
}

int runDialogue(std::istream& input, std::ostream& output, std::ostream& error, Pause& pause)
{
    std::optional<ClockTime> second;
    const std::optional<ClockTime> first = readClockTime(input, output, firstPrompt);
    if (first) {
        second = readClockTime(input, output, secondPrompt);
    }
    if (!second) {
        output.flush();
        error << invalidTimeMessage << '\n';
        pause.hold();
        return EXIT_FAILURE;
    }
    output << resultLabel << secondsBetween(*first, *second) << '\n' << std::flush;
    pause.hold();
    return EXIT_SUCCESS;
}

}  // namespace deltatempo
