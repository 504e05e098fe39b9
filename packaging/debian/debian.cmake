# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# The .deb, from CPack's DEB generator, as Debian's own tools would make
# it: Depends from dpkg-shlibdeps, the debug symbols split off into a
# -dbgsym package (.ddeb), the manual pages and the changelog gzipped, and
# the licence in Debian's machine-readable form. The maintainer is set
# when the package is made (maintainer.cmake).

# Debian's forms of the documentation, which `cmake --install` leaves out
# (EXCLUDE_FROM_ALL) and the .deb packs in place of the plain forms.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
    COMPONENT debian EXCLUDE_FROM_ALL)

# CPack compresses no file that it packs; Debian wants manual pages
# compressed as gzip -9n does it, with no name or time in the header.
find_program(GZIP_PROGRAM gzip REQUIRED)
foreach(page IN ITEMS deltatempo.1 it/deltatempo.1)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${page}.gz
        COMMAND ${GZIP_PROGRAM} -9 -n -k -f ${PROJECT_BINARY_DIR}/${page}
        DEPENDS ${PROJECT_BINARY_DIR}/${page}
        VERBATIM)
endforeach()
add_custom_target(compressed_manual_pages ALL
    DEPENDS ${PROJECT_BINARY_DIR}/deltatempo.1.gz ${PROJECT_BINARY_DIR}/it/deltatempo.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/deltatempo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_BINARY_DIR}/it/deltatempo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/it/man1
    COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
include(${PROJECT_SOURCE_DIR}/cmake/debian_architecture.cmake)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${DELTATEMPO_DEBIAN_ARCHITECTURE})
set(CPACK_DELTATEMPO_DEBIAN_ARCHITECTURE ${DELTATEMPO_DEBIAN_ARCHITECTURE})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The changelog is signed by the maintainer, known only when packing.
set(CPACK_INSTALL_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)
set(CPACK_DELTATEMPO_CHANGELOG ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set(CPACK_DELTATEMPO_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_DELTATEMPO_GZIP ${GZIP_PROGRAM})
list(PREPEND CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/dbgsym.cmake)
