# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# Writes the two halves of the site's updates with VERSION, the release
# (the project's version): SITE/updates.js, the page's, from updates.js.in;
# then its service worker, SITE/service_worker.js, from
# service_worker.js.in, with the list of every other file in SITE and its
# SHA-256, and a cache name from a hash over that list. Any
# change to the site changes the worker's bytes, which is what the
# browser compares.
#   cmake -DSITE=folder -DVERSION=x.y.z -P service_worker.cmake
set(worker service_worker.js)
if(NOT VERSION)
    message(FATAL_ERROR "No VERSION for the site in ${SITE}")
endif()
cmake_path(ABSOLUTE_PATH SITE)
if(NOT EXISTS ${SITE}/index.html)
    message(FATAL_ERROR "No site in ${SITE} for its service worker")
endif()
# Both go into the site without their comment lines but the licence's:
# the comments are for whoever reads the templates, and a first visit
# loads every byte of the site.
function(write_site_script name)
    file(READ ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../${name}.in text)
    string(REPLACE "// SPDX-" "@SPDX@" text "${text}")
    string(REGEX REPLACE "\n[ ]*//[^\n]*" "" text "${text}")
    string(REPLACE "@SPDX@" "// SPDX-" text "${text}")
    file(CONFIGURE OUTPUT ${SITE}/${name} CONTENT "${text}" @ONLY)
endfunction()
write_site_script(updates.js)
file(GLOB_RECURSE site_files LIST_DIRECTORIES false RELATIVE ${SITE} ${SITE}/*)
# What a host reads (web/build_tools/host_headers.cmake), which the page never loads
# and Netlify and Cloudflare Pages do not serve.
list(REMOVE_ITEM site_files ${worker} _headers nginx-headers.conf)
list(SORT site_files)
set(SITE_FILES "")
foreach(file IN LISTS site_files)
    file(SHA256 ${SITE}/${file} hash)
    string(APPEND SITE_FILES "    ['${file}', '${hash}'],\n")
endforeach()
string(SHA256 list_hash "${SITE_FILES}")
string(SUBSTRING ${list_hash} 0 16 SITE_VERSION)
# file(CONFIGURE) leaves a file alone when its text is the same; the
# build's rule needs both newer than the site, or Make writes them on
# every build.
write_site_script(${worker})
file(TOUCH_NOCREATE ${SITE}/updates.js ${SITE}/${worker})
