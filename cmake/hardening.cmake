# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# The hardening that a distribution expects, on the targets that link
# deltatempo_build_options (compiling) and on each program (linking), and
# what keeps the build tree's path out of the objects. Only what the
# distribution's own flags lack is added: those of CXXFLAGS and LDFLAGS,
# or with DELTATEMPO_DISTRIBUTION_FLAGS those that dpkg-buildflags gives
# Debian's packages. DELTATEMPO_HARDENING=OFF adds none of it.

# The path of the tree never reaches an object: not in debug information,
# not in __FILE__. Two checkouts at different places build the same bytes.
# The last matching map wins, so the build tree's own comes second. A
# distribution that gives its own flags (CXXFLAGS) records paths as it
# chooses: Debian's flags map the tree away themselves, and Fedora's keep
# it, for debugedit to move the sources into the -debugsource package.
string(STRIP "${CMAKE_CXX_FLAGS}" given_compile_flags)
if(DELTATEMPO_DISTRIBUTION_FLAGS OR given_compile_flags STREQUAL "")
    target_compile_options(deltatempo_build_options INTERFACE
        "$<$<COMPILE_LANGUAGE:CXX,C>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>"
        "$<$<COMPILE_LANGUAGE:CXX,C>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=.>")
endif()
unset(given_compile_flags)

# Every hardening feature, as Debian 12's dpkg-buildflags gives them with
# hardening=+all, and the two that it leaves out there: stack clash
# protection and control-flow protection.
set(hardening_compile_options
    -fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
    list(APPEND hardening_compile_options -fcf-protection)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    list(APPEND hardening_compile_options -mbranch-protection=standard)
endif()
# Apple's linker (macOS) knows no ELF relocation options and drops unused
# sections with its own flag.
if(APPLE)
    set(hardening_link_options "")
    set(unused_sections_link_option -Wl,-dead_strip)
else()
    set(hardening_link_options -Wl,-z,relro -Wl,-z,now)
    set(unused_sections_link_option -Wl,--gc-sections)
endif()

# What a flag sets, whatever value it gives: -O2 and -O3 both set the
# optimisation, -D_FORTIFY_SOURCE=2 and =3 both the fortification.
function(deltatempo_flag_setting flag out_var)
    if(flag MATCHES "^-(O|g|fstack-protector)")
        set(setting "-${CMAKE_MATCH_1}")
    elseif(flag MATCHES "^(-[Dfm][^=]+)=")
        set(setting "${CMAKE_MATCH_1}")
    else()
        set(setting "${flag}")
    endif()
    set(${out_var} "${setting}" PARENT_SCOPE)
endfunction()

# The flags of the given list that set nothing that the distribution's
# flags already set.
function(deltatempo_flags_lacking out_var distribution_flags)
    set(settings "")
    foreach(flag IN LISTS distribution_flags)
        # -Wp, may hand the preprocessor several flags at once, as Fedora's
        # -Wp,-U_FORTIFY_SOURCE,-D_FORTIFY_SOURCE=3 does.
        if(flag MATCHES "^-Wp,(.+)$")
            string(REPLACE "," ";" flag "${CMAKE_MATCH_1}")
        endif()
        foreach(part IN LISTS flag)
            deltatempo_flag_setting("${part}" setting)
            list(APPEND settings "${setting}")
        endforeach()
    endforeach()
    set(lacking "")
    foreach(flag IN LISTS ARGN)
        deltatempo_flag_setting("${flag}" setting)
        if(NOT setting IN_LIST settings)
            list(APPEND lacking "${flag}")
        endif()
    endforeach()
    set(${out_var} "${lacking}" PARENT_SCOPE)
endfunction()

# One of dpkg-buildflags' flag sets, for a package that wants every
# hardening feature. It runs in the source tree, as it does in a Debian
# source package, so that its -ffile-prefix-map maps the tree to "." as the
# maps above do, wherever the tree is.
function(deltatempo_dpkg_buildflags name out_var)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                DEB_HOST_ARCH=${DELTATEMPO_DEBIAN_ARCHITECTURE}
                ${DPKG_BUILDFLAGS_PROGRAM} --get ${name}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${name} failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    set(${out_var} "${flags}" PARENT_SCOPE)
endfunction()

set(DELTATEMPO_PROGRAM_LINK_OPTIONS "")
if(WIN32)
    # The Windows program's hardening is its linker's default: see below.
elseif(EMSCRIPTEN)
    # WebAssembly keeps return addresses out of reach of memory writes and
    # has no loader to harden, so none of these flags applies.
elseif(DELTATEMPO_DISTRIBUTION_FLAGS)
    # Without dpkg-buildflags the build takes the flags that it gives on
    # Debian 12, all of which are in the lists here.
    include(${CMAKE_CURRENT_LIST_DIR}/debian_architecture.cmake)
    find_program(DPKG_BUILDFLAGS_PROGRAM dpkg-buildflags)
    set(distribution_compile_flags "")
    set(distribution_link_flags "")
    if(DPKG_BUILDFLAGS_PROGRAM)
        deltatempo_dpkg_buildflags(CPPFLAGS cppflags)
        deltatempo_dpkg_buildflags(CXXFLAGS cxxflags)
        deltatempo_dpkg_buildflags(LDFLAGS distribution_link_flags)
        set(distribution_compile_flags ${cppflags} ${cxxflags})
    else()
        message(WARNING "dpkg-buildflags not found (Debian's dpkg-dev): "
            "building with the project's own hardening flags")
    endif()
    set(project_compile_flags -g -O2)
    set(project_link_flags "")
    if(DELTATEMPO_HARDENING)
        list(APPEND project_compile_flags -D_FORTIFY_SOURCE=2 ${hardening_compile_options})
        set(project_link_flags ${hardening_link_options})
    endif()
    deltatempo_flags_lacking(compile_flags_lacking "${distribution_compile_flags}"
        ${project_compile_flags})
    deltatempo_flags_lacking(link_flags_lacking "${distribution_link_flags}"
        ${project_link_flags})
    string(JOIN " " report ${distribution_compile_flags} ${distribution_link_flags})
    message(STATUS "The distribution's flags: ${report}")
    string(JOIN " " report ${compile_flags_lacking} ${link_flags_lacking})
    message(STATUS "Added to them: ${report}")
    target_compile_options(deltatempo_build_options INTERFACE
        ${distribution_compile_flags} ${compile_flags_lacking})
    target_link_options(deltatempo_build_options INTERFACE
        ${distribution_link_flags} ${link_flags_lacking})
else()
    # The distribution's flags, as CMake takes them from CXXFLAGS and
    # LDFLAGS (none in the presets, which so get every flag).
    string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
    separate_arguments(distribution_compile_flags UNIX_COMMAND
        "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}")
    separate_arguments(distribution_link_flags UNIX_COMMAND
        "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${build_type}}")
    set(compile_flags_lacking "")
    set(link_flags_lacking "")
    set(fortification_lacking "")
    if(DELTATEMPO_HARDENING)
        deltatempo_flags_lacking(compile_flags_lacking "${distribution_compile_flags}"
            ${hardening_compile_options})
        deltatempo_flags_lacking(link_flags_lacking "${distribution_link_flags}"
            ${hardening_link_options})
        deltatempo_flags_lacking(fortification_lacking "${distribution_compile_flags}"
            -D_FORTIFY_SOURCE=2)
    endif()
    target_compile_options(deltatempo_build_options INTERFACE
        -fPIE ${compile_flags_lacking} -ffunction-sections -fdata-sections)
    # Fortified calls need the optimiser, and would hide calls from a
    # sanitizer's interceptors.
    if(fortification_lacking AND NOT DELTATEMPO_SANITIZERS)
        target_compile_definitions(deltatempo_build_options INTERFACE
            $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
    endif()
    set(DELTATEMPO_PROGRAM_LINK_OPTIONS ${link_flags_lacking} ${unused_sections_link_option})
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
        target_link_options(${target} PRIVATE ${DELTATEMPO_PROGRAM_LINK_OPTIONS})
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
        if(DELTATEMPO_DISTRIBUTION_FLAGS)
            # CPack's strip keeps the compilers' version notes, which a
            # package leaves out (dh_strip takes them out too).
            add_custom_command(TARGET ${target} POST_BUILD
                COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:${target}>
                VERBATIM)
        endif()
    endif()
    # Stripped when linked (the Windows packages), so that the tests run the
    # very bytes that are packed.
    if(DELTATEMPO_STRIP)
        target_link_options(${target} PRIVATE -s)
    endif()
endfunction()
