# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# The one time that a build may record: SOURCE_DATE_EPOCH when it is set
# (reproducible-builds.org), else the last commit's time in a git checkout,
# else the commit's time that a source tarball records in SOURCE_COMMIT,
# else (a plain `git archive`) the date of CHANGELOG.md's newest release,
# so that a build from any form of the source dates what it makes by the
# source, not by the day it ran. Sets DELTATEMPO_SOURCE_DATE_EPOCH
# (seconds since 1970, UTC) and DELTATEMPO_RELEASE_DATE (YYYY-MM-DD), and
# exports the epoch for the rest of the configure step, so that
# string(TIMESTAMP) gives the same time.

if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
    find_package(Git QUIET)
    if(Git_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
        execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
            WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
            OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE git_status ERROR_QUIET)
        if(NOT git_status EQUAL 0)
            unset(epoch)
        endif()
    endif()
    set(recorded_commit "${PROJECT_SOURCE_DIR}/SOURCE_COMMIT")
    if(NOT DEFINED epoch AND EXISTS "${recorded_commit}")
        file(STRINGS "${recorded_commit}" epoch REGEX "^date=[0-9]+$")
        string(REGEX REPLACE "^date=" "" epoch "${epoch}")
        if(epoch STREQUAL "")
            message(FATAL_ERROR "${recorded_commit} records no date=SECONDS line")
        endif()
    endif()
    if(NOT DEFINED epoch)
        include("${PROJECT_SOURCE_DIR}/packaging/changelog_dates.cmake")
        deltatempo_released_lines("${PROJECT_SOURCE_DIR}/CHANGELOG.md" released)
        if(NOT released)
            message(FATAL_ERROR "No time to date the build by: set SOURCE_DATE_EPOCH, "
                "or build from a git checkout, a release's tarball or a CHANGELOG.md "
                "that dates a release")
        endif()
        list(GET released 0 newest)
        string(REGEX MATCH "${DELTATEMPO_RELEASE_HEADING}" _ "${newest}")
        deltatempo_epoch_of_date("${CMAKE_MATCH_2}" epoch)
    endif()
endif()
if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH must be a count of seconds, not \"${epoch}\"")
endif()

set(DELTATEMPO_SOURCE_DATE_EPOCH ${epoch})
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
string(TIMESTAMP DELTATEMPO_RELEASE_DATE "%Y-%m-%d" UTC)
unset(epoch)
