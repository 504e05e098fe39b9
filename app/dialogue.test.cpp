// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
// Whole runs of the dialogue in-process, through the same text-mode layer
// that the program uses on its real descriptors.

#include "app/dialogue.hpp"

#include <array>
#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text_mode.hpp"
#include "tests/support/memory_bytes.hpp"

namespace deltatempo {
namespace {

constexpr std::array<std::string_view, 2> promptBytes = {"Dammi il primo tempo:  ",
                                                         "Dammi il secondo tempo:  "};
constexpr std::string_view resultBytes = "Delta tempo pari a secondi:  ";
constexpr std::string_view errorBytes =
    "Tempo non valido: servono due numeri interi, ore e minuti.\r\n";

struct DialogueCase {
    std::string name;
    int promptsWritten = 0;
    std::string result;  // the seconds printed, or "invalid"
    std::string input;

    [[nodiscard]] bool valid() const { return result != "invalid"; }

    [[nodiscard]] std::string expectedOutput() const
    {
        std::string output;
        for (int prompt = 0; prompt < promptsWritten; ++prompt) {
            output += promptBytes[prompt];
        }
        return valid() ? output.append(resultBytes).append(result).append("\r\n") : output;
    }

    [[nodiscard]] std::string expectedError() const
    {
        return valid() ? std::string() : std::string(errorBytes);
    }
};

// Undoes the C escapes of a quoted input in the cases file.
std::string unescape(std::string_view quoted)
{
    std::string bytes;
    for (std::size_t index = 1; index + 1 < quoted.size(); ++index) {
        if (quoted[index] != '\\') {
            bytes += quoted[index];
            continue;
        }
        const char escape = quoted[++index];
        switch (escape) {
        case 'n': bytes += '\n'; break;
        case 'r': bytes += '\r'; break;
        case 't': bytes += '\t'; break;
        case 'v': bytes += '\v'; break;
        case 'f': bytes += '\f'; break;
        case 'x':
            bytes +=
                static_cast<char>(std::stoi(std::string(quoted.substr(index + 1, 2)), nullptr, 16));
            index += 2;
            break;
        default: bytes += escape; break;
        }
    }
    return bytes;
}

std::vector<DialogueCase> loadCases()
{
    std::vector<DialogueCase> cases;
    std::ifstream file(DELTATEMPO_CASES_FILE);
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        DialogueCase row;
        fields >> row.name >> row.promptsWritten >> row.result >> std::ws;
        std::string quoted;
        std::getline(fields, quoted);
        row.input = unescape(quoted);
        cases.push_back(row);
    }
    return cases;
}

using test_support::MemorySink;
using test_support::MemorySource;

// Notes what had been written by the time the run paused.
class RecordingPause final : public Pause {
public:
    explicit RecordingPause(const MemorySink& output) : output_(output) {}

    void hold() override
    {
        ++holds;
        outputBeforeHold = output_.bytes;
    }

    int holds = 0;
    std::string outputBeforeHold;

private:
    const MemorySink& output_;
};

// A failing case is reported by its name, not as raw bytes.
void PrintTo(const DialogueCase& row, std::ostream* out)
{
    *out << row.name;
}

class DialogueRun : public testing::TestWithParam<DialogueCase> {};

TEST_P(DialogueRun, WritesExactBytesAndStatus)
{
    const DialogueCase& row = GetParam();
    // Whole input at once, one byte per read to cross every block edge, and
    // two, so that some blocks hold nothing but white space.
    for (const std::size_t chunkSize : {std::size_t{1} << 20U, std::size_t{1}, std::size_t{2}}) {
        SCOPED_TRACE("read size " + std::to_string(chunkSize));
        MemorySource input(row.input, chunkSize);
        MemorySink output;
        MemorySink error;
        platform::TextModeStreams streams(input, output, error);
        RecordingPause pause(output);

        const int status = runDialogue(streams.input(), streams.output(), streams.error(), pause);

        EXPECT_TRUE(streams.flush());
        EXPECT_EQ(output.bytes, row.expectedOutput());
        EXPECT_EQ(error.bytes, row.expectedError());
        EXPECT_EQ(status, row.valid() ? 0 : 1);
        EXPECT_EQ(pause.holds, 1);
        EXPECT_EQ(pause.outputBeforeHold, row.expectedOutput());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DialogueRun, testing::ValuesIn(loadCases()),
                         [](const testing::TestParamInfo<DialogueCase>& info) {
                             return info.param.name;
                         });

// Hands out one line per read, as a terminal does, and notes what the
// user could see each time the program waited for a line.
class TerminalLines final : public platform::ByteSource {
public:
    TerminalLines(std::vector<std::string> lines, const MemorySink& screen)
        : lines_(std::move(lines)),
          screen_(screen)
    {
    }

    std::size_t readSome(char* buffer, std::size_t size) override
    {
        screenAtEachWait.push_back(screen_.bytes);
        if (next_ == lines_.size()) {
            return 0;
        }
        const std::string& line = lines_[next_++];
        const std::size_t count = std::min(size, line.size());
        std::copy_n(line.data(), count, buffer);
        return count;
    }

    std::vector<std::string> screenAtEachWait;

private:
    std::vector<std::string> lines_;
    std::size_t next_ = 0;
    const MemorySink& screen_;
};

TEST(Dialogue, EachPromptIsOutBeforeTheWaitForItsLine)
{
    MemorySink output;
    MemorySink error;
    TerminalLines input({"8\n", "30\n", "10 15\n"}, output);
    platform::TextModeStreams streams(input, output, error);
    RecordingPause pause(output);

    EXPECT_EQ(runDialogue(streams.input(), streams.output(), streams.error(), pause), 0);

    const std::string first(promptBytes[0]);
    const std::vector<std::string> screens = {first, first, first + std::string(promptBytes[1])};
    EXPECT_EQ(input.screenAtEachWait, screens);
}

TEST(DialogueCasesFile, IsRead)
{
    EXPECT_GE(loadCases().size(), 20U);
}

}  // namespace
}  // namespace deltatempo
