# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# The .msi, made with wixl as part of the build, so that the tests under
# Wine install the very package that is shipped.
find_program(WIXL_PROGRAM wixl)
if(NOT WIXL_PROGRAM)
    message(FATAL_ERROR "wixl not found: install Debian's wixl (msitools), "
        "or configure with -DDELTATEMPO_MSI=OFF")
endif()
find_program(MSIBUILD_PROGRAM msibuild)
if(NOT MSIBUILD_PROGRAM)
    message(FATAL_ERROR "msibuild not found: install Debian's msitools, "
        "or configure with -DDELTATEMPO_MSI=OFF")
endif()

# Fixed for ever: a later version with this UpgradeCode replaces this one.
set(DELTATEMPO_UPGRADE_CODE D408E459-4F82-4827-AB36-453AE7B6CC75)
# Fixed for a version, or for the files a component holds; the package code
# names one build of one commit.
string(UUID DELTATEMPO_PRODUCT_CODE NAMESPACE ${DELTATEMPO_UPGRADE_CODE}
    NAME "product ${PROJECT_VERSION}" TYPE SHA1 UPPER)
foreach(component IN ITEMS PROGRAM DOCUMENTS SHORTCUT)
    string(UUID DELTATEMPO_${component}_COMPONENT NAMESPACE ${DELTATEMPO_UPGRADE_CODE}
        NAME "component ${component}" TYPE SHA1 UPPER)
endforeach()
string(UUID package_code NAMESPACE ${DELTATEMPO_UPGRADE_CODE}
    NAME "package ${PROJECT_VERSION} ${DELTATEMPO_SOURCE_DATE_EPOCH}" TYPE SHA1 UPPER)

configure_file(${CMAKE_CURRENT_LIST_DIR}/deltatempo.wxs.in ${PROJECT_BINARY_DIR}/deltatempo.wxs @ONLY)
set(DELTATEMPO_MSI_FILE ${PROJECT_BINARY_DIR}/deltatempo-${PROJECT_VERSION}-win32.msi)
add_custom_command(OUTPUT ${DELTATEMPO_MSI_FILE}
    COMMAND ${CMAKE_COMMAND} -DWIXL=${WIXL_PROGRAM} -DMSIBUILD=${MSIBUILD_PROGRAM}
            -DPYTHON=${Python3_EXECUTABLE}
            -DSOURCE=${PROJECT_BINARY_DIR}/deltatempo.wxs -DSTAGE=${PROJECT_BINARY_DIR}/msi-stage
            -DOUTPUT=${DELTATEMPO_MSI_FILE} -DEPOCH=${DELTATEMPO_SOURCE_DATE_EPOCH}
            -DPACKAGE_CODE=${package_code} -DPROGRAM_VERSION=${PROJECT_VERSION}.0
            "-DFILES=$<TARGET_FILE:deltatempo>$<SEMICOLON>$<JOIN:${DELTATEMPO_WINDOWS_DOCUMENTS},$<SEMICOLON>>$<SEMICOLON>${DELTATEMPO_ICON_ICO}"
            -P ${CMAKE_CURRENT_LIST_DIR}/make_msi.cmake
    DEPENDS deltatempo ${PROJECT_BINARY_DIR}/deltatempo.wxs ${DELTATEMPO_WINDOWS_DOCUMENTS}
            ${DELTATEMPO_ICON_ICO} ${CMAKE_CURRENT_LIST_DIR}/make_msi.cmake
            ${CMAKE_CURRENT_LIST_DIR}/msi_summary.py
    COMMENT "Making the installer deltatempo-${PROJECT_VERSION}-win32.msi"
    VERBATIM)
add_custom_target(msi ALL DEPENDS ${DELTATEMPO_MSI_FILE})
# The notices and the icon are the rules of their own targets: built
# through those, each is written once, and not a second time beside them
# by this target in a parallel Make.
add_dependencies(msi third_party_notices deltatempo_icons)
