# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# What the .rpm takes from the packing, as cpack_project_config.cmake reads
# it for the RPM generator: the packager is whoever packs it, named as the
# .deb's maintainer is, and the changelog's entries are signed by them;
# the URL is where the release is published, when it says
# (DELTATEMPO_RELEASE_URL, as packaging/release.sh takes it).
include(${CMAKE_CURRENT_LIST_DIR}/../debian/maintainer.cmake)
set(CPACK_DELTATEMPO_RPM_PACKAGER "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
string(APPEND CPACK_RPM_SPEC_MORE_DEFINE "\n%define packager ${CPACK_DELTATEMPO_RPM_PACKAGER}")
# Installed where the distribution's own packages are, and only there:
# the desktop entry, the icons and the manual pages are found nowhere else.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_RELOCATABLE OFF)
include(${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)
if(NOT "$ENV{DELTATEMPO_RELEASE_URL}" STREQUAL "")
    set(CPACK_RPM_PACKAGE_URL "$ENV{DELTATEMPO_RELEASE_URL}")
endif()
# Before directory_modes.cmake, which gives its folder its mode.
list(PREPEND CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/licence_folder.cmake)
