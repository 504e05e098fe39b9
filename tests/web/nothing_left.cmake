# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# Fails if the web tests left a folder of theirs, a browser's profile or a
# site's copy, in the temporary folder that they were given:
#   cmake -DFOLDER=folder -P nothing_left.cmake
file(GLOB left LIST_DIRECTORIES true ${FOLDER}/deltatempo-*)
if(left)
    message(FATAL_ERROR "The web tests left behind: ${left}")
endif()
