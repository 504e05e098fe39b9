// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
#include "time/clock_time.hpp"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace deltatempo {
namespace {

// Checks the signed difference in seconds between two clock times against one table of expected
// values, with each row tried in both directions.
constexpr std::int32_t min32 = std::numeric_limits<std::int32_t>::min();
// With both counts at this limit the total is 2147483647 * 3660 = 7859790148020, far past 32 bits,
// so a narrowed step in the sum would show.
constexpr std::int32_t max32 = std::numeric_limits<std::int32_t>::max();

struct DifferenceCase {
    const char* name;
    ClockTime first;
    ClockTime second;
    // Second minus first: 8:30 is 30600 and 10:15 is 36900, which gives 6300.
    std::int64_t seconds;
};

// A first time of 0 h 0 min makes a row a plain conversion.
constexpr DifferenceCase differenceCases[] = {
    {"later_second_time", {8, 30}, {10, 15}, 6300},
    {"earlier_second_time", {10, 15}, {8, 30}, -6300},
    {"no_wrap_past_midnight", {23, 59}, {0, 0}, -86340},
    {"equal_times", {17, 45}, {17, 45}, 0},
    {"minutes_past_59", {0, 0}, {0, 90}, 5400},
    {"hours_past_23", {0, 0}, {25, 0}, 90000},
    {"negative_hours", {0, 0}, {-1, 0}, -3600},
    {"negative_minutes", {0, 0}, {0, -30}, -1800},
    {"counts_past_8_bits_held_in_full", {300, 0}, {0, 0}, -1080000},
    {"hours_200_not_narrowed", {0, 0}, {200, 0}, 720000},
    {"hours_256_not_narrowed", {0, 0}, {256, 0}, 921600},
    {"largest_counts", {0, 0}, {max32, max32}, 7859790148020},
    {"smallest_counts", {0, 0}, {min32, min32}, -7859790151680},
    {"widest_difference", {min32, min32}, {max32, max32}, 15719580299700},
};

TEST(ClockTime, SecondsBetweenTwoTimes)
{
    for (const DifferenceCase& row : differenceCases) {
        // All rows share the same two checks, so a failure needs the row's name to tell which one
        // broke.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(secondsBetween(row.first, row.second), row.seconds);
        // Swapping the times must flip only the sign; equal times stay at 0.
        EXPECT_EQ(secondsBetween(row.second, row.first), -row.seconds);
    }
}

}  // namespace
}  // namespace deltatempo
