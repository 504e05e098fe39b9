# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# The site as a .zip to put on any static web server, made by CPack's ZIP
# generator as the Windows .zip is: one folder, deltatempo-VERSION-web/,
# that holds the site and the third-party notices of what it ships, the
# emscripten system libraries linked into the module and the npm packages.
# Included by web/CMakeLists.txt, which names the site in `site`, its files
# in `site_files` (the notices join them) and the npm tree in `npm_folder`.
include(${PROJECT_SOURCE_DIR}/packaging/cpack_common.cmake)
find_package(Python3 3.9 REQUIRED COMPONENTS Interpreter)

set(link_trace ${PROJECT_BINARY_DIR}/deltatempo.trace)
target_link_options(deltatempo PRIVATE LINKER:--trace)
# After the launcher that the link may have already, which sets its
# environment.
set_property(TARGET deltatempo APPEND PROPERTY
    CXX_LINKER_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/link_trace.sh ${link_trace})

set(web_notices ${site}/THIRD-PARTY-NOTICES.txt)
add_custom_command(OUTPUT ${web_notices}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/packaging/third_party.py
            --trace ${link_trace} --own ${PROJECT_SOURCE_DIR} --own ${PROJECT_BINARY_DIR}
            --npm-lock ${npm_folder}/package-lock.json --node-modules ${npm_folder}/node_modules
            --program deltatempo --version ${PROJECT_VERSION} --notices ${web_notices}
            $<$<BOOL:${DELTATEMPO_ALL_NOTICES}>:--all-notices>
    DEPENDS deltatempo ${PROJECT_SOURCE_DIR}/packaging/third_party.py
            ${npm_folder}/node_modules/.package-lock.json
    COMMENT "Writing the third-party notices of the site"
    VERBATIM)
list(APPEND site_files ${web_notices})

# The whole site folder, with a web server's modes whatever the build's.
install(DIRECTORY ${site}/ DESTINATION .
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME deltatempo-${PROJECT_VERSION}-web)
include(CPack)
