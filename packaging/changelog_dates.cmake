# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# CHANGELOG.md's released versions, and their dates as the packages'
# changelogs write them (debian/changelog.cmake, rpm/changelog.cmake): CMake
# can format only a time in seconds, so a YYYY-MM-DD date is counted into
# seconds first.

# A released version's heading: its version, then its date.
set(DELTATEMPO_RELEASE_HEADING "^## \\[([0-9][^]]*)\\] - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")

# The lines of the released versions, newest first, from the first
# release's heading to the first heading of a section that is not a
# release (an unreleased one ends those above it); empty if none is dated.
function(deltatempo_released_lines markdown out_var)
    file(STRINGS "${markdown}" lines)
    set(released "")
    foreach(line IN LISTS lines)
        if(line MATCHES "${DELTATEMPO_RELEASE_HEADING}")
        elseif(NOT released)
            continue()
        elseif(line MATCHES "^## ")
            break()
        endif()
        # A line's own semicolons stay in it, as file(STRINGS) keeps them.
        string(REPLACE ";" "\\;" line "${line}")
        list(APPEND released "${line}")
    endforeach()
    set(${out_var} "${released}" PARENT_SCOPE)
endfunction()

# Seconds since 1970 at midnight UTC of a YYYY-MM-DD date (days from the
# civil calendar, as Howard Hinnant gives them, for years from 1970 on).
function(deltatempo_epoch_of_date date out_var)
    string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" _ "${date}")
    math(EXPR year "${CMAKE_MATCH_1}")
    math(EXPR month "${CMAKE_MATCH_2}")
    math(EXPR day "${CMAKE_MATCH_3}")
    if(month LESS_EQUAL 2)
        math(EXPR year "${year} - 1")
        math(EXPR shifted_month "${month} + 9")
    else()
        math(EXPR shifted_month "${month} - 3")
    endif()
    math(EXPR era "${year} / 400")
    math(EXPR year_of_era "${year} - ${era} * 400")
    math(EXPR day_of_year "(153 * ${shifted_month} + 2) / 5 + ${day} - 1")
    math(EXPR day_of_era
        "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
    math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
    math(EXPR seconds "${days} * 86400")
    set(${out_var} ${seconds} PARENT_SCOPE)
endfunction()

# A YYYY-MM-DD date, at midnight UTC, in string(TIMESTAMP)'s format: that
# formats only SOURCE_DATE_EPOCH's time, which is lent for it.
function(deltatempo_format_date date format out_var)
    deltatempo_epoch_of_date("${date}" seconds)
    set(saved "$ENV{SOURCE_DATE_EPOCH}")
    set(ENV{SOURCE_DATE_EPOCH} ${seconds})
    string(TIMESTAMP stamp "${format}" UTC)
    set(ENV{SOURCE_DATE_EPOCH} "${saved}")
    set(${out_var} "${stamp}" PARENT_SCOPE)
endfunction()
