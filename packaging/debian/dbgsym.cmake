# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# Mends the -dbgsym package that CPack's DEB generator makes (CMake 3.25),
# as CPack runs it after packing (CPACK_POST_BUILD_SCRIPTS): its md5sums
# name each file by its absolute path in the staging tree, the debug file
# keeps the program's executable mode, and it lacks the link to the
# package's own documentation that Debian's debug packages carry in place
# of a copyright file and a changelog. dpkg-deb packs it again, with every
# time clamped to SOURCE_DATE_EPOCH.
include(${CMAKE_CURRENT_LIST_DIR}/../directory_modes.cmake)
foreach(ddeb IN LISTS CPACK_PACKAGE_FILES)
    if(NOT ddeb MATCHES "\\.ddeb$")
        continue()
    endif()
    set(root ${CPACK_TOPLEVEL_DIRECTORY}/dbgsym-root)
    file(REMOVE_RECURSE ${root})
    execute_process(COMMAND dpkg-deb --raw-extract ${ddeb} ${root} COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB_RECURSE debug_files RELATIVE ${root} ${root}/usr/*)
    list(SORT debug_files)
    set(md5sums "")
    foreach(file IN LISTS debug_files)
        file(CHMOD ${root}/${file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
        file(MD5 ${root}/${file} sum)
        string(APPEND md5sums "${sum}  ${file}\n")
    endforeach()
    file(WRITE ${root}/DEBIAN/md5sums "${md5sums}")
    file(MAKE_DIRECTORY ${root}/usr/share/doc)
    file(CREATE_LINK ${CPACK_PACKAGE_NAME} ${root}/usr/share/doc/${CPACK_PACKAGE_NAME}-dbgsym SYMBOLIC)
    deltatempo_directory_modes(${root})
    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build ${root} ${ddeb}
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endforeach()
