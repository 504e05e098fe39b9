// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace deltatempo {

// One clock time exactly as the user gave it. Counts are held in full:
// hours past 23, minutes past 59 and negative counts all count as they are,
// and there is no notion of a day, a date or a time zone.
struct ClockTime {
    std::int32_t hours;
    std::int32_t minutes;
};

// Seconds that a clock time stands for. The 64-bit result holds every pair of
// 32-bit counts, so nothing is clamped and nothing overflows.
constexpr std::int64_t totalSeconds(ClockTime time)
{
    constexpr std::int64_t secondsPerHour = 3600;
    constexpr std::int64_t secondsPerMinute = 60;
    return time.hours * secondsPerHour + time.minutes * secondsPerMinute;
}

// Seconds from the first time to the second: negative when the second is the
// earlier one, with no wrap past midnight.
constexpr std::int64_t secondsBetween(ClockTime first, ClockTime second)
{
    return totalSeconds(second) - totalSeconds(first);
}

}  // namespace deltatempo
