# Our own code compiles with every warning as an error; third-party code does not.
function(numbra_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # The analytics client's ObjectNode is deliberately used by value with a
    # non-virtual destructor (a stored object is always a plain ObjectNode
    # copy); clang, unlike GCC, warns where such a copy is deleted.
    target_compile_options(${target} PRIVATE -Wno-delete-non-abstract-non-virtual-dtor)
  endif()
endfunction()

# numbra_library(<name> <alias> SOURCES ...): a static library with a numbra:: alias.
function(numbra_library name alias)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  add_library(numbra::${alias} ALIAS ${name})
  numbra_warnings(${name})
endfunction()

# numbra_gtest(<name> [QT_MAIN] LABELS ... SOURCES ... LIBS ...): one GoogleTest
# binary, each test registered with CTest under the given labels. QT_MAIN gives
# the binary a main() that creates a QGuiApplication (offscreen) first.
function(numbra_gtest name)
  cmake_parse_arguments(ARG "QT_MAIN" "TIMEOUT" "LABELS;SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  numbra_warnings(${name})
  if(ARG_QT_MAIN)
    set(_main numbra_test_qtmain)
  else()
    set(_main GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} numbra_test_support ${_main} GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    NUMBRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    NUMBRA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
endfunction()

# numbra_symbols(<executable>): after each link, writes the executable's
# symbol file into build/symbols/<module>/<module id>/<module>.sym, the layout
# minidump_stackwalk reads, replacing the symbols of its earlier builds.
# Needs dump_syms (built by scripts/deps.sh); without it a message says so.
function(numbra_symbols target)
  if(NOT BREAKPAD_DUMP_SYMS)
    find_package(Breakpad)
  endif()
  if(NOT BREAKPAD_DUMP_SYMS)
    message(STATUS "no symbol files for ${target}: dump_syms not found (scripts/deps.sh builds it)")
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/lib/write-symbols.sh --replace
            ${BREAKPAD_DUMP_SYMS} $<TARGET_FILE:${target}> ${PROJECT_BINARY_DIR}/symbols
    COMMENT "Writing the symbol file of ${target}"
    VERBATIM)
endfunction()
