// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
#include "platform/text_mode.hpp"

#include <cerrno>
#include <cstddef>

#include <unistd.h>

namespace deltatempo::platform {

namespace {

// Carries bytes between the process's standard descriptors and the text-mode streams, retrying any
// call that a signal interrupts. A read may come back short, while a write goes on until the whole
// block is out or fails. All callers share one set of streams, and so its buffers and failure
// state.
class DescriptorSource final : public ByteSource {
public:
    explicit DescriptorSource(int descriptor) : descriptor_(descriptor) {}

    std::size_t readSome(char* buffer, std::size_t size) override
    {
        ssize_t received = 0;
        do {
            received = ::read(descriptor_, buffer, size);
        } while (received < 0 && errno == EINTR);
        // A read error is reported as 0 too, which the input buffer takes as the end of input.
        return received > 0 ? static_cast<std::size_t>(received) : 0;
    }

private:
    int descriptor_;
};

class DescriptorSink final : public ByteSink {
public:
    explicit DescriptorSink(int descriptor) : descriptor_(descriptor) {}

    bool writeAll(const char* data, std::size_t size) override
    {
        while (size > 0) {
            const ssize_t written = ::write(descriptor_, data, size);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                return false;
            }
            // A pipe may take only part: with 4 of 10 bytes written, the next pass sends the
            // remaining 6.
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }

private:
    int descriptor_;
};

}  // namespace

// Built on first use rather than at start-up: a run needs them only once
// the dialogue begins.
TextModeStreams& processTextModeStreams()
{
    static DescriptorSource input{STDIN_FILENO};
    static DescriptorSink output{STDOUT_FILENO};
    static DescriptorSink error{STDERR_FILENO};
    // Works through the three objects above, so they are built first and destroyed after it.
    static TextModeStreams streams{input, output, error};
    return streams;
}

}  // namespace deltatempo::platform
