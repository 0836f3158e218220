# cmake -DREPORT=<link report> -DSOURCE_DIR=<repository> -P checklayers.cmake
# Fails with the offending links and lines when a layer reaches upwards.
set(_problems)
file(READ ${REPORT} _links)
if(_links)
  string(APPEND _problems "unit tests that link upper layers:\n${_links}")
endif()

# The subsystem folders: everything below the bridge.
set(_subsystems common platform files system host net diagnostics oss analytics crash)
foreach(_dir IN LISTS _subsystems)
  file(GLOB_RECURSE _sources ${SOURCE_DIR}/${_dir}/*.h ${SOURCE_DIR}/${_dir}/*.cpp)
  foreach(_file IN LISTS _sources)
    file(STRINGS ${_file} _hits REGEX "#include *[\"<]bridge/|[^A-Za-z_]LDUtil[^A-Za-z_]")
    if(_hits)
      file(RELATIVE_PATH _rel ${SOURCE_DIR} ${_file})
      string(APPEND _problems "${_rel} reaches the bridge: ${_hits}\n")
    endif()
  endforeach()
endforeach()

if(_problems)
  message(FATAL_ERROR "${_problems}")
endif()
message(STATUS "the layers run one way")
