# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# The third-party notices of the program linked statically: the same bytes
# when it is linked again in other languages, in a build tree of the test's
# own configured as this one is, and an error from maps that do not list
# their archive members (notices.py).

# Languages whose GNU ld translates the headings of its map, all of them in
# Debian's locales-all.
set(notices_locales fr_FR.UTF-8 es_ES.UTF-8 zh_CN.UTF-8)

# Whether every one of those locales is installed (`locale -a` names them
# as fr_FR.utf8).
function(deltatempo_notices_locales_installed out_var)
    execute_process(COMMAND locale -a OUTPUT_VARIABLE installed ERROR_QUIET)
    string(REPLACE "\n" ";" installed "${installed}")
    set(${out_var} TRUE PARENT_SCOPE)
    foreach(locale IN LISTS notices_locales)
        string(REPLACE ".UTF-8" ".utf8" name ${locale})
        if(NOT name IN_LIST installed)
            set(${out_var} FALSE PARENT_SCOPE)
        endif()
    endforeach()
endfunction()

function(deltatempo_add_notices_test)
    set(options -G ${CMAKE_GENERATOR} -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
        -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER} -DDELTATEMPO_STATIC=${DELTATEMPO_STATIC}
        -DDELTATEMPO_STRIP=${DELTATEMPO_STRIP} -DDELTATEMPO_MSI=OFF
        -DDELTATEMPO_ALL_NOTICES=${DELTATEMPO_ALL_NOTICES} -DBUILD_TESTING=OFF)
    if(CMAKE_TOOLCHAIN_FILE)
        list(APPEND options -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
    endif()
    string(JOIN "," locales ${notices_locales})
    add_test(NAME notices
        COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/notices.py ${CMAKE_COMMAND}
                ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/notices ${CMAKE_LINKER}
                ${CMAKE_CXX_COMPILER} ${locales} ${options})
    set_tests_properties(notices PROPERTIES TIMEOUT 600)
endfunction()
