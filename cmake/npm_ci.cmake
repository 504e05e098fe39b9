# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# npm packages as a package-lock.json pins them, installed into the build
# tree by npm ci, with npm's cache and logs there too, not in a home that
# may be read-only or someone else's. npm ci runs no package's scripts.
#
#   deltatempo_npm_ci(FOLDER folder PACKAGES source_folder COMMENT text
#                     [OUTPUTS file...] [ENVIRONMENT name=value...])
#
# Copies source_folder's package.json and package-lock.json into folder and
# installs there. The files that other rules take from the install go in
# OUTPUTS, so that Ninja and a parallel Make wait for npm ci before they
# use them (outputs, not byproducts: Make has no rule for a byproduct).
# folder/node_modules/.package-lock.json is an output in any case.

find_program(NPM_PROGRAM npm REQUIRED)

function(deltatempo_npm_ci)
    cmake_parse_arguments(PARSE_ARGV 0 npm "" "FOLDER;PACKAGES;COMMENT" "OUTPUTS;ENVIRONMENT")
    set(packages ${npm_PACKAGES}/package.json ${npm_PACKAGES}/package-lock.json)
    add_custom_command(
        OUTPUT ${npm_FOLDER}/node_modules/.package-lock.json
               ${npm_FOLDER}/package.json ${npm_FOLDER}/package-lock.json ${npm_OUTPUTS}
        COMMAND ${CMAKE_COMMAND} -E copy ${packages} ${npm_FOLDER}
        COMMAND ${CMAKE_COMMAND} -E env ${npm_ENVIRONMENT}
                ${NPM_PROGRAM} ci --no-audit --no-fund --ignore-scripts --loglevel=error
                --cache ${npm_FOLDER}/cache
        WORKING_DIRECTORY ${npm_FOLDER}
        DEPENDS ${packages}
        COMMENT "${npm_COMMENT}"
        VERBATIM)
    file(MAKE_DIRECTORY ${npm_FOLDER})
endfunction()
