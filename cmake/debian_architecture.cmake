# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# The Debian architecture that the build makes programs for, as
# DELTATEMPO_DEBIAN_ARCHITECTURE: the machine's own (dpkg), or the target's
# when cross-building, so that dpkg-buildflags and dpkg-shlibdeps answer
# for the target and its multiarch libraries. Both the flags and the .deb
# ask for it; it is found once.
include_guard(GLOBAL)
if(CMAKE_CROSSCOMPILING)
    set(debian_architectures "aarch64=arm64" "x86_64=amd64" "i686=i386")
    foreach(pair IN LISTS debian_architectures)
        string(REPLACE "=" ";" pair "${pair}")
        list(GET pair 0 processor)
        if(CMAKE_SYSTEM_PROCESSOR STREQUAL processor)
            list(GET pair 1 DELTATEMPO_DEBIAN_ARCHITECTURE)
        endif()
    endforeach()
    unset(debian_architectures)
    unset(processor)
    unset(pair)
else()
    execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE DELTATEMPO_DEBIAN_ARCHITECTURE
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
