# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# The web tests' temporary folder. Before them, made empty:
#   cmake -DFOLDER=folder -DFRESH=ON -P nothing_left.cmake
# After them, a failure if they left a folder of theirs there, a browser's
# profile or a site's copy; else removed, with what the browsers themselves
# leave there:
#   cmake -DFOLDER=folder -P nothing_left.cmake
if(FRESH)
    file(REMOVE_RECURSE ${FOLDER})
    file(MAKE_DIRECTORY ${FOLDER})
    return()
endif()
file(GLOB left LIST_DIRECTORIES true ${FOLDER}/deltatempo-*)
if(left)
    message(FATAL_ERROR "The web tests left behind: ${left}")
endif()
file(REMOVE_RECURSE ${FOLDER})
