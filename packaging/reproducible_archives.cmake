# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# Takes out of the packages that CPack made what its generators (CMake
# 3.25) take from the builder's machine, as cpack runs it after packing
# (CPACK_POST_BUILD_SCRIPTS):
# - a .zip lists its members in the order that the file system lists the
#   staged files, and writes their DOS times in the builder's time zone:
#   strip-nondeterminism sorts them and gives each the commit's time in UTC;
# - a .deb's outer ar archive gives its members the modes that the umask
#   gave CPack's own files: strip-nondeterminism gives them 0644;
# - a .tar.gz lists its members in the file system's order and names the
#   builder's user and group: GNU tar packs the same members again, sorted,
#   owned by 0, as the source tarball is.
set(epoch "$ENV{SOURCE_DATE_EPOCH}")

function(strip_nondeterminism type package)
    find_program(STRIP_NONDETERMINISM strip-nondeterminism)
    if(NOT STRIP_NONDETERMINISM)
        message(FATAL_ERROR "strip-nondeterminism not found: install Debian's strip-nondeterminism")
    endif()
    # The ar normalizer is one to enable.
    execute_process(COMMAND ${STRIP_NONDETERMINISM} --normalizers=+${type} --type ${type}
                            --timestamp ${epoch} ${package}
        COMMAND_ERROR_IS_FATAL ANY)
endfunction()

function(repack_sorted tarball)
    set(unpacked ${CPACK_TOPLEVEL_DIRECTORY}/repack)
    file(REMOVE_RECURSE ${unpacked})
    file(MAKE_DIRECTORY ${unpacked})
    execute_process(COMMAND tar -x -z --preserve-permissions --no-same-owner -f ${tarball}
        WORKING_DIRECTORY ${unpacked} COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND tar -t -z -f ${tarball} OUTPUT_VARIABLE members
        COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX REPLACE "\n$" "" members "${members}")
    string(REPLACE "\n" ";" members "${members}")
    list(SORT members)
    list(JOIN members "\n" members)
    file(WRITE ${unpacked}.members "${members}\n")
    execute_process(
        COMMAND tar --no-recursion --verbatim-files-from --files-from=${unpacked}.members
                --mtime=@${epoch} --owner=0 --group=0 --numeric-owner --format=gnu -c -f -
        COMMAND gzip -9 -n
        WORKING_DIRECTORY ${unpacked} OUTPUT_FILE ${tarball}.sorted COMMAND_ERROR_IS_FATAL ANY)
    file(RENAME ${tarball}.sorted ${tarball})
    file(REMOVE_RECURSE ${unpacked} ${unpacked}.members)
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(package MATCHES "\\.zip$")
        strip_nondeterminism(zip ${package})
    elseif(package MATCHES "\\.deb$")
        strip_nondeterminism(ar ${package})
    elseif(package MATCHES "\\.tar\\.gz$")
        repack_sorted(${package})
    endif()
endforeach()
