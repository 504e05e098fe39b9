# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# Read by cpack for each generator as it starts to pack: what a package
# takes from the packing and not from the configure step. Every time in
# an archive is the commit's, whenever it is packed; the .deb names as its
# maintainer whoever packs it, and the .rpm as its packager.
set(ENV{SOURCE_DATE_EPOCH} ${CPACK_DELTATEMPO_SOURCE_DATE_EPOCH})
if(CPACK_GENERATOR STREQUAL "DEB")
    include(${CMAKE_CURRENT_LIST_DIR}/debian/maintainer.cmake)
    # dpkg-shlibdeps looks the libraries up among the target's.
    set(ENV{DEB_HOST_ARCH} ${CPACK_DELTATEMPO_DEBIAN_ARCHITECTURE})
elseif(CPACK_GENERATOR STREQUAL "RPM")
    include(${CMAKE_CURRENT_LIST_DIR}/rpm/pack_time.cmake)
endif()
