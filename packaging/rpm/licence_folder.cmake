# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# Moves the licences out of the documentation's folder into rpm's folder
# for them, /usr/share/licenses/deltatempo, as cpack runs it on the .rpm's
# staged files (CPACK_PRE_BUILD_SCRIPTS). By hand, as CPack's RPM generator
# packs the files as they are staged, so rpm's own %license copies nothing,
# and the archive that the same install makes keeps them by its README.
set(staged ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
file(MAKE_DIRECTORY ${staged}/${CPACK_DELTATEMPO_RPM_LICENSEDIR})
foreach(licence IN LISTS CPACK_DELTATEMPO_RPM_LICENCES)
    file(RENAME ${staged}/${CPACK_DELTATEMPO_RPM_DOCDIR}/${licence}
        ${staged}/${CPACK_DELTATEMPO_RPM_LICENSEDIR}/${licence})
endforeach()
