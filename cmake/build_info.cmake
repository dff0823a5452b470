# Run at every build: writes the program's version, the commit it is built
# from and the CPU core's version into OUTPUT, touching the file only when one
# of them changed, so that a new commit rebuilds one small file.
execute_process(COMMAND git -C ${SOURCE_DIR} describe --always --dirty --abbrev=12
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
if(failed OR commit STREQUAL "")
  set(commit "unknown")
endif()
file(WRITE ${OUTPUT}.new
     "#include \"build_info.h\"\n"
     "namespace vboard {\n"
     "const char kVersion[] = \"${VERSION}\";\n"
     "const char kCommit[] = \"${commit}\";\n"
     "const char kUnicornVersion[] = \"${UNICORN_VERSION}\";\n"
     "}  // namespace vboard\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.new ${OUTPUT})
file(REMOVE ${OUTPUT}.new)
