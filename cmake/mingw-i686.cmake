# Cross-compiling for 32-bit Windows with Debian's MinGW-w64 toolchain.
#
# The -posix variant of the compiler is used: its C++ library has std::thread
# and std::mutex (the -win32 variant of GCC 12 has neither). Executables link
# their C and C++ runtimes and winpthreads statically, so they run under Wine
# (or on Windows) without any MinGW DLL beside them.
#
# Third-party builds for this target (scripts/deps.sh puts them into
# .deps/mingw-i686) are found by adding their prefix to CMAKE_FIND_ROOT_PATH,
# e.g. -DCMAKE_FIND_ROOT_PATH=<prefix>.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(_mingw i686-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_AR ${_mingw}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_mingw}-ranlib CACHE FILEPATH "")

list(APPEND CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
unset(_mingw)
