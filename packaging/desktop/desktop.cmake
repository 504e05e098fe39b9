# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# What a Linux desktop's menu needs to list the program: the desktop entry,
# and the icon in the hicolor theme, which every icon theme falls back to,
# at each rendered size and as the scalable drawing. A package needs no
# scripts for them: Debian's triggers refresh the menus and the icon cache.
set(icon_theme_dir ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/deltatempo.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size IN LISTS DELTATEMPO_ICON_SIZES)
    install(FILES ${DELTATEMPO_ICON_PNG_${size}}
        DESTINATION ${icon_theme_dir}/${size}x${size}/apps RENAME deltatempo.png)
endforeach()
install(FILES ${DELTATEMPO_ICON_SVG} DESTINATION ${icon_theme_dir}/scalable/apps)
unset(icon_theme_dir)
