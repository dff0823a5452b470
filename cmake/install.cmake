# `make install`: the board, its manual page and bash completion (both made
# from the program's own option and script-command tables), the firmware
# image and the examples.
include(GNUInstallDirs)
find_program(HELP2MAN help2man REQUIRED)
set(MAN_PAGE ${CMAKE_BINARY_DIR}/vboard.1)
set(MAN_SCRIPT_SECTION ${CMAKE_BINARY_DIR}/vboard.h2m)
set(BASH_COMPLETION ${CMAKE_BINARY_DIR}/vboard.bash)
add_custom_command(
  OUTPUT ${MAN_PAGE} ${BASH_COMPLETION}
  COMMAND sh -c "{ echo '[SCRIPT COMMANDS]'; echo '.nf'; \"$0\" --help-script; echo '.fi'; } > \"$1\""
          $<TARGET_FILE:vboard> ${MAN_SCRIPT_SECTION}
  COMMAND ${HELP2MAN} --no-info --no-discard-stderr --name "the virtual S3C44B0X telephone board"
          --include ${MAN_SCRIPT_SECTION} --output ${MAN_PAGE} $<TARGET_FILE:vboard>
  COMMAND sh -c "\"$0\" --bash-completion > \"$1\"" $<TARGET_FILE:vboard> ${BASH_COMPLETION}
  DEPENDS vboard
  COMMENT "Writing the manual page and the bash completion")
add_custom_target(vboard_docs ALL DEPENDS ${MAN_PAGE} ${BASH_COMPLETION})

install(TARGETS vboard RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${FIRMWARE_ELF} DESTINATION ${CMAKE_INSTALL_DATADIR}/vboard)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${BASH_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vboard)
