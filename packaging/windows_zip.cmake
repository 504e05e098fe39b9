# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# CPack's External generator hands this script the staged install; it packs
# the folder that a Windows user unzips, the same bytes from every build of
# one commit.
set(archive ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.zip)
execute_process(
    COMMAND ${CPACK_DELTATEMPO_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/reproducible_zip.py
            ${archive} ${CPACK_TEMPORARY_DIRECTORY} ${CPACK_PACKAGE_FILE_NAME}
            ${CPACK_DELTATEMPO_SOURCE_DATE_EPOCH}
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not pack ${archive}")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES ${archive})
