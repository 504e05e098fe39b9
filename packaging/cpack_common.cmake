# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# What every package that CPack makes shares, whichever the build: the
# name and vendor, every time that a package records is SOURCE_DATE_EPOCH,
# which cpack_project_config.cmake hands to cpack, and the modes, order and
# owners that it records are the same on every builder's machine.
include(${PROJECT_SOURCE_DIR}/cmake/source_date_epoch.cmake)
set(CPACK_PACKAGE_NAME deltatempo)
set(CPACK_PACKAGE_VENDOR "${DELTATEMPO_VENDOR}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_project_config.cmake)
set(CPACK_DELTATEMPO_SOURCE_DATE_EPOCH ${DELTATEMPO_SOURCE_DATE_EPOCH})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/directory_modes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/reproducible_archives.cmake)
