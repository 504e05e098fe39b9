// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
#pragma once

// Console text mode for platforms whose runtime lacks one: line ends become
// CR LF on the way out, CR LF becomes LF on the way in, and a Ctrl-Z byte
// ends the input. Written over plain byte sources and sinks, so the same
// layer serves the real descriptors and in-memory tests.

#include <array>
#include <cstddef>
#include <istream>
#include <ostream>
#include <streambuf>

namespace deltatempo::platform {

// Raw bytes coming in. End of input and a failed read look the same.
class ByteSource {
public:
    // Fills up to `size` bytes; returns how many, 0 at end of input or on error.
    virtual std::size_t readSome(char* buffer, std::size_t size) = 0;

protected:
    ByteSource() = default;
    ByteSource(const ByteSource&) = default;
    ByteSource& operator=(const ByteSource&) = default;
    ~ByteSource() = default;
};

// Raw bytes going out.
class ByteSink {
public:
    // Writes all `size` bytes; false when any of them could not be written.
    virtual bool writeAll(const char* data, std::size_t size) = 0;

protected:
    ByteSink() = default;
    ByteSink(const ByteSink&) = default;
    ByteSink& operator=(const ByteSink&) = default;
    ~ByteSink() = default;
};

// Reads its source in large blocks, so that long runs of white space stream
// through at memory speed without growing. Made for reading counts: a block
// that holds only white space reaches the stream as one white-space byte.
class TextModeInputBuffer final : public std::streambuf {
public:
    explicit TextModeInputBuffer(ByteSource& source) : source_(source) {}

protected:
    int_type underflow() override;

private:
    std::size_t translateBlock(std::size_t size);

    static constexpr std::size_t blockSize = std::size_t{64} * 1024;
    ByteSource& source_;
    std::array<char, blockSize> block_;  // filled before it is read
    bool carriageReturnHeld_ = false;    // a block's last CR waits for its LF
    bool ended_ = false;
};

// Collects output and hands it to its sink on every flush. Once a write has
// failed the buffer stays failed, and so does the stream over it.
class TextModeOutputBuffer final : public std::streambuf {
public:
    explicit TextModeOutputBuffer(ByteSink& sink) : sink_(sink) {}

protected:
    int_type overflow(int_type character) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    bool put(char character);
    bool writePending();

    static constexpr std::size_t capacity = 4096;
    ByteSink& sink_;
    std::array<char, capacity> pending_;  // filled before it is read
    std::size_t pendingSize_ = 0;
    bool failed_ = false;
};

// Standard input, output and error in text mode, wired as a console expects:
// input flushes output before it is read, and error output leaves at once,
// after any output still pending.
class TextModeStreams {
public:
    TextModeStreams(ByteSource& input, ByteSink& output, ByteSink& error);

    std::istream& input() { return input_; }
    std::ostream& output() { return output_; }
    std::ostream& error() { return error_; }

    // Flushes both outputs; true when every byte written so far has left.
    bool flush();

private:
    TextModeInputBuffer inputBuffer_;
    TextModeOutputBuffer outputBuffer_;
    TextModeOutputBuffer errorBuffer_;
    std::istream input_;
    std::ostream output_;
    std::ostream error_;
};

// The process's own standard streams in text mode, built on first use over
// what the platform has: descriptors (standard_streams_posix.cpp) or the
// web side's console (standard_streams_web.cpp).
TextModeStreams& processTextModeStreams();

// The wait of the pause that console_pause_text_mode.cpp writes, for
// platforms without a command interpreter's PAUSE: one key, unechoed, or
// at once when the input has ended (console_pause_posix.cpp,
// console_pause_web.cpp).
void waitForKey();

}  // namespace deltatempo::platform
