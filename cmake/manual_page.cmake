# Run at build time with VBOARD, HELP2MAN, MAN_PAGE and BASH_COMPLETION set:
# the manual page from the program's --help, --version and --help-script,
# and the bash completion from its option list.
execute_process(COMMAND ${VBOARD} --help-script OUTPUT_VARIABLE commands RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${VBOARD} --help-script failed")
endif()
file(WRITE ${MAN_PAGE}.h2m "[SCRIPT COMMANDS]\n.nf\n${commands}.fi\n")
execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr --name "the virtual S3C44B0X telephone board"
                        --include ${MAN_PAGE}.h2m --output ${MAN_PAGE} ${VBOARD}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "help2man failed on ${VBOARD}")
endif()
execute_process(COMMAND ${VBOARD} --bash-completion OUTPUT_FILE ${BASH_COMPLETION} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${VBOARD} --bash-completion failed")
endif()
