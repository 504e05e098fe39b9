// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <string_view>

#include "time/clock_time.hpp"

namespace deltatempo {

inline constexpr std::string_view firstPrompt = "Dammi il primo tempo:  ";
inline constexpr std::string_view secondPrompt = "Dammi il secondo tempo:  ";
inline constexpr std::string_view resultLabel = "Delta tempo pari a secondi:  ";
inline constexpr std::string_view invalidTimeMessage =
    "Tempo non valido: servono due numeri interi, ore e minuti.";

// The hold at the end of every run, so that the console window stays open
// until its last lines have been read.
class Pause {
public:
    virtual void hold() = 0;

protected:
    Pause() = default;
    Pause(const Pause&) = default;
    Pause& operator=(const Pause&) = default;
    ~Pause() = default;
};

// Writes the prompt, then reads an hour count and a minute count. Empty when
// either cannot be read: no digits, no input left, or outside 32 bits.
std::optional<ClockTime> readClockTime(std::istream& input, std::ostream& output,
                                       std::string_view prompt);

// One whole run: two clock times in, the seconds between them out, then the
// pause. Returns the exit status: EXIT_SUCCESS once the result is written,
// EXIT_FAILURE when a time could not be read.
int runDialogue(std::istream& input, std::ostream& output, std::ostream& error, Pause& pause);

}  // namespace deltatempo
