# `make install`: the board, its manual page and bash completion (both made
# from the program's own option and script-command tables), the firmware
# image and the examples.
include(GNUInstallDirs)
find_program(HELP2MAN help2man REQUIRED)
set(MAN_PAGE ${CMAKE_BINARY_DIR}/vboard.1)
set(BASH_COMPLETION ${CMAKE_BINARY_DIR}/vboard.bash)
add_custom_command(
  OUTPUT ${MAN_PAGE} ${BASH_COMPLETION}
  COMMAND ${CMAKE_COMMAND} -DVBOARD=$<TARGET_FILE:vboard> -DHELP2MAN=${HELP2MAN} -DMAN_PAGE=${MAN_PAGE}
          -DBASH_COMPLETION=${BASH_COMPLETION} -P ${CMAKE_SOURCE_DIR}/cmake/manual_page.cmake
  DEPENDS vboard ${CMAKE_SOURCE_DIR}/cmake/manual_page.cmake
  COMMENT "Writing the manual page and the bash completion")
add_custom_target(vboard_docs ALL DEPENDS ${MAN_PAGE} ${BASH_COMPLETION})

install(TARGETS vboard RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${FIRMWARE_ELF} DESTINATION ${CMAKE_INSTALL_DATADIR}/vboard)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${BASH_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vboard)
