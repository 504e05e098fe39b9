// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
#pragma once

// In-memory ends for the text-mode layer, so whole runs of the dialogue go
// through the program's real input and output path without a process.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text_mode.hpp"

namespace deltatempo::test_support {

// Hands out its bytes at most `chunkSize` at a time, then reports the end.
class MemorySource final : public platform::ByteSource {
public:
    MemorySource(std::string_view bytes, std::size_t chunkSize)
        : bytes_(bytes),
          chunkSize_(chunkSize)
    {
    }

    std::size_t readSome(char* buffer, std::size_t size) override
    {
        const std::size_t count = std::min({size, chunkSize_, bytes_.size()});
        std::copy_n(bytes_.data(), count, buffer);
        bytes_.remove_prefix(count);
        return count;
    }

private:
    std::string_view bytes_;
    std::size_t chunkSize_;
};

// Keeps everything written to it.
class MemorySink final : public platform::ByteSink {
public:
    bool writeAll(const char* data, std::size_t size) override
    {
        bytes.append(data, size);
        return true;
    }

    std::string bytes;
};

}  // namespace deltatempo::test_support
