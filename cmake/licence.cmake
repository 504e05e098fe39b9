# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# What the packages and the Windows resources say of the licence, read from
# LICENSE so that none of them can disagree with it:
#   DELTATEMPO_COPYRIGHT     the notice's years and holder
#   DELTATEMPO_VENDOR        the holder
#   DELTATEMPO_LICENCE_TEXT  the permission text, as a Debian copyright
#                            file's License paragraph holds it
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE licence_lines)
list(POP_FRONT licence_lines title blank notice)
if(NOT notice MATCHES "^Copyright \\(c\\) (([0-9, -]+) (.+))$")
    message(FATAL_ERROR "LICENSE does not open with its copyright notice")
endif()
set(DELTATEMPO_COPYRIGHT "${CMAKE_MATCH_1}")
set(DELTATEMPO_VENDOR "${CMAKE_MATCH_3}")
list(POP_FRONT licence_lines)
set(DELTATEMPO_LICENCE_TEXT "")
foreach(line IN LISTS licence_lines)
    if(line STREQUAL "")
        set(line ".")
    endif()
    string(APPEND DELTATEMPO_LICENCE_TEXT "\n ${line}")
endforeach()
string(SUBSTRING "${DELTATEMPO_LICENCE_TEXT}" 1 -1 DELTATEMPO_LICENCE_TEXT)
unset(licence_lines)
