# SPDX-License-Identifier: MIT
# 32-bit Windows DLLs (the encoders' host applications are 32-bit programs).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(RFENC_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
