# Installs the program as a desktop application (binary, desktop entry, icons,
# AppStream metainfo) beside the terminal program and its manual page, and
# describes their Debian package for CPack.
include(GNUInstallDirs)

# The terminal program has no Qt, so it installs with or without the GUI.
install(TARGETS kestrune-dice RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT kestrune-dice)
install(FILES ${PROJECT_BINARY_DIR}/cli/kestrune-dice.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT kestrune-dice)
# bash-completion loads a command's completion on first use from this
# directory, named after the command.
install(FILES ${PROJECT_SOURCE_DIR}/cli/kestrune-dice.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME kestrune-dice
        COMPONENT kestrune-dice)

if(KESTRUNE_GUI)
  set(KESTRUNE_APP_ID io.github.kestrune.Kestrune)
  set(_packaging ${CMAKE_CURRENT_LIST_DIR})

  # The window icon travels inside the executable, so that the program shows
  # it even when run from the build tree.
  set_target_properties(kestrune PROPERTIES AUTORCC ON)
  target_sources(kestrune PRIVATE ${_packaging}/kestrune.qrc)

  install(TARGETS kestrune RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${_packaging}/${KESTRUNE_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${_packaging}/${KESTRUNE_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(DIRECTORY ${_packaging}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME kestrune)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_VENDOR "Kestrune developers")
  set(CPACK_PACKAGE_CONTACT "Kestrune developers <kestrune@localhost>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "dice roller with exact dice statistics")
  set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)

  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
  set(CPACK_DEBIAN_PACKAGE_SECTION games)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_PACKAGE_DESCRIPTION
      "Kestrune rolls dice for tabletop games. Type an expression in dice notation
mixed with arithmetic, such as 3d6+5, 2d20H or (d8+2)*2, or tap it together on
the keypad; every roll goes to the top of a history with its individual dice
and its result.
.
The statistics window draws the exact probability of every result as a bar
graph, counted over every combination of faces, with the range, the number of
equally likely cases, the average and the most common result.
.
The kestrune-dice command does the same from a terminal or a script: it rolls
an expression any number of times, and prints its exact distribution as text
with bars, as a tab-separated table or as JSON.")
  # The shared libraries come from dpkg-shlibdeps. Qt loads its window-system
  # plugin at run time, and the fonts are only ever looked up by name, so none
  # of these shows up among the linked libraries.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-dejavu-core, fonts-noto-color-emoji")

  include(CPack)
endif()
