// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
#include "platform/text_mode.hpp"

#include <cstddef>

// The console of whoever runs the module, a terminal on a web page or
// node's standard streams, reached through the module's JavaScript library
// (platform/console_web.js). A read suspends the program until input comes.
extern "C" {
std::size_t deltatempo_read_input(char* buffer, std::size_t size);
bool deltatempo_write_output(int stream, const char* data, std::size_t size);
}

namespace deltatempo::platform {

namespace {

constexpr int outputStream = 1;
constexpr int errorStream = 2;

class ConsoleSource final : public ByteSource {
public:
    std::size_t readSome(char* buffer, std::size_t size) override
    {
        return deltatempo_read_input(buffer, size);
    }
};

class ConsoleSink final : public ByteSink {
public:
    explicit ConsoleSink(int stream) : stream_(stream) {}

    bool writeAll(const char* data, std::size_t size) override
    {
        return deltatempo_write_output(stream_, data, size);
    }

private:
    int stream_;
};

}  // namespace

// Built on first use rather than at start-up: a run needs them only once
// the dialogue begins.
TextModeStreams& processTextModeStreams()
{
    static ConsoleSource input;
    static ConsoleSink output{outputStream};
    static ConsoleSink error{errorStream};
    static TextModeStreams streams{input, output, error};
    return streams;
}

}  // namespace deltatempo::platform
