# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds for 64-bit Windows with Debian's mingw-w64, in its posix thread
# model (std::thread and friends work as on Linux):
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CARROWICK_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CARROWICK_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CARROWICK_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${CARROWICK_MINGW_HOST}-windres)

# Headers and libraries of the target only, from mingw's own root; the project
# adds the folder scripts/build-win-deps.sh fills.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${CARROWICK_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
