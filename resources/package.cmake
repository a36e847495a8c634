# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: scripts/package configures a build with this and runs
# cpack there. The program, its desktop entry, icons and description
# (install.cmake) go under /usr with the documents Debian asks of every
# package; the libraries it needs are found by dpkg-shlibdeps from the
# binary, and what it loads at run time without linking it is named here:
# the soundfont and Qt's platform plugins (X11; Wayland's as a
# recommendation, for Wayland sessions).
include(GNUInstallDirs)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/package/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/strumlight)
find_program(STRUMLIGHT_GZIP gzip REQUIRED)
foreach(pair "changelog|changelog.gz" "strumlight.1|strumlight.1.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 target)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/package/${target}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package
                     COMMAND ${STRUMLIGHT_GZIP} -9n -c ${CMAKE_CURRENT_LIST_DIR}/package/${source}
                             > ${CMAKE_BINARY_DIR}/package/${target}
                     DEPENDS ${CMAKE_CURRENT_LIST_DIR}/package/${source})
  list(APPEND STRUMLIGHT_PACKAGE_DOCS ${CMAKE_BINARY_DIR}/package/${target})
endforeach()
add_custom_target(strumlight_package_docs ALL DEPENDS ${STRUMLIGHT_PACKAGE_DOCS})
install(FILES ${CMAKE_BINARY_DIR}/package/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/strumlight)
install(FILES ${CMAKE_BINARY_DIR}/package/strumlight.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME strumlight)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "The Strumlight developers <maintainers@users.noreply.c-seed-a795e37d.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "guitar tuner that plays reference notes and listens")
# The extended description; CPack puts the summary above it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Strumlight helps you tune a guitar, by ear or by eye. It plays the note
each string should have, and you tune until the string matches it; and it
listens to the string through the microphone and shows the note it hears
and how many cents it is off.

Pick one of seven guitar sounds and one of 36 named tunings, choose how many
seconds a note rings, and click a string button. The note sounds through the
General MIDI synthesizer built into the program. The listening meter shows
the nearest string of the tuning; strumlight --listen --stdout prints the
readings in a terminal.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://strumlight.example)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "timgm6mb-soundfont, qt6-qpa-plugins, libaubio5")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_STRIP_FILES ON)
# Directories the package owns are made by dpkg with the usual modes.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
