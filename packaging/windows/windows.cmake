# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# The Windows packages: a folder to unzip anywhere (CPack's ZIP generator),
# or that the .msi installs. It holds the program, how to use it in the
# users' Italian, the licence and the third-party notices, all with the
# line ends that Notepad reads.
install(TARGETS deltatempo RUNTIME DESTINATION .)
configure_file(${CMAKE_CURRENT_LIST_DIR}/README.txt.in ${PROJECT_BINARY_DIR}/README.txt
    @ONLY NEWLINE_STYLE WIN32)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt
    @ONLY NEWLINE_STYLE WIN32)
set(DELTATEMPO_WINDOWS_DOCUMENTS ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt
    ${DELTATEMPO_NOTICES_FILE})
install(FILES ${DELTATEMPO_WINDOWS_DOCUMENTS} DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME deltatempo-${PROJECT_VERSION}-win32)
if(DELTATEMPO_MSI)
    include(${CMAKE_CURRENT_LIST_DIR}/installer.cmake)
endif()
