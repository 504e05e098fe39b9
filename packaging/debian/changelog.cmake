# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# CHANGELOG.md (Keep a Changelog) as a native Debian package's changelog:
# one entry a released version, newest first, each signed by the package's
# maintainer on the day that the Markdown gives for it. CPack runs this as
# it stages the .deb (CPACK_INSTALL_SCRIPTS), once the maintainer is known;
# CPack has no changelog of its own, and no tool turns Markdown into one.

include(${CMAKE_CURRENT_LIST_DIR}/../changelog_dates.cmake)

# The trailer line of an entry: maintainer and an RFC 5322 date.
function(deltatempo_changelog_trailer date maintainer out_var)
    deltatempo_format_date("${date}" "%a, %d %b %Y %H:%M:%S +0000" stamp)
    set(${out_var} " -- ${maintainer}  ${stamp}" PARENT_SCOPE)
endfunction()

function(deltatempo_debian_changelog markdown package maintainer out_var)
    deltatempo_released_lines("${markdown}" lines)
    if(NOT lines)
        message(FATAL_ERROR "${markdown} has no released version")
    endif()
    set(text "")
    set(entry_date "")
    foreach(line IN LISTS lines)
        if(line MATCHES "${DELTATEMPO_RELEASE_HEADING}")
            if(entry_date)
                deltatempo_changelog_trailer("${entry_date}" "${maintainer}" trailer)
                string(APPEND text "\n${trailer}\n\n")
            endif()
            set(entry_date "${CMAKE_MATCH_2}")
            string(APPEND text "${package} (${CMAKE_MATCH_1}) unstable; urgency=medium\n")
        elseif(line MATCHES "^### (.+)$")
            string(APPEND text "\n  ${CMAKE_MATCH_1}:\n")
        elseif(line MATCHES "^- (.+)$")
            string(APPEND text "  * ${CMAKE_MATCH_1}\n")
        elseif(line MATCHES "^  +(.+)$")
            string(APPEND text "    ${CMAKE_MATCH_1}\n")
        endif()
    endforeach()
    deltatempo_changelog_trailer("${entry_date}" "${maintainer}" trailer)
    string(APPEND text "\n${trailer}\n")
    set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

deltatempo_debian_changelog(${CPACK_DELTATEMPO_CHANGELOG} ${CPACK_PACKAGE_NAME}
    "${CPACK_DEBIAN_PACKAGE_MAINTAINER}" changelog)
set(scratch ${CPACK_TOPLEVEL_DIRECTORY}/changelog)
file(REMOVE_RECURSE ${scratch})
file(WRITE ${scratch}/changelog "${changelog}")
# As for the manual pages: gzip -9n, as Debian wants it.
execute_process(COMMAND ${CPACK_DELTATEMPO_GZIP} -9 -n ${scratch}/changelog RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip could not compress the changelog")
endif()
# Into the staged package, which CPack names by DESTDIR.
file(INSTALL ${scratch}/changelog.gz
    DESTINATION ${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_DELTATEMPO_DOCDIR}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
