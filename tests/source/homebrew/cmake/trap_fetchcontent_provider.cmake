# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# What Homebrew's std_cmake_args include before the project: a build in
# Homebrew may download nothing, so FetchContent stops the configure step.
macro(deltatempo_refuse_fetchcontent method name)
    message(FATAL_ERROR "FetchContent asked for ${name}: a Homebrew build downloads nothing")
endmacro()
cmake_language(SET_DEPENDENCY_PROVIDER deltatempo_refuse_fetchcontent
    SUPPORTED_METHODS FETCHCONTENT_MAKEAVAILABLE_SERIAL)
