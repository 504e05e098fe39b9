# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# Run by CPack on the staged files before it packs them: a Debian package
# carries its manual pages gzipped, as man(1) and lintian expect.
file(GLOB_RECURSE manual_pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.1")
foreach(page IN LISTS manual_pages)
    execute_process(COMMAND gzip -9 -n -f "${page}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "could not gzip ${page}")
    endif()
endforeach()
