# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# Installing, and the packages made from the installed files: a .deb from
# the dynamically linked Linux build, a .zip on Windows. The version comes
# from project(), every recorded time from SOURCE_DATE_EPOCH.
include(GNUInstallDirs)
include(${PROJECT_SOURCE_DIR}/cmake/source_date_epoch.cmake)

if(WIN32)
    # A folder to unzip anywhere, or that the .msi installs: the program,
    # how to use it in the users' Italian, and the licence, with the line
    # ends that Notepad reads.
    install(TARGETS deltatempo RUNTIME DESTINATION .)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in
        ${PROJECT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE WIN32)
    configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt
        @ONLY NEWLINE_STYLE WIN32)
    install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .)
    find_package(Python3 3.9 REQUIRED COMPONENTS Interpreter)
    if(DELTATEMPO_MSI)
        include(${PROJECT_SOURCE_DIR}/packaging/windows/installer.cmake)
    endif()
else()
    install(TARGETS deltatempo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # The manual, in English and in the users' Italian.
    configure_file(${PROJECT_SOURCE_DIR}/doc/deltatempo.1.in ${PROJECT_BINARY_DIR}/deltatempo.1 @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/doc/deltatempo.it.1.in
        ${PROJECT_BINARY_DIR}/it/deltatempo.1 @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/deltatempo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${PROJECT_BINARY_DIR}/it/deltatempo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/it/man1)

    # The licence in Debian's machine-readable form.
    configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
    include(${PROJECT_SOURCE_DIR}/packaging/desktop/desktop.cmake)
endif()

set(CPACK_PACKAGE_NAME deltatempo)
set(CPACK_PACKAGE_VENDOR "${DELTATEMPO_VENDOR}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION [[
A console program that asks in Italian for two clock times, each as hours
and minutes, prints how many seconds lie between them, and waits for a key
before it ends, so that a console window stays open.]])

# CPack's own generators record the build's times in their archives, so a
# script of ours packs the staged files, with SOURCE_DATE_EPOCH as the time.
set(CPACK_GENERATOR External)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_DELTATEMPO_SOURCE_DATE_EPOCH ${DELTATEMPO_SOURCE_DATE_EPOCH})
if(WIN32)
    set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${PROJECT_SOURCE_DIR}/packaging/windows_zip.cmake)
    set(CPACK_PACKAGE_FILE_NAME deltatempo-${PROJECT_VERSION}-win32)
    set(CPACK_DELTATEMPO_PYTHON ${Python3_EXECUTABLE})
elseif(NOT DELTATEMPO_STATIC)
    # Debian allows no static program in a package, so only the dynamic
    # build makes the .deb (the package preset).
    set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${PROJECT_SOURCE_DIR}/packaging/debian_package.cmake)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DELTATEMPO_CHANGELOG ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
    execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE architecture
        OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0)
        set(architecture ${CMAKE_SYSTEM_PROCESSOR})
    endif()
    set(CPACK_DELTATEMPO_DEBIAN_ARCHITECTURE ${architecture})
else()
    return()
endif()

include(CPack)
