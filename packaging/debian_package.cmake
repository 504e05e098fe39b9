# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# CPack's External generator hands this script the staged install; it
# makes the .deb as Debian's own tools would: compressed manual pages and
# changelog, md5sums, Depends from dpkg-shlibdeps, the maintainer from
# DEBFULLNAME and DEBEMAIL, and dpkg-deb, which clamps every time in the
# archive to SOURCE_DATE_EPOCH.

include(${CMAKE_CURRENT_LIST_DIR}/debian_changelog.cmake)

set(package ${CPACK_PACKAGE_NAME})
set(version ${CPACK_PACKAGE_VERSION})
set(architecture ${CPACK_DELTATEMPO_DEBIAN_ARCHITECTURE})
set(deb_name ${package}_${version}_${architecture}.deb)
set(root ${CPACK_TOPLEVEL_DIRECTORY}/debian-root)
set(scratch ${CPACK_TOPLEVEL_DIRECTORY}/debian-scratch)
set(ENV{SOURCE_DATE_EPOCH} ${CPACK_DELTATEMPO_SOURCE_DATE_EPOCH})

# The maintainer, as dch and debchange find it: DEBEMAIL (or EMAIL) may hold
# "Name <address>" or just the address; DEBFULLNAME names the person.
function(find_maintainer out_var)
    set(address "$ENV{DEBEMAIL}")
    if(address STREQUAL "")
        set(address "$ENV{EMAIL}")
    endif()
    set(name "$ENV{DEBFULLNAME}")
    if(address MATCHES "^(.*[^ ]) *<([^>]+)>$")
        if(name STREQUAL "")
            set(name "${CMAKE_MATCH_1}")
        endif()
        set(address "${CMAKE_MATCH_2}")
    endif()
    if(name STREQUAL "" OR NOT address MATCHES "^[^@ ]+@[^@ ]+$")
        message(FATAL_ERROR
            "The .deb names its maintainer, as Debian's packaging tools do: set DEBFULLNAME "
            "to the maintainer's name and DEBEMAIL (or EMAIL) to their address.")
    endif()
    set(${out_var} "${name} <${address}>" PARENT_SCOPE)
endfunction()

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output
        ERROR_VARIABLE output WORKING_DIRECTORY ${scratch})
    if(NOT status EQUAL 0)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "${command} failed:\n${output}")
    endif()
endfunction()

find_maintainer(maintainer)

file(REMOVE_RECURSE ${root} ${scratch})
file(MAKE_DIRECTORY ${scratch}/debian ${root}/DEBIAN)
file(GLOB staged LIST_DIRECTORIES true ${CPACK_TEMPORARY_DIRECTORY}/*)
file(COPY ${staged} DESTINATION ${root})
set(doc_dir ${root}/usr/share/doc/${package})

deltatempo_debian_changelog(${CPACK_DELTATEMPO_CHANGELOG} ${package} "${maintainer}" changelog)
file(WRITE ${doc_dir}/changelog "${changelog}")
file(GLOB_RECURSE manual_pages ${root}/usr/share/man/*.1)
foreach(file IN LISTS manual_pages ITEMS ${doc_dir}/changelog)
    run(gzip -9 -n -f ${file})
endforeach()

# Modes as a package has them, whatever the umask of the build.
file(GLOB_RECURSE directories LIST_DIRECTORIES true ${root}/usr/*)
foreach(path IN LISTS directories ITEMS ${root}/usr)
    if(IS_DIRECTORY ${path})
        file(CHMOD ${path} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
            GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
endforeach()

file(GLOB_RECURSE files RELATIVE ${root} ${root}/usr/*)
list(SORT files)
set(md5sums "")
set(installed_kib 0)
foreach(file IN LISTS files)
    file(MD5 ${root}/${file} sum)
    string(APPEND md5sums "${sum}  ${file}\n")
    file(SIZE ${root}/${file} size)
    math(EXPR installed_kib "${installed_kib} + (${size} + 1023) / 1024")
endforeach()
file(WRITE ${root}/DEBIAN/md5sums "${md5sums}")

# dpkg-shlibdeps reads the package's name from a debian/control.
file(WRITE ${scratch}/debian/control
    "Source: ${package}\n\nPackage: ${package}\nArchitecture: any\n")
set(binaries "")
foreach(file IN LISTS files)
    if(file MATCHES "^usr/bin/")
        list(APPEND binaries -e${root}/${file})
    endif()
endforeach()
execute_process(COMMAND dpkg-shlibdeps -O ${binaries} WORKING_DIRECTORY ${scratch}
    OUTPUT_VARIABLE substitution RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT substitution MATCHES "shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "dpkg-shlibdeps found no dependencies:\n${errors}")
endif()
set(depends "${CMAKE_MATCH_1}")

string(REPLACE "\n\n" "\n.\n" description "${CPACK_PACKAGE_DESCRIPTION}")
string(STRIP "${description}" description)
string(REPLACE "\n" "\n " description " ${description}")
file(WRITE ${root}/DEBIAN/control "Package: ${package}
Version: ${version}
Architecture: ${architecture}
Maintainer: ${maintainer}
Installed-Size: ${installed_kib}
Depends: ${depends}
Section: ${CPACK_DEBIAN_PACKAGE_SECTION}
Priority: ${CPACK_DEBIAN_PACKAGE_PRIORITY}
Description: ${CPACK_PACKAGE_DESCRIPTION_SUMMARY}
${description}
")

run(dpkg-deb --root-owner-group -Zxz --build ${root} ${CPACK_TOPLEVEL_DIRECTORY}/${deb_name})
set(CPACK_EXTERNAL_BUILT_PACKAGES ${CPACK_TOPLEVEL_DIRECTORY}/${deb_name})
