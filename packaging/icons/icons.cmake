# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# The program's icon, rendered at build time from its SVG drawings: a PNG
# for each size of the icon themes and of a Windows icon, and on Windows
# the .ico that the .exe and the .msi carry. Sets
#   DELTATEMPO_ICON_SIZES  the sizes in pixels
#   DELTATEMPO_ICON_SVG    the scalable drawing
#   DELTATEMPO_ICON_PNG_n  the PNG of size n
#   DELTATEMPO_ICON_ICO    the .ico (Windows only)
# and the target deltatempo_icons that renders them. A build for oneself
# without rsvg-convert gets the scalable drawing alone, which desktops
# draw at any size; the .exe and the packages need every size.
set(DELTATEMPO_ICON_SVG ${CMAKE_CURRENT_LIST_DIR}/deltatempo.svg)
set(DELTATEMPO_ICON_SIZES "")
find_program(RSVG_CONVERT_PROGRAM rsvg-convert)
if(NOT RSVG_CONVERT_PROGRAM)
    if(WIN32 OR DELTATEMPO_ALL_ICONS)
        message(FATAL_ERROR "rsvg-convert not found: install Debian's librsvg2-bin")
    endif()
    message(STATUS "rsvg-convert not found (Debian's librsvg2-bin): "
        "the icon is installed as its scalable drawing only")
    add_custom_target(deltatempo_icons)
    return()
endif()

set(DELTATEMPO_ICON_SIZES 16 24 32 48 64 128 256)
set(icon_dir ${PROJECT_BINARY_DIR}/icons)
set(icon_files "")
foreach(size IN LISTS DELTATEMPO_ICON_SIZES)
    # At 16 pixels the large drawing's hands blur: that size has its own.
    if(size EQUAL 16)
        set(drawing ${CMAKE_CURRENT_LIST_DIR}/deltatempo-16.svg)
    else()
        set(drawing ${DELTATEMPO_ICON_SVG})
    endif()
    set(DELTATEMPO_ICON_PNG_${size} ${icon_dir}/deltatempo-${size}.png)
    # rsvg-convert writes no time into a PNG: the same drawing gives the same bytes.
    add_custom_command(OUTPUT ${DELTATEMPO_ICON_PNG_${size}}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
        COMMAND ${RSVG_CONVERT_PROGRAM} --width=${size} --height=${size} --format=png
                --output=${DELTATEMPO_ICON_PNG_${size}} ${drawing}
        DEPENDS ${drawing}
        COMMENT "Rendering the ${size} pixel icon"
        VERBATIM)
    list(APPEND icon_files ${DELTATEMPO_ICON_PNG_${size}})
endforeach()

if(WIN32)
    find_program(ICOTOOL_PROGRAM icotool)
    if(NOT ICOTOOL_PROGRAM)
        message(FATAL_ERROR "icotool not found: install Debian's icoutils")
    endif()
    # The sizes that Windows asks for, each with 8-bit alpha; the 256 pixel
    # image stays a PNG, as Windows reads it since Vista, which keeps it small.
    set(DELTATEMPO_ICON_ICO ${icon_dir}/deltatempo.ico)
    add_custom_command(OUTPUT ${DELTATEMPO_ICON_ICO}
        COMMAND ${ICOTOOL_PROGRAM} --create --bit-depth=32 --output=${DELTATEMPO_ICON_ICO}
                ${DELTATEMPO_ICON_PNG_16} ${DELTATEMPO_ICON_PNG_24} ${DELTATEMPO_ICON_PNG_32}
                ${DELTATEMPO_ICON_PNG_48} --raw=${DELTATEMPO_ICON_PNG_256}
        DEPENDS ${DELTATEMPO_ICON_PNG_16} ${DELTATEMPO_ICON_PNG_24} ${DELTATEMPO_ICON_PNG_32}
                ${DELTATEMPO_ICON_PNG_48} ${DELTATEMPO_ICON_PNG_256}
        COMMENT "Packing the icon deltatempo.ico"
        VERBATIM)
    list(APPEND icon_files ${DELTATEMPO_ICON_ICO})
endif()
add_custom_target(deltatempo_icons ALL DEPENDS ${icon_files})
unset(icon_files)
unset(icon_dir)
unset(drawing)
