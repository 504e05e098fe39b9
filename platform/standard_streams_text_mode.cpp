// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
#include "platform/standard_streams.hpp"

#include "platform/text_mode.hpp"

namespace deltatempo::platform {

// Both functions reach the same process-wide streams, so a flush covers whatever was written
// through the references handed out here.
StandardStreams standardStreams()
{
    TextModeStreams& streams = processTextModeStreams();
    return {streams.input(), streams.output(), streams.error()};
}

bool flushStandardStreams()
{
    return processTextModeStreams().flush();
}

}  // namespace deltatempo::platform
