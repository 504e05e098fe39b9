# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# Copies the script FROM to TO without its last line's source map comment,
# //# sourceMappingURL=..., for a map that the site does not ship: a
# browser's developer tools would ask for it and get a 404. A script
# without that comment is copied as it is.
#   cmake -DFROM=file -DTO=file -P without_source_map.cmake
file(READ ${FROM} script)
string(REGEX REPLACE "\n//# sourceMappingURL=[^\n]*\n?$" "\n" script "${script}")
file(WRITE ${TO} "${script}")
