# SPDX-License-Identifier: MIT
# Shared part of the MinGW-w64 cross toolchains. The including file sets RFENC_MINGW_TRIPLE.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)

# The "-posix" compilers carry the C++ thread support; everything is linked statically, so the
# DLLs need nothing beyond the system DLLs either way.
find_program(CMAKE_C_COMPILER NAMES ${RFENC_MINGW_TRIPLE}-gcc-posix ${RFENC_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${RFENC_MINGW_TRIPLE}-g++-posix ${RFENC_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${RFENC_MINGW_TRIPLE}-windres)
find_program(RFENC_DLLTOOL NAMES ${RFENC_MINGW_TRIPLE}-dlltool REQUIRED)
find_program(RFENC_OBJDUMP NAMES ${RFENC_MINGW_TRIPLE}-objdump REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${RFENC_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static C and C++ runtimes: a DLL or test program copied alone onto a PC finds all it needs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
