# SPDX-License-Identifier: GPL-3.0-or-later
# Desktop integration: the launcher entry, the software-centre description, the
# application icon in the hicolor theme and the bash completion. Included by the top CMakeLists after GNUInstallDirs.
include(GNUInstallDirs)

set(STRUMLIGHT_APP_ID example.strumlight.Strumlight)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/desktop/strumlight.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/desktop/${STRUMLIGHT_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

foreach(size 16 32 48 64 128 256)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/hicolor/${size}x${size}/apps/strumlight.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/hicolor/scalable/apps/strumlight.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Completion of the command line's options in bash (bash-completion loads it
# on first use of the command).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/completion/strumlight
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
