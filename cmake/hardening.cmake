# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# The hardening that a distribution expects, on the targets that link
# deltatempo_build_options (compiling) and on each program (linking), and
# what keeps the build tree's path out of the objects.

# The path of the tree never reaches an object: not in debug information,
# not in __FILE__. Two checkouts at different places build the same bytes.
# The last matching map wins, so the build tree's own comes second.
target_compile_options(deltatempo_build_options INTERFACE
    "$<$<COMPILE_LANGUAGE:CXX,C>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>"
    "$<$<COMPILE_LANGUAGE:CXX,C>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=.>")

if(NOT WIN32)
    # As dpkg-buildflags gives them with every hardening feature on.
    target_compile_options(deltatempo_build_options INTERFACE
        -fPIE -fstack-protector-strong -fstack-clash-protection
        -Wformat -Werror=format-security
        -ffunction-sections -fdata-sections)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
        target_compile_options(deltatempo_build_options INTERFACE -fcf-protection)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
        target_compile_options(deltatempo_build_options INTERFACE -mbranch-protection=standard)
    endif()
    # Fortified calls need the optimiser, and would hide calls from a
    # sanitizer's interceptors.
    if(NOT DELTATEMPO_SANITIZERS)
        target_compile_definitions(deltatempo_build_options INTERFACE
            $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
    endif()
endif()

# Links a program as this build asks: a static position-independent
# program, or a dynamic one for distributions. Either way with its
# relocations read-only after start (full RELRO).
function(deltatempo_link_program target)
    cmake_parse_arguments(PARSE_ARGV 1 link "DYNAMIC" "" "")
    if(WIN32)
        # No time stamp in the PE header, so that a build does not say when
        # it ran. ASLR (DYNAMIC_BASE) and NX_COMPAT are the linker's default.
        target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp)
        # Vista's subsystem version, the oldest Windows that the manifest
        # names, and terminal-server aware, as Microsoft's linker makes programs.
        target_link_options(${target} PRIVATE -Wl,--major-subsystem-version,6
            -Wl,--minor-subsystem-version,0 -Wl,--tsaware)
        if(DELTATEMPO_STATIC AND NOT link_DYNAMIC)
            target_link_options(${target} PRIVATE -static)
        endif()
    else()
        target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now -Wl,--gc-sections)
        if(DELTATEMPO_STATIC AND NOT link_DYNAMIC)
            target_link_options(${target} PRIVATE -static-pie)
            # A static program relocates itself at start: packed relative
            # relocations keep that short. This toolchain (binutils 2.40)
            # packs them for x86-64 only.
            if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
                target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
            endif()
        else()
            target_link_options(${target} PRIVATE -pie)
        endif()
    endif()
    # Stripped when linked, so that the tests run the very bytes that are packed.
    if(DELTATEMPO_STRIP)
        target_link_options(${target} PRIVATE -s)
        if(NOT WIN32)
            # The compilers' version notes, which a package leaves out.
            add_custom_command(TARGET ${target} POST_BUILD
                COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:${target}>
                VERBATIM)
        endif()
    endif()
endfunction()
