# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# Writes what a host should send with the site, into SITE: _headers for
# Netlify and Cloudflare Pages, nginx-headers.conf for nginx, from the
# templates in host/. Their policy is the page's own, from its <meta>
# tag, with frame-ancestors, which only a header can carry.
#   cmake -DPAGE=index.html -DSITE=folder -P host_headers.cmake
file(READ ${PAGE} page)
if(NOT page MATCHES "<meta http-equiv=\"Content-Security-Policy\" content=\"([^\"]+)\">")
    message(FATAL_ERROR "No Content-Security-Policy in ${PAGE}")
endif()
set(HOST_POLICY "${CMAKE_MATCH_1}; frame-ancestors 'none'")
set(HOST_CACHE_POLICY no-cache)
foreach(file IN ITEMS _headers nginx-headers.conf)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/../host/${file}.in ${SITE}/${file} @ONLY)
endforeach()
