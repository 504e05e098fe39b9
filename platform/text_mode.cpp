// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
#include "platform/text_mode.hpp"

#include <cstring>

namespace deltatempo::platform {

namespace {

constexpr char endOfFile = '\x1a';  // Ctrl-Z

// White space as formatted extraction sees it in the classic locale: the
// blank, and \t \n \v \f \r.
constexpr bool isWhiteSpace(unsigned char byte)
{
    return byte == ' ' || static_cast<unsigned char>(byte - '\t') <= '\r' - '\t';
}

// Tested in fixed strides without branches, so that the compiler checks
// whole vectors of bytes at a time.
bool allWhiteSpace(const char* bytes, std::size_t size)
{
    constexpr std::size_t stride = 64;
    std::size_t index = 0;
    for (; index + stride <= size; index += stride) {
        unsigned other = 0;
        for (std::size_t offset = 0; offset < stride; ++offset) {
            other |= static_cast<unsigned>(
                !isWhiteSpace(static_cast<unsigned char>(bytes[index + offset])));
        }
        if (other != 0) {
            return false;
        }
    }
    for (; index < size; ++index) {
        if (!isWhiteSpace(static_cast<unsigned char>(bytes[index]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

TextModeInputBuffer::int_type TextModeInputBuffer::underflow()
{
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    while (!ended_) {
        std::size_t size = 0;
        if (carriageReturnHeld_) {
            block_[size++] = '\r';
            carriageReturnHeld_ = false;
        }
        const std::size_t received = source_.readSome(block_.data() + size, block_.size() - size);
        if (received == 0) {
            ended_ = true;
        }
        size = translateBlock(size + received);
        // A CR at the end of a block may be the first half of a CR LF.
        if (!ended_ && size > 0 && block_[size - 1] == '\r') {
            carriageReturnHeld_ = true;
            --size;
        }
        // Counts are all that is read, and any run of white space parts
        // them alike: a block of nothing else goes on as one byte, so long
        // runs stream at memory speed.
        if (size > 1 && allWhiteSpace(block_.data(), size)) {
            block_[0] = block_[size - 1];
            size = 1;
        }
        if (size > 0) {
            setg(block_.data(), block_.data(), block_.data() + size);
            return traits_type::to_int_type(block_[0]);
        }
    }
    return traits_type::eof();
}

// Cuts the block at a Ctrl-Z and turns each CR LF into LF, in place.
std::size_t TextModeInputBuffer::translateBlock(std::size_t size)
{
    char* const begin = block_.data();
    if (const void* stop = std::memchr(begin, endOfFile, size)) {
        size = static_cast<std::size_t>(static_cast<const char*>(stop) - begin);
        ended_ = true;
    }
    char* const end = begin + size;
    auto* carriageReturn = static_cast<char*>(std::memchr(begin, '\r', size));
    if (carriageReturn == nullptr) {
        return size;
    }
    char* kept = carriageReturn;
    for (const char* next = carriageReturn; next < end; ++next) {
        const bool partOfLineEnd = *next == '\r' && next + 1 < end && next[1] == '\n';
        if (!partOfLineEnd) {
            *kept++ = *next;
        }
    }
    return static_cast<std::size_t>(kept - begin);
}

TextModeOutputBuffer::int_type TextModeOutputBuffer::overflow(int_type character)
{
    if (traits_type::eq_int_type(character, traits_type::eof())) {
        return traits_type::not_eof(character);
    }
    return put(traits_type::to_char_type(character)) ? character : traits_type::eof();
}

std::streamsize TextModeOutputBuffer::xsputn(const char* text, std::streamsize count)
{
    std::streamsize written = 0;
    while (written < count && put(text[written])) {
        ++written;
    }
    return written;
}

int TextModeOutputBuffer::sync()
{
    return writePending() ? 0 : -1;
}

bool TextModeOutputBuffer::put(char character)
{
    // Room for a whole CR LF, so a line end is never split across writes.
    if (pendingSize_ + 2 > pending_.size() && !writePending()) {
        return false;
    }
    if (character == '\n') {
        pending_[pendingSize_++] = '\r';
    }
    pending_[pendingSize_++] = character;
    return true;
}

bool TextModeOutputBuffer::writePending()
{
    if (!failed_ && pendingSize_ > 0) {
        failed_ = !sink_.writeAll(pending_.data(), pendingSize_);
    }
    pendingSize_ = 0;
    return !failed_;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): named as the streams they become
TextModeStreams::TextModeStreams(ByteSource& input, ByteSink& output, ByteSink& error)
    : inputBuffer_(input),
      outputBuffer_(output),
      errorBuffer_(error),
      input_(&inputBuffer_),
      output_(&outputBuffer_),
      error_(&errorBuffer_)
{
    input_.tie(&output_);
    error_.tie(&output_);
    error_.setf(std::ios_base::unitbuf);
}

bool TextModeStreams::flush()
{
    output_.flush();
    error_.flush();
    return !output_.fail() && !error_.fail();
}

}  // namespace deltatempo::platform
