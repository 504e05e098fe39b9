// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
// Any bytes on standard input end in one of the two outcomes: the result
// line with status 0, or the error message with status 1. The bytes go
// through the text-mode layer into the dialogue, whole and one byte per
// read, and both runs must write the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/dialogue.hpp"
#include "platform/text_mode.hpp"
#include "tests/support/memory_bytes.hpp"

namespace {

using deltatempo::test_support::MemorySink;
using deltatempo::test_support::MemorySource;

class CountingPause final : public deltatempo::Pause {
public:
    void hold() override { ++holds; }
    int holds = 0;
};

struct Outcome {
    std::string output;
    std::string error;
    int status = -1;
};

void require(bool holds)
{
    if (!holds) {
        std::abort();
    }
}

Outcome run(std::string_view input, std::size_t chunkSize)
{
    MemorySource source(input, chunkSize);
    MemorySink output;
    MemorySink error;
    deltatempo::platform::TextModeStreams streams(source, output, error);
    CountingPause pause;
    const int status =
        deltatempo::runDialogue(streams.input(), streams.output(), streams.error(), pause);
    require(streams.flush() && pause.holds == 1);
    return {output.bytes, error.bytes, status};
}

// A decimal integer, with a minus sign when negative, then CR LF.
bool isSecondsLine(std::string_view line)
{
    if (line.size() < 3 || !line.ends_with("\r\n")) {
        return false;
    }
    line.remove_suffix(2);
    if (line.front() == '-') {
        line.remove_prefix(1);
    }
    const bool digitsOnly =
        !line.empty() && line.find_first_not_of("0123456789") == std::string_view::npos;
    return digitsOnly && (line == "0" || line.front() != '0');
}

void checkOutcome(const Outcome& outcome)
{
    const std::string prompts =
        std::string(deltatempo::firstPrompt) + std::string(deltatempo::secondPrompt);
    const std::string message = std::string(deltatempo::invalidTimeMessage) + "\r\n";
    std::string_view output = outcome.output;
    require(output.starts_with(deltatempo::firstPrompt));
    if (outcome.status == EXIT_SUCCESS) {
        require(outcome.error.empty());
        require(output.starts_with(prompts));
        output.remove_prefix(prompts.size());
        require(output.starts_with(deltatempo::resultLabel));
        output.remove_prefix(deltatempo::resultLabel.size());
        require(isSecondsLine(output));
    } else {
        require(outcome.status == EXIT_FAILURE);
        require(outcome.error == message);
        require(output == deltatempo::firstPrompt || output == prompts);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): bytes seen as chars
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const Outcome whole = run(input, size + 1);
    checkOutcome(whole);
    const Outcome byteByByte = run(input, 1);
    require(byteByByte.output == whole.output && byteByByte.error == whole.error &&
            byteByByte.status == whole.status);
    return 0;
}
