# SPDX-License-Identifier: MIT
# 64-bit Windows DLLs (also the ones run under wine64 by the end-to-end tests).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(RFENC_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
