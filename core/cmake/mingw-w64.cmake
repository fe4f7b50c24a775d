# Cross-compiles the core and its tests for 64-bit Windows with MinGW-w64
# (the POSIX-threads flavour, which the tests' own host threads need) and
# runs the tests under Wine:
#
#   cmake -S core -B build/mingw -G Ninja --toolchain "$PWD/core/cmake/mingw-w64.cmake"
#   cmake --build build/mingw && ctest --test-dir build/mingw
#
# GoogleTest is built from source with the cross compiler
# (QUORVEL_GTEST_SOURCE_DIR, Debian's /usr/src/googletest by default).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime and the threads library linked in, so that the programs
# run without a DLL search path.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Debian's wine64 keeps its loader out of the PATH.
find_program(QUORVEL_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVEL_WINE})

if(NOT DEFINED QUORVEL_GTEST_SOURCE_DIR AND EXISTS /usr/src/googletest/CMakeLists.txt)
  set(QUORVEL_GTEST_SOURCE_DIR /usr/src/googletest)
endif()
