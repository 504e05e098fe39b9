# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# CHANGELOG.md (Keep a Changelog) as the .rpm's %changelog: one entry a
# released version, newest first, each headed by the day that the Markdown
# gives for it, the packager and the version-release, its items as "- "
# lines. CPack takes a changelog only as a finished file
# (CPACK_RPM_CHANGELOG_FILE), and no tool turns Markdown into one.
include(${CMAKE_CURRENT_LIST_DIR}/../changelog_dates.cmake)

function(deltatempo_rpm_changelog_heading version date packager release out_var)
    deltatempo_format_date("${date}" "%a %b %d %Y" day)
    set(${out_var} "* ${day} ${packager} - ${version}-${release}" PARENT_SCOPE)
endfunction()

function(deltatempo_rpm_changelog markdown packager release out_var)
    deltatempo_released_lines("${markdown}" lines)
    if(NOT lines)
        message(FATAL_ERROR "${markdown} has no released version")
    endif()
    set(text "")
    foreach(line IN LISTS lines)
        if(line MATCHES "${DELTATEMPO_RELEASE_HEADING}")
            if(text)
                string(APPEND text "\n")
            endif()
            deltatempo_rpm_changelog_heading("${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}"
                "${packager}" "${release}" heading)
            string(APPEND text "${heading}\n")
        elseif(line MATCHES "^- (.+)$")
            string(APPEND text "- ${CMAKE_MATCH_1}\n")
        elseif(line MATCHES "^  +(.+)$")
            string(APPEND text "  ${CMAKE_MATCH_1}\n")
        endif()
    endforeach()
    set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

if(NOT CPACK_RPM_PACKAGE_RELEASE)
    set(CPACK_RPM_PACKAGE_RELEASE 1)
endif()
deltatempo_rpm_changelog(${CPACK_DELTATEMPO_CHANGELOG} "${CPACK_DELTATEMPO_RPM_PACKAGER}"
    ${CPACK_RPM_PACKAGE_RELEASE} changelog)
file(WRITE ${CPACK_DELTATEMPO_RPM_CHANGELOG} "${changelog}")
set(CPACK_RPM_CHANGELOG_FILE ${CPACK_DELTATEMPO_RPM_CHANGELOG})
