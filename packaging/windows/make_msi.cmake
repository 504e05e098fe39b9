# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# Builds the .msi with wixl from the files that the .zip also holds, and
# the icon, the same bytes from every build of one commit: the files take
# the time of SOURCE_DATE_EPOCH before they enter the cabinet, and the
# summary information's clock times and random package code are set
# afterwards.
#   cmake -DWIXL=... -DMSIBUILD=... -DPYTHON=... -DSOURCE=.wxs -DSTAGE=dir
#         -DOUTPUT=.msi -DEPOCH=seconds -DPACKAGE_CODE=guid
#         -DPROGRAM_VERSION=a.b.c.d -DFILES=a;b;c -P make_msi.cmake
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
file(COPY ${FILES} DESTINATION ${STAGE})
file(COPY ${SOURCE} DESTINATION ${STAGE})
get_filename_component(wxs ${SOURCE} NAME)

function(run)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "${command} failed")
    endif()
endfunction()

file(GLOB staged ${STAGE}/*)
run(touch -h -d @${EPOCH} ${staged})
run(${WIXL} --output ${OUTPUT}.part ${wxs})
# Windows Installer compares a versioned file by its version, and keeps a
# hash only for unversioned ones. This wixl takes no DefaultVersion, so
# msibuild gives the program its version (and its resource's language,
# Italian) in the File table and drops the hash that wixl made instead.
run(${MSIBUILD} ${OUTPUT}.part
    -q "UPDATE `File` SET `Version` = '${PROGRAM_VERSION}', `Language` = '1040' WHERE `File` = 'deltatempo.exe'"
    -q "DELETE FROM `MsiFileHash` WHERE `File_` = 'deltatempo.exe'")
run(${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/msi_summary.py ${OUTPUT}.part ${EPOCH} ${PACKAGE_CODE})
file(RENAME ${OUTPUT}.part ${OUTPUT})
