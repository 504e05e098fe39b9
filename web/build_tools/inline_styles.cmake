# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# Writes OUTPUT, the page PAGE with each of its stylesheet links,
# <link rel="stylesheet" href="NAME">, replaced by a <style> element that
# holds STYLES/NAME: a stylesheet of its own would hold back the first
# paint until it came, a round trip on a phone. No tool that inlines
# styles does only this; those that do more load the rest by an inline
# event handler, which the page's Content-Security-Policy refuses.
#   cmake -DPAGE=index.html -DSTYLES=folder -DOUTPUT=file -P inline_styles.cmake
file(READ ${PAGE} page)
string(REGEX MATCHALL "<link rel=\"stylesheet\" href=\"[^\"]+\">" links "${page}")
if(NOT links)
    message(FATAL_ERROR "No stylesheet link in ${PAGE}")
endif()
foreach(link IN LISTS links)
    string(REGEX REPLACE ".*href=\"([^\"]+)\".*" "\\1" name "${link}")
    file(READ ${STYLES}/${name} style)
    string(STRIP "${style}" style)
    string(REPLACE "${link}" "<style>${style}</style>" page "${page}")
endforeach()
file(WRITE ${OUTPUT} "${page}")
