# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# What makes the site an installable web app that works offline: the
# manifest's icons, rendered from the program's drawing, and the service
# worker, written last over every other file in the site. Appends them
# to site_files.

# The sizes that a manifest needs; the icon themes' sizes and their
# fallback (packaging/icons/icons.cmake) are not the web's.
find_program(RSVG_CONVERT_PROGRAM rsvg-convert REQUIRED)
# A first visit loads every file of the site into the worker's cache: the
# icons, a few flat colours, lose nothing seen to a palette of their own,
# and half their bytes; zopflipng then packs those pixels tighter still,
# losing none.
find_program(PNGQUANT_PROGRAM pngquant REQUIRED)
find_program(ZOPFLIPNG_PROGRAM zopflipng REQUIRED)
set(icon_svg ${PROJECT_SOURCE_DIR}/packaging/icons/deltatempo.svg)
foreach(size 192 512)
    add_custom_command(OUTPUT ${site}/icon-${size}.png
        COMMAND ${RSVG_CONVERT_PROGRAM} --width=${size} --height=${size} --format=png
                --output=${site}/icon-${size}.png ${icon_svg}
        COMMAND ${PNGQUANT_PROGRAM} --force --strip --speed=1
                --output=${site}/icon-${size}.png ${site}/icon-${size}.png
        COMMAND ${ZOPFLIPNG_PROGRAM} -y -m ${site}/icon-${size}.png ${site}/icon-${size}.png
        DEPENDS ${icon_svg}
        COMMENT "Rendering the ${size} pixel icon of the web app"
        VERBATIM)
    list(APPEND site_files ${site}/icon-${size}.png)
endforeach()

# A maskable icon is cut to any shape down to the circle of 80% of its
# side: the clock, drawn at 80%, lies well inside it, on the page's colour
# to the edges.
set(size 512)
math(EXPR drawn "${size} * 4 / 5")
math(EXPR margin "(${size} - ${drawn}) / 2")
add_custom_command(OUTPUT ${site}/icon-maskable-${size}.png
    COMMAND ${RSVG_CONVERT_PROGRAM} --width=${drawn} --height=${drawn}
            --page-width=${size} --page-height=${size} --left=${margin} --top=${margin}
            "--background-color=#121212" --format=png
            --output=${site}/icon-maskable-${size}.png ${icon_svg}
    COMMAND ${PNGQUANT_PROGRAM} --force --strip --speed=1
            --output=${site}/icon-maskable-${size}.png ${site}/icon-maskable-${size}.png
    COMMAND ${ZOPFLIPNG_PROGRAM} -y -m ${site}/icon-maskable-${size}.png
            ${site}/icon-maskable-${size}.png
    DEPENDS ${icon_svg}
    COMMENT "Rendering the maskable icon of the web app"
    VERBATIM)
list(APPEND site_files ${site}/icon-maskable-${size}.png)

# The page's half of its updates, with the release's number, the
# project's; then the worker.
add_custom_command(OUTPUT ${site}/updates.js ${site}/service_worker.js
    COMMAND ${CMAKE_COMMAND} -DSITE=${site} -DVERSION=${PROJECT_VERSION}
            -P ${CMAKE_CURRENT_LIST_DIR}/service_worker.cmake
    DEPENDS ${site_files} deltatempo
            ${CMAKE_CURRENT_LIST_DIR}/service_worker.cmake ${CMAKE_CURRENT_SOURCE_DIR}/service_worker.js.in
            ${CMAKE_CURRENT_SOURCE_DIR}/updates.js.in
    COMMENT "Writing the site's release into its updates and listing its files for its service worker"
    VERBATIM)
list(APPEND site_files ${site}/updates.js ${site}/service_worker.js)
unset(size)
unset(drawn)
unset(margin)
