# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# Installing, and the packages that CPack's generators make from the
# installed files, chosen by the kind of build: a .deb and its -dbgsym from
# the dynamically linked Linux build with Debian's flags (debian/), a
# .tar.gz from the static one (linux/), a .zip on Windows, next to the .msi
# (windows/). A plain build packs nothing: a distribution packs its
# install in its own way. The version
# comes from project(); every time that a package records is
# SOURCE_DATE_EPOCH, which cpack_project_config.cmake hands to cpack.
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/cpack_common.cmake)

set(CPACK_PACKAGE_DESCRIPTION [[
A console program that asks in Italian for two clock times, each as hours
and minutes, prints how many seconds lie between them, and waits for a key
before it ends, so that a console window stays open.]])

# The linker's map names every library file that gave the program code,
# which the release's bill of materials lists. A program linked statically
# holds its libraries' code, so its packages carry the notices that their
# licences ask for: from the Debian copyright files of the packages that
# provided those files. A program linked dynamically needs none: the
# distribution ships its libraries with their notices.
set(link_map ${PROJECT_BINARY_DIR}/deltatempo.map)
if(NOT APPLE)
    target_link_options(deltatempo PRIVATE LINKER:-Map=${link_map})
endif()
# GNU ld writes the map's headings in the builder's language, and
# third_party.py reads them in English: the link runs in the C locale.
set_property(TARGET deltatempo PROPERTY CXX_LINKER_LAUNCHER
    ${CMAKE_COMMAND} -E env --unset=LANGUAGE LC_ALL=C)
if(WIN32 OR DELTATEMPO_STATIC)
    # Python only for the notices and the Windows installer: a dynamic
    # build without tests needs none.
    find_package(Python3 3.9 REQUIRED COMPONENTS Interpreter)
    set(DELTATEMPO_NOTICES_FILE ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt)
    set(notices_options "")
    if(WIN32)
        set(notices_options --windows)
    endif()
    # Elsewhere than on Debian a notice may not be found: a build for
    # oneself is then told which, where the packed builds stop.
    if(DELTATEMPO_ALL_NOTICES)
        list(APPEND notices_options --all-notices)
    endif()
    add_custom_command(OUTPUT ${DELTATEMPO_NOTICES_FILE}
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/third_party.py
                --map ${link_map} --own ${PROJECT_SOURCE_DIR} --own ${PROJECT_BINARY_DIR}
                --program deltatempo --version ${PROJECT_VERSION}
                --notices ${DELTATEMPO_NOTICES_FILE} ${notices_options}
        DEPENDS deltatempo ${CMAKE_CURRENT_LIST_DIR}/third_party.py
        COMMENT "Writing the third-party notices of the libraries linked into deltatempo"
        VERBATIM)
    add_custom_target(third_party_notices ALL DEPENDS ${DELTATEMPO_NOTICES_FILE})
endif()

if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/windows/windows.cmake)
else()
    install(TARGETS deltatempo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # The manual, in English and in the users' Italian, as plain pages
    # (compressing them is the packager's choice), the licence and the
    # README: the documentation component, which the .deb replaces with
    # Debian's forms of it.
    configure_file(${PROJECT_SOURCE_DIR}/doc/deltatempo.1.in ${PROJECT_BINARY_DIR}/deltatempo.1 @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/doc/deltatempo.it.1.in
        ${PROJECT_BINARY_DIR}/it/deltatempo.1 @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/deltatempo.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT documentation)
    install(FILES ${PROJECT_BINARY_DIR}/it/deltatempo.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/it/man1 COMPONENT documentation)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT documentation)
    include(${CMAKE_CURRENT_LIST_DIR}/desktop/desktop.cmake)
    if(DELTATEMPO_STATIC)
        install(FILES ${DELTATEMPO_NOTICES_FILE} DESTINATION ${CMAKE_INSTALL_DOCDIR})
        include(${CMAKE_CURRENT_LIST_DIR}/linux/archive.cmake)
    elseif(DELTATEMPO_DISTRIBUTION_FLAGS)
        # Debian allows no static program in a package, so only the dynamic
        # build with Debian's flags makes the .deb (the package preset).
        include(${CMAKE_CURRENT_LIST_DIR}/debian/debian.cmake)
    endif()
endif()

# Each kind of build above names the generators for its packages.
if(CPACK_GENERATOR)
    include(CPack)
endif()
