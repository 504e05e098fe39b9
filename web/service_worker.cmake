# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# Writes the site's service worker, SITE/service_worker.js: the worker of
# service_worker.js.in with the list of every other file in SITE and its
# SHA-256, and a cache name from a hash over that list. Any change to the
# site changes the worker's bytes, which is what the browser compares.
#   cmake -DSITE=folder -P service_worker.cmake
set(worker service_worker.js)
cmake_path(ABSOLUTE_PATH SITE)
file(GLOB_RECURSE site_files LIST_DIRECTORIES false RELATIVE ${SITE} ${SITE}/*)
# What a host reads (web/host_headers.cmake), which the page never loads
# and Netlify and Cloudflare Pages do not serve.
list(REMOVE_ITEM site_files ${worker} _headers nginx-headers.conf)
if(NOT site_files)
    message(FATAL_ERROR "No site in ${SITE} for its service worker")
endif()
list(SORT site_files)
set(SITE_FILES "")
foreach(file IN LISTS site_files)
    file(SHA256 ${SITE}/${file} hash)
    string(APPEND SITE_FILES "    ['${file}', '${hash}'],\n")
endforeach()
string(SHA256 list_hash "${SITE_FILES}")
string(SUBSTRING ${list_hash} 0 16 SITE_VERSION)
# configure_file leaves the file alone when its text is the same; the
# build's rule needs it newer than the site, or Make writes it on every
# build.
configure_file(${CMAKE_CURRENT_LIST_DIR}/${worker}.in ${SITE}/${worker} @ONLY)
file(TOUCH_NOCREATE ${SITE}/${worker})
