# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# The static program as a .tar.gz for any Linux distribution: the install
# laid out as a prefix (bin/, share/) under one top folder named for the
# version and the machine, packed by CPack's archive generator, with the
# program stripped as a package's is. It needs no library at run time.
# The same install makes the .rpms (rpm/), whose presets ask for the RPM
# generator instead.
set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_FILE_NAME
    ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_STRIP_FILES ON)
include(${CMAKE_CURRENT_LIST_DIR}/../rpm/rpm.cmake)
