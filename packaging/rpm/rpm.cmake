# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# The static program as an .rpm for any rpm-based distribution, from
# CPack's RPM generator with Debian's rpmbuild: the archive's files under
# /usr, with the metadata that Fedora's packaging guidelines ask for. The
# packager and the changelog are set when the package is made
# (pack_time.cmake); every time and the build host are fixed, so that any
# builder makes the same bytes.

# The program holds the code of the libraries that it is linked with: its
# own MIT, glibc's LGPL and GCC's runtime licence for libstdc++ and libgcc.
set(CPACK_RPM_PACKAGE_LICENSE
    "MIT AND LGPL-2.1-or-later AND GPL-3.0-or-later WITH GCC-exception-3.1")
set(CPACK_RPM_PACKAGE_GROUP "Applications/Productivity")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_PACKAGE_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
# xz at one thread, which packs the same bytes on any number of CPUs.
set(CPACK_RPM_COMPRESSION_TYPE xz)
# A static program needs no library, and rpm's dependency generator would
# read the builder's.
set(CPACK_RPM_PACKAGE_AUTOREQ no)

# The licences as %license, in rpm's folder for them (licence_folder.cmake
# moves them there), the rest of the documentation as %doc (rpm marks the
# manual pages itself), and the Italian manual page as Italian, which
# %_install_langs can leave out.
set(CPACK_DELTATEMPO_RPM_LICENCES LICENSE THIRD-PARTY-NOTICES.txt)
set(CPACK_DELTATEMPO_RPM_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_DELTATEMPO_RPM_LICENSEDIR ${CMAKE_INSTALL_DATAROOTDIR}/licenses/${CPACK_PACKAGE_NAME})
set(CPACK_RPM_USER_FILELIST "%doc /usr/${CPACK_DELTATEMPO_RPM_DOCDIR}/README.md"
    "%lang(it) /usr/${CMAKE_INSTALL_MANDIR}/it/man1/deltatempo.1*")
foreach(licence IN LISTS CPACK_DELTATEMPO_RPM_LICENCES)
    list(APPEND CPACK_RPM_USER_FILELIST "%license /usr/${CPACK_DELTATEMPO_RPM_LICENSEDIR}/${licence}")
endforeach()

# The distribution's own packages (filesystem, hicolor-icon-theme) own the
# folders that the manual pages, the licences, the desktop entry and the
# icons go in.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/licenses
    /usr/share/man /usr/share/man/man1 /usr/share/man/it /usr/share/man/it/man1
    /usr/share/applications /usr/share/icons /usr/share/icons/hicolor
    /usr/share/icons/hicolor/scalable /usr/share/icons/hicolor/scalable/apps)
foreach(size IN LISTS DELTATEMPO_ICON_SIZES)
    list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
        /usr/share/icons/hicolor/${size}x${size} /usr/share/icons/hicolor/${size}x${size}/apps)
endforeach()

# rpmbuild's macros: every time in the package is SOURCE_DATE_EPOCH, the
# commit's, not the changelog's; the build host is no builder's own name;
# no /usr/lib/.build-id links, which the archive does not have; and no
# strip of rpm's own: CPack has stripped the program as for the archive,
# and rpm's would also take out its build ID, making it another program
# than the archive's. Debian's rpm runs brp-compress, which needs bash,
# under its #!/bin/sh, dash, and so would leave the manual pages
# uncompressed.
set(CPACK_RPM_SPEC_MORE_DEFINE [[
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define source_date_epoch_from_changelog 0
%define _buildhost reproducible
%define _build_id_links none
%undefine __brp_strip
%undefine __brp_strip_comment_note
%undefine __brp_strip_static_archive
%define __brp_compress /bin/bash %{_rpmconfigdir}/brp-compress %{?_prefix}]])

set(CPACK_DELTATEMPO_CHANGELOG ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set(CPACK_DELTATEMPO_RPM_CHANGELOG ${PROJECT_BINARY_DIR}/rpm/changelog)
