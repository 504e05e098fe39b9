# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# Run by CPack on the staged files before it packs them: every file and
# folder takes the time of SOURCE_DATE_EPOCH, so that the archive records
# the sources' time, not the build's.
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
execute_process(COMMAND touch -h -d @${CPACK_DELTATEMPO_SOURCE_DATE_EPOCH}
        ${staged} "${CPACK_TEMPORARY_INSTALL_DIRECTORY}"
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not set the time of the staged files")
endif()
