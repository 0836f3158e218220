# Finds Google Breakpad as scripts/deps.sh builds it into ${NUMBRA_DEPS_DIR}/breakpad
# (include/breakpad/, lib/libbreakpad_client.a, bin/).
#
#   find_package(Breakpad [REQUIRED] [COMPONENTS client tools])
#
# Components (default: client):
#   client  the in-process exception handler library
#   tools   minidump_stackwalk and minidump_dump, which read minidumps, and
#           dump_syms, which writes symbol files
#
# Results:
#   Breakpad::client                 imported static library: headers (include
#                                    "client/linux/handler/exception_handler.h"),
#                                    libbreakpad_client.a and the thread library
#   Breakpad::minidump_stackwalk     imported executables, and their paths in
#   Breakpad::minidump_dump          BREAKPAD_MINIDUMP_STACKWALK, BREAKPAD_MINIDUMP_DUMP
#   Breakpad::dump_syms              and BREAKPAD_DUMP_SYMS
#   Breakpad_FOUND, Breakpad_client_FOUND, Breakpad_tools_FOUND
#   Breakpad_INCLUDE_DIR, Breakpad_CLIENT_LIBRARY

if(NOT Breakpad_FIND_COMPONENTS)
  set(Breakpad_FIND_COMPONENTS client)
  set(Breakpad_FIND_REQUIRED_client TRUE)
endif()

if(NUMBRA_DEPS_DIR)
  set(_breakpad_root "${NUMBRA_DEPS_DIR}/breakpad")
else()
  get_filename_component(_breakpad_root "${CMAKE_CURRENT_LIST_DIR}/../.deps/breakpad" ABSOLUTE)
endif()

find_path(Breakpad_INCLUDE_DIR
  NAMES client/linux/handler/exception_handler.h
  HINTS "${_breakpad_root}/include/breakpad"
  PATH_SUFFIXES breakpad)
find_library(Breakpad_CLIENT_LIBRARY
  NAMES libbreakpad_client.a breakpad_client
  HINTS "${_breakpad_root}/lib")
find_program(BREAKPAD_MINIDUMP_STACKWALK
  NAMES minidump_stackwalk
  HINTS "${_breakpad_root}/bin")
find_program(BREAKPAD_MINIDUMP_DUMP
  NAMES minidump_dump
  HINTS "${_breakpad_root}/bin")
find_program(BREAKPAD_DUMP_SYMS
  NAMES dump_syms
  HINTS "${_breakpad_root}/bin")
mark_as_advanced(Breakpad_INCLUDE_DIR Breakpad_CLIENT_LIBRARY
  BREAKPAD_MINIDUMP_STACKWALK BREAKPAD_MINIDUMP_DUMP BREAKPAD_DUMP_SYMS)

set(Breakpad_client_FOUND FALSE)
if(Breakpad_INCLUDE_DIR AND Breakpad_CLIENT_LIBRARY)
  set(Breakpad_client_FOUND TRUE)
endif()
set(Breakpad_tools_FOUND FALSE)
if(BREAKPAD_MINIDUMP_STACKWALK AND BREAKPAD_MINIDUMP_DUMP AND BREAKPAD_DUMP_SYMS)
  set(Breakpad_tools_FOUND TRUE)
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Breakpad
  REQUIRED_VARS Breakpad_INCLUDE_DIR
  HANDLE_COMPONENTS
  REASON_FAILURE_MESSAGE "run scripts/deps.sh (called by scripts/setup.sh) to build it into ${_breakpad_root}")

if(Breakpad_client_FOUND AND NOT TARGET Breakpad::client)
  find_package(Threads REQUIRED)
  add_library(Breakpad::client STATIC IMPORTED)
  set_target_properties(Breakpad::client PROPERTIES
    IMPORTED_LOCATION "${Breakpad_CLIENT_LIBRARY}"
    IMPORTED_LINK_INTERFACE_LANGUAGES CXX
    INTERFACE_INCLUDE_DIRECTORIES "${Breakpad_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES Threads::Threads)
endif()
if(Breakpad_tools_FOUND)
  if(NOT TARGET Breakpad::minidump_stackwalk)
    add_executable(Breakpad::minidump_stackwalk IMPORTED)
    set_target_properties(Breakpad::minidump_stackwalk PROPERTIES
      IMPORTED_LOCATION "${BREAKPAD_MINIDUMP_STACKWALK}")
  endif()
  if(NOT TARGET Breakpad::minidump_dump)
    add_executable(Breakpad::minidump_dump IMPORTED)
    set_target_properties(Breakpad::minidump_dump PROPERTIES
      IMPORTED_LOCATION "${BREAKPAD_MINIDUMP_DUMP}")
  endif()
  if(NOT TARGET Breakpad::dump_syms)
    add_executable(Breakpad::dump_syms IMPORTED)
    set_target_properties(Breakpad::dump_syms PROPERTIES
      IMPORTED_LOCATION "${BREAKPAD_DUMP_SYMS}")
  endif()
endif()

unset(_breakpad_root)
