# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# Gives every directory of a package the mode that packages give them,
# whatever the umask of the build: CMake creates the staged directories
# with the umask's mode, whatever CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
# says, and CPack packs them as they are. cpack runs this on the staged
# files before it packs them (CPACK_PRE_BUILD_SCRIPTS).
function(deltatempo_directory_modes root)
    file(GLOB_RECURSE paths LIST_DIRECTORIES true ${root}/*)
    foreach(path IN LISTS paths ITEMS ${root})
        if(IS_DIRECTORY ${path} AND NOT IS_SYMLINK ${path})
            file(CHMOD ${path} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        endif()
    endforeach()
endfunction()

deltatempo_directory_modes(${CPACK_TEMPORARY_DIRECTORY})
