# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# Installing, and the packages made from the installed files: a .deb on
# Linux, a .zip on Windows. The version comes from project().
include(GNUInstallDirs)

if(WIN32)
    # A folder to unzip anywhere: the program and how to use it.
    install(TARGETS deltatempo RUNTIME DESTINATION .)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/README-windows.txt
        ${PROJECT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE WIN32)
    install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
else()
    install(TARGETS deltatempo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    configure_file(${PROJECT_SOURCE_DIR}/doc/deltatempo.1.in ${PROJECT_BINARY_DIR}/deltatempo.1 @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/deltatempo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(DELTATEMPO_MAINTAINER "deltatempo developers <deltatempo@localhost>"
    CACHE STRING "Maintainer named in the packages")

set(CPACK_PACKAGE_NAME deltatempo)
set(CPACK_PACKAGE_VENDOR "deltatempo developers")
set(CPACK_PACKAGE_CONTACT ${DELTATEMPO_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION [[
A console program that asks in Italian for two clock times, each as hours
and minutes, prints how many seconds lie between them, and waits for a key
before it ends, so that a console window stays open.]])
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/compress_manual.cmake)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME deltatempo-${PROJECT_VERSION}-win32)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    # A static program needs nothing; a dynamic one gets its libraries named.
    find_program(DPKG_SHLIBDEPS_PROGRAM dpkg-shlibdeps)
    if(DPKG_SHLIBDEPS_PROGRAM AND NOT DELTATEMPO_STATIC)
        set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    endif()
endif()

include(CPack)
