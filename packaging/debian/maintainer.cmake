# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# The .deb's maintainer, and the .rpm's packager, as dch and debchange
# find it: DEBEMAIL (or EMAIL) may hold "Name <address>" or just the
# address; DEBFULLNAME names the person. CPack has no such lookup of its
# own.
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
        "The .deb and the .rpm name their maintainer, as Debian's packaging tools do: "
        "set DEBFULLNAME to the maintainer's name and DEBEMAIL (or EMAIL) to their address.")
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${name} <${address}>")
unset(name)
unset(address)
