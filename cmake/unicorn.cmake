# Finds the CPU core as the target `unicorn`: the copy that scripts/bootstrap
# unpacked into build/deps (linked statically, which also spares every
# process the dynamic linking of its symbols), else the system's. Only the
# versions in scripts/unicorn.conf are accepted: the others send every guest
# store through a slow path.
file(STRINGS ${CMAKE_SOURCE_DIR}/scripts/unicorn.conf _line REGEX "^UNICORN_FAST_VERSIONS=")
string(REGEX REPLACE "^UNICORN_FAST_VERSIONS=\"(.*)\"$" "\\1" UNICORN_FAST_VERSIONS "${_line}")
separate_arguments(UNICORN_FAST_VERSIONS)

set(UNICORN_ROOT "${CMAKE_SOURCE_DIR}/build/deps/unicorn/usr" CACHE PATH "an unpacked libunicorn-dev (see scripts/bootstrap)")
file(GLOB _unicorn_static "${UNICORN_ROOT}/lib/*/libunicorn.a" "${UNICORN_ROOT}/lib/libunicorn.a")

if(_unicorn_static AND EXISTS "${UNICORN_ROOT}/include/unicorn/unicorn.h")
  list(GET _unicorn_static 0 _unicorn_lib)
  file(STRINGS "${UNICORN_ROOT}/include/unicorn/unicorn.h" _api REGEX "^#define UC_API_(MAJOR|MINOR|PATCH) ")
  string(REGEX REPLACE ".*MAJOR ([0-9]+).*MINOR ([0-9]+).*PATCH ([0-9]+).*" "\\1.\\2.\\3" UNICORN_VERSION "${_api}")
  add_library(unicorn STATIC IMPORTED)
  set_target_properties(unicorn PROPERTIES IMPORTED_LOCATION "${_unicorn_lib}"
                        INTERFACE_INCLUDE_DIRECTORIES "${UNICORN_ROOT}/include")
  find_package(Threads REQUIRED)
  target_link_libraries(unicorn INTERFACE Threads::Threads m)
  set(_unicorn_where "${_unicorn_lib}")
else()
  pkg_check_modules(UNICORN_PC IMPORTED_TARGET unicorn)
  if(NOT UNICORN_PC_FOUND)
    message(FATAL_ERROR "Unicorn not found: run scripts/bootstrap, which installs or fetches it")
  endif()
  set(UNICORN_VERSION "${UNICORN_PC_VERSION}")
  add_library(unicorn INTERFACE IMPORTED)
  target_link_libraries(unicorn INTERFACE PkgConfig::UNICORN_PC)
  set(_unicorn_where "the system's libunicorn-dev")
endif()

string(REGEX MATCH "^[0-9]+\\.[0-9]+\\.[0-9]+" _unicorn_upstream "${UNICORN_VERSION}")
if(NOT _unicorn_upstream IN_LIST UNICORN_FAST_VERSIONS)
  message(FATAL_ERROR "Unicorn ${UNICORN_VERSION} (${_unicorn_where}) stores slowly; the board needs one of "
                      "${UNICORN_FAST_VERSIONS}. Run scripts/bootstrap, which fetches one (see scripts/unicorn.conf).")
endif()
message(STATUS "Unicorn ${UNICORN_VERSION}: ${_unicorn_where}")
